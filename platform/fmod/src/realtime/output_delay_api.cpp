// soundlib_output.h: the output's delay.
#include <algorithm>
#include <thread>

#include "soundlib_output.h"
#include "system_impl.hpp"

namespace soundlib {

uint64_t SystemImpl::blocksHandedOver(int64_t *drainedAtNs, int64_t *clockNs) const {
  // A sleeping mixer's device plays silence: those blocks count as played.
  uint64_t blocks = 0;
  int64_t idleFrom = 0, until = 0;
  for (;;) {
    const uint32_t seq = idleCountSeq.load(std::memory_order_acquire);
    blocks = blocksMixed.load(std::memory_order_relaxed);
    idleFrom = idleFromNs.load(std::memory_order_relaxed);
    if (drainedAtNs) *drainedAtNs = outputDrainedAtNs.load(std::memory_order_relaxed);
    const int64_t stalledSince = outputStallSinceNs.load(std::memory_order_relaxed);
    // Woken but not yet running: its silence ended with the wake. The clock
    // is read before the question: a wake between the two would otherwise
    // count silence past the wake, taken back by the next call.
    const int64_t now = soundlib::monotonicNs();
    const bool sleeping = mixerIdle.sleeping();
    std::atomic_thread_fence(std::memory_order_acquire);  // pairs with release(): its wake time
    until = sleeping ? now : mixerIdle.releasedAtNs();
    if (clockNs) *clockNs = stalledSince != 0 ? stalledSince : now;
    std::atomic_thread_fence(std::memory_order_acquire);
    if (!(seq & 1) && idleCountSeq.load(std::memory_order_relaxed) == seq) break;
    std::this_thread::yield();
  }
  const int64_t period = blockPeriodNs.load(std::memory_order_relaxed);
  if (idleFrom != 0 && period > 0) {
    const int64_t since = until - idleFrom;
    if (since >= 0) blocks += static_cast<uint64_t>(since / period + 1);
  }
  return blocks;
}

}  // namespace soundlib

namespace soundlib_output {

namespace {

unsigned int framesLeft(const soundlib::SystemImpl &system, int64_t drained, int64_t clockNs) {
  const int64_t period = system.blockPeriodNs.load(std::memory_order_relaxed);
  if (drained <= 0 || period <= 0) return 0;
  const int64_t left = drained - clockNs;
  if (left <= 0) return 0;
  const double blocks = static_cast<double>(left) / static_cast<double>(period);
  return static_cast<unsigned int>(std::min(blocks * system.dspBufferLength, 4.0e9));
}

}  // namespace

FMOD_RESULT getOutputDelay(FMOD::System *system, unsigned int *frames) {
  uint64_t mixed = 0;
  return getOutputClock(system, &mixed, frames);
}

FMOD_RESULT getOutputClock(FMOD::System *system, uint64_t *mixedFrames, unsigned int *queuedFrames) {
  if (!system || !mixedFrames || !queuedFrames) return FMOD_ERR_INVALID_PARAM;
  const soundlib::SystemImpl *self = soundlib::SystemImpl::from(system);
  int64_t drained = 0, clock = 0;
  *mixedFrames = self->blocksHandedOver(&drained, &clock) * self->dspBufferLength;
  *queuedFrames = framesLeft(*self, drained, clock);
  return FMOD_OK;
}

}  // namespace soundlib_output
