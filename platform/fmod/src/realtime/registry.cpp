#include "registry.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <mutex>

#include "channel_slot.hpp"

namespace soundlib {

Registry &Registry::instance() {
  // Deliberately never destroyed: handles may be checked by threads that
  // outlive static destruction, and the slots must stay readable for them.
  static Registry *registry = new Registry();
  return *registry;
}

Registry::Registry() {
  // Address space only: no page of it is ever readable, so a handle that a
  // caller dereferences by mistake faults at once instead of reading junk.
  // Without the reservation, the handles name the top of the address space
  // (kernel addresses for a user process): still never readable.
  void *base = mmap(nullptr, kHandleSpan, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  handleBase_ = base == MAP_FAILED ? UINTPTR_MAX - kHandleSpan + 1 : reinterpret_cast<uintptr_t>(base);
}

void Registry::addSystem(SystemImpl *system) {
  std::unique_lock guard(lock_);
  systems_.push_back(system);
}

void Registry::removeSystem(SystemImpl *system) {
  std::unique_lock guard(lock_);
  systems_.erase(std::remove(systems_.begin(), systems_.end(), system), systems_.end());
}

std::vector<ChannelSlot *> Registry::acquireSlots(SystemImpl *owner, int count) {
  std::vector<ChannelSlot *> out;
  out.reserve(static_cast<size_t>(count));
  std::unique_lock guard(lock_);
  for (int i = 0; i < count; ++i) {
    ChannelSlot *slot = nullptr;
    if (!free_.empty()) {
      slot = free_.back();
      free_.pop_back();
    } else {
      if (slots_.size() >= kMaxSlots) break;
      slots_.push_back(std::make_unique<ChannelSlot>());
      slot = slots_.back().get();
      slot->index = static_cast<uint32_t>(slots_.size() - 1);
    }
    slot->owner.store(owner, std::memory_order_release);
    out.push_back(slot);
  }
  return out;
}

void Registry::releaseSlots(std::vector<ChannelSlot *> &slots) {
  std::unique_lock guard(lock_);
  for (ChannelSlot *slot : slots) {
    slot->owner.store(nullptr, std::memory_order_release);
    slot->generation.store((slot->generation.load() + 1) & kGenerationMask, std::memory_order_release);
    free_.push_back(slot);
  }
  slots.clear();
}

FMOD::Channel *Registry::handleOf(const ChannelSlot &slot, uint32_t generation) const {
  uintptr_t value = handleBase_ + (static_cast<uintptr_t>(slot.index) << kGenerationBits) + (generation & kGenerationMask);
  return reinterpret_cast<FMOD::Channel *>(value);
}

ChannelSlot *Registry::slotOf(const FMOD::Channel *handle, uint32_t *generation) const {
  uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  if (value < handleBase_) return nullptr;
  uintptr_t offset = value - handleBase_;
  if (offset >= kHandleSpan) return nullptr;
  size_t index = offset >> kGenerationBits;
  if (index >= slots_.size()) return nullptr;
  if (generation) *generation = static_cast<uint32_t>(offset & kGenerationMask);
  return slots_[index].get();
}

}  // namespace soundlib
