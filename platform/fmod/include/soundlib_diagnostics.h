// Diagnostics of the sound library's real-time half, outside the
// sound-library API: for tests and benchmarks only.
#pragma once

#include <cstdint>

#include "fmod.hpp"

namespace soundlib_diagnostics {

struct MixerStats {
  uint64_t blocksMixed = 0;      // blocks the device has played: mixed ones, and silent ones while the mixer sleeps
  uint64_t missedDeadlines = 0;  // blocks the device needed before they were ready
  uint64_t worstLateNanoseconds = 0;  // how late the latest missed block was (clock-paced devices)
  uint64_t mixNanoseconds = 0;     // wall time spent mixing (not waiting for the device)
  uint64_t mixCpuNanoseconds = 0;  // the mixer thread's CPU time for mixing and handing blocks to the device
                                   // (added every 8 blocks and before the mixer sleeps)
  uint64_t starvedFrames = 0;    // stream frames played as silence because a feed fell behind
  uint64_t streamUnderruns = 0;  // times a playing stream's ring ran dry within a block (once per stream and block)
  uint64_t deviceRecoveries = 0; // under-runs and suspends the device was recovered from
  uint64_t deviceReopens = 0;    // times the device failed for good (unplugged) and was opened again
  uint64_t streamWakeups = 0;    // times the stream thread woke to serve its feeds
  bool pacedByClock = false;     // the system clock paces the device (it has no clock, or never waits)
};

// Any thread. FMOD_ERR_INVALID_PARAM for a null argument.
FMOD_RESULT getMixerStats(FMOD::System *system, MixerStats *stats);

// Channels of the system that are playing (paused ones included) and DSP
// units created on it that are not yet released: what a caller that cleans
// up after itself must bring back to where it started.
FMOD_RESULT getObjectCounts(FMOD::System *system, int *playingChannels, int *liveUnits);

// Units the mixer visits on the system's master bus, bypassed ones
// included: those on the master channel group and those at the head of the
// network (System::addDSP). Either pointer may be null.
FMOD_RESULT getMasterBusUnitCounts(FMOD::System *system, int *groupUnits, int *headUnits);

}  // namespace soundlib_diagnostics
