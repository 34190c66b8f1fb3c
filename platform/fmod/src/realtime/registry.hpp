// Process-wide bookkeeping that must outlive every System: the live systems
// and the arena of channel slots that Channel handles name.
//
// A Channel* handed to the caller is not the address of an object. It is an
// address inside a reserved, never-accessible region of the address space
// that encodes (slot index, generation of the play). Decoding it never reads
// memory the handle points to, so a stale handle -- after its channel ended,
// was stopped, was taken over, or after its System was released -- is
// recognised by its generation and answered with an error code. Slots are
// never freed; a released System gives its slots back for the next one.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "fmod.hpp"

namespace soundlib {

class SystemImpl;
struct ChannelSlot;

class Registry {
 public:
  static Registry &instance();

  // Held shared by every call on a Channel handle while it finds the slot's
  // system and takes that system's graph lock; held exclusively while a
  // System detaches its slots. Lock order: registry -> graph lock.
  std::shared_mutex &lock() { return lock_; }

  void addSystem(SystemImpl *system);     // takes the lock itself
  void removeSystem(SystemImpl *system);  // takes the lock itself
  // Under lock() (shared or exclusive): the live systems.
  const std::vector<SystemImpl *> &systems() const { return systems_; }

  // Reserves `count` slots for `owner` (allocating new ones when the free
  // list runs short). Takes the lock itself.
  std::vector<ChannelSlot *> acquireSlots(SystemImpl *owner, int count);
  // Detaches the slots from their system, invalidating every handle to them,
  // and puts them on the free list. Takes the lock itself.
  void releaseSlots(std::vector<ChannelSlot *> &slots);

  // Handle encoding. `fromHandle` answers null for anything that is not a
  // live handle of a slot; it must be called under lock().
  FMOD::Channel *handleOf(const ChannelSlot &slot, uint32_t generation) const;
  ChannelSlot *slotOf(const FMOD::Channel *handle, uint32_t *generation) const;

 private:
  Registry();
  std::shared_mutex lock_;
  std::vector<SystemImpl *> systems_;
  std::deque<std::unique_ptr<ChannelSlot>> slots_;  // never shrinks
  std::vector<ChannelSlot *> free_;
  uintptr_t handleBase_ = 0;
};

// A handle is the arena's base + (slot index << kGenerationBits) +
// generation. Slot indices are 12 bits wide; generations take 20 bits where
// the address space is 64 bits wide (a 4 GiB reservation) and 14 bits in a
// 32-bit process, whose whole address space is 4 GiB (a 64 MiB reservation):
// a stale handle goes unrecognised only after exactly 16384 plays of its slot.
constexpr uint32_t kGenerationBits = sizeof(void *) >= 8 ? 20 : 14;
constexpr uint32_t kGenerationMask = (1u << kGenerationBits) - 1;
constexpr uint32_t kMaxSlots = 1u << 12;
// Bytes of address space the handles occupy.
constexpr uintptr_t kHandleSpan = uintptr_t{kMaxSlots} << kGenerationBits;
static_assert(kHandleSpan != 0 && kHandleSpan <= UINTPTR_MAX / 16, "the arena is a small part of the address space");

}  // namespace soundlib
