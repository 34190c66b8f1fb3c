#include "mixer_idle.hpp"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

#include "channel_slot.hpp"
#include "dsp/dsp_impl.hpp"
#include "system_impl.hpp"

namespace soundlib {

int64_t monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void MixerIdleGate::release() {
  releasedAtNs_.store(monotonicNs(), std::memory_order_relaxed);
  // Whoever sees the sleep ended sees when it ended (diagnostics).
  sleeping_.store(false, std::memory_order_release);
  word_.fetch_add(1, std::memory_order_release);
}

void MixerIdleGate::wake() {
  syscall(SYS_futex, reinterpret_cast<uint32_t *>(&word_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// Runs on the mixer thread.
void MixerIdleGate::sleep(uint32_t seen, std::chrono::nanoseconds timeout) {
  timespec relative{};
  relative.tv_sec = static_cast<time_t>(timeout.count() / 1000000000);
  relative.tv_nsec = static_cast<long>(timeout.count() % 1000000000);
  // A signal or a spurious return only sends the mixer round its loop,
  // which looks again.
  syscall(SYS_futex, reinterpret_cast<uint32_t *>(&word_), FUTEX_WAIT_PRIVATE, seen,
          timeout.count() > 0 ? &relative : nullptr, nullptr, 0);
}

GraphGuard::GraphGuard(SystemImpl &system) : system_(system) { system_.graphLock.lock(); }

GraphGuard::~GraphGuard() {
  MixerIdleGate &gate = system_.mixerIdle;
  const bool wake = gate.sleeping() && system_.needsMixingLocked();
  if (wake) gate.release();
  system_.graphLock.unlock();
  if (wake) gate.wake();
}

// Under the graph lock.
bool SystemImpl::needsMixingLocked() const {
  for (const ChannelSlot *slot : slots) {
    if (!slot->inUse) continue;
    if (!slot->paused) return true;
    // A paused stream takes its seek on the mixer thread, so that the ring
    // holds the new place when the pause ends.
    if (slot->streamed && slot->seekRequested != slot->seekApplied) return true;
  }
  auto runs = [](const DspImpl *unit) { return unit->active && !unit->bypass; };
  // A caller's unit at the head hears what the device plays, silence
  // included: it may be recording, so it is fed in real time.
  for (const DspImpl *unit : headUnits)
    if (runs(unit) && !unit->builtin()) return true;
  // A built-in unit on the bus that still rings (a filter's tail) is heard.
  // The caller's units on the master group process the channels' mix: with
  // nothing playing they have nothing to process, and the bus's own silence
  // check (in the mixer) covers one that makes sound by itself.
  for (const auto *list : {&masterGroup.units, &headUnits})
    for (DspImpl *unit : *list)
      if (runs(unit) && unit->builtin() && !unit->builtin()->restsOnSilence()) return true;
  return false;
}

}  // namespace soundlib
