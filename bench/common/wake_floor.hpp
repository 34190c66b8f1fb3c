// The least a real-time engine can cost on this machine before it does any
// audio work: threads that do nothing but wake on a steady clock, as the
// engine's mixers and stream thread do while a deck plays. On a virtual
// machine one such wake (timer, hypervisor exit, context switch) costs about
// as much CPU as mixing a block, so this floor tells which part of a deck's
// fixed cost the number of its threads' wakes sets, whatever the code does.
#pragma once

namespace benchkit {

// `threads` threads, each waking `wakesPerSecond` times a second on
// absolute deadlines (phases spread over one period) for `seconds`, at the
// mixer's real-time priority where the process may have it. Answers their
// CPU time per second of wall time (a fraction of one core).
double wakeFloorCoreFraction(int threads, double wakesPerSecond, double seconds);

}  // namespace benchkit
