/*
 * Lets a caller outside the mixer read how it is doing. The timing and stream counters are atomics
 * loaded one by one, so they need not all describe the same block. Channels and master-bus units
 * are counted under the graph lock, which the mixer holds for a whole block, so those calls may
 * wait for one.
 */
#include "soundlib_diagnostics.h"

#include "realtime/channel_slot.hpp"
#include "system_impl.hpp"

namespace soundlib_diagnostics {

FMOD_RESULT getMixerStats(FMOD::System *system, MixerStats *stats) {
  if (!system || !stats) return FMOD_ERR_INVALID_PARAM;
  soundlib::SystemImpl *self = soundlib::SystemImpl::from(system);
  const uint64_t blocks = self->blocksHandedOver();
  stats->blocksMixed = blocks;
  stats->missedDeadlines = self->missedDeadlines.load(std::memory_order_relaxed);
  stats->worstLateNanoseconds = self->worstLateNanoseconds.load(std::memory_order_relaxed);
  stats->mixNanoseconds = self->mixNanoseconds.load(std::memory_order_relaxed);
  // Trails the wall time above: the mixer adds CPU time every eighth block and before idling, so
  // 20 blocks into a busy stretch this covers 16.
  stats->mixCpuNanoseconds = self->mixCpuNanoseconds.load(std::memory_order_relaxed);
  stats->starvedFrames = self->starvedFrames.load(std::memory_order_relaxed);
  stats->streamUnderruns = self->streamUnderruns.load(std::memory_order_relaxed);
  stats->deviceRecoveries = self->deviceRecoveries.load(std::memory_order_relaxed);
  stats->deviceReopens = self->deviceReopens.load(std::memory_order_relaxed);
  stats->streamWakeups = self->streamWakeups.load(std::memory_order_relaxed);
  stats->pacedByClock = self->pacedByClock.load(std::memory_order_relaxed);
  return FMOD_OK;
}

FMOD_RESULT getObjectCounts(FMOD::System *system, int *playingChannels, int *liveUnits) {
  if (!system) return FMOD_ERR_INVALID_PARAM;
  soundlib::SystemImpl *self = soundlib::SystemImpl::from(system);
  if (playingChannels) {
    // Guards inUse; a paused channel keeps it set and so counts as playing.
    std::lock_guard<soundlib::PiMutex> graph(self->graphLock);
    int count = 0;
    for (const soundlib::ChannelSlot *slot : self->slots) count += slot->inUse ? 1 : 0;
    *playingChannels = count;
  }
  if (liveUnits) *liveUnits = static_cast<int>(self->liveUnitCount());
  return FMOD_OK;
}

FMOD_RESULT getMasterBusUnitCounts(FMOD::System *system, int *groupUnits, int *headUnits) {
  if (!system) return FMOD_ERR_INVALID_PARAM;
  soundlib::SystemImpl *self = soundlib::SystemImpl::from(system);
  // One lock spans both sizes, so they agree; bypassed units count too, since the mixer skips them
  // without removing them.
  std::lock_guard<soundlib::PiMutex> graph(self->graphLock);
  if (groupUnits) *groupUnits = static_cast<int>(self->masterGroup.units.size());
  if (headUnits) *headUnits = static_cast<int>(self->headUnits.size());
  return FMOD_OK;
}

}  // namespace soundlib_diagnostics
