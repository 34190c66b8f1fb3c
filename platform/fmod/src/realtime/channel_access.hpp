// Finding the live channel behind a Channel handle, safely.
#pragma once

#include <mutex>
#include <shared_mutex>

#include "channel_slot.hpp"
#include "registry.hpp"
#include "system_impl.hpp"

namespace soundlib {

enum class Liveness { Live, Stale, Invalid };

// Runs `f(system, slot)` under the slot's graph lock when `handle` names a
// play that is still going on. Answers FMOD_ERR_INVALID_HANDLE otherwise
// (and reports in `liveness` whether the handle was once a real channel).
template <typename F>
FMOD_RESULT withChannel(const FMOD::Channel *handle, F &&f, Liveness *liveness = nullptr) {
  Registry &registry = Registry::instance();
  std::shared_lock registryGuard(registry.lock());
  uint32_t generation = 0;
  ChannelSlot *slot = registry.slotOf(handle, &generation);
  if (liveness) *liveness = slot ? Liveness::Stale : Liveness::Invalid;
  if (!slot) return FMOD_ERR_INVALID_HANDLE;
  SystemImpl *system = slot->owner.load(std::memory_order_acquire);
  if (!system) return FMOD_ERR_INVALID_HANDLE;
  soundlib::GraphGuard graphGuard(*system);
  if (!slot->inUse || slot->generation.load(std::memory_order_relaxed) != generation) return FMOD_ERR_INVALID_HANDLE;
  if (liveness) *liveness = Liveness::Live;
  return f(*system, *slot);
}

// Channels a unit chain outputs for the slot's source.
int chainOutputChannels(const ChannelSlot &slot);

}  // namespace soundlib
