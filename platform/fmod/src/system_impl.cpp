/*
 * Keeps the sounds and units a system owns and takes them out of play before freeing them; the
 * FMOD::System calls create systems and sounds and store settings. A release first erases the
 * object from its set, which decides who frees it, then detaches it from the channel slots, and
 * last deletes it. Sounds are detached on every registered system, units only on their own. Plays
 * end in endPlayLocked under the graph lock, and the feed lock is taken only after the graph lock
 * has been let go.
 */
#include "system_impl.hpp"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "devices/output_device.hpp"
#include "dsp/dsp_impl.hpp"
#include "realtime/channel_slot.hpp"
#include "realtime/mixer.hpp"
#include "realtime/registry.hpp"
#include "realtime/stream_thread.hpp"
#include "sound_impl.hpp"

namespace soundlib {

// Joining the registry lets other systems' sounds be taken out of play here when they are
// released.
SystemImpl::SystemImpl() : families_(builtinFamilies()) { Registry::instance().addSystem(this); }

// The real-time half closes first, before the sounds and units it may be using are freed.
SystemImpl::~SystemImpl() {
  closeRealtime();
  Registry::instance().removeSystem(this);
  // Releasing a system frees every sound and unit it still holds; its
  // sounds may be playing on other systems, which let go of them first.
  std::set<SoundImpl *> left;
  {
    std::lock_guard<std::mutex> guard(soundsLock_);
    // Swapped out so that soundsLock_ is not held while forgetEverywhere takes the registry, graph
    // and feed locks.
    left.swap(sounds_);
  }
  for (SoundImpl *sound : left) {
    forgetEverywhere(sound);
    delete sound;
  }
  std::set<DspImpl *> units;
  {
    std::lock_guard<std::mutex> guard(unitsLock_);
    units.swap(units_);
  }
  for (DspImpl *unit : units) {
    // The unit's release callback is given its state, so it has to run before the delete.
    if (unit->description().release) unit->description().release(unit->state());
    delete unit;
  }
}

void SystemImpl::registerSound(SoundImpl *sound) {
  std::lock_guard<std::mutex> guard(soundsLock_);
  sounds_.insert(sound);
}

void SystemImpl::releaseSound(SoundImpl *sound) {
  {
    std::lock_guard<std::mutex> guard(soundsLock_);
    // The erase settles ownership: of two calls for one sound, only the one that removes it goes
    // on to delete it.
    if (sounds_.erase(sound) == 0) return;  // not ours, or released twice
  }
  forgetEverywhere(sound);
  delete sound;
}

void SystemImpl::forgetEverywhere(SoundImpl *sound) {
  // A sound of the decoding system may play on a card's system, and so may
  // the tracks of a disc.
  std::shared_lock registry(Registry::instance().lock());
  for (SystemImpl *system : Registry::instance().systems()) {
    system->forgetSound(sound);
    // Tracks are freed along with their disc, so a channel playing one must stop as well.
    for (const auto &sub : sound->subSounds()) system->forgetSound(sub.get());
  }
}

void SystemImpl::registerUnit(DspImpl *unit) {
  std::lock_guard<std::mutex> guard(unitsLock_);
  units_.insert(unit);
}

// The unit leaves the network under the graph lock, but its release callback runs after that lock
// is dropped, so a slow callback does not hold up the mixer.
void SystemImpl::releaseUnit(DspImpl *unit) {
  {
    std::lock_guard<std::mutex> guard(unitsLock_);
    if (units_.erase(unit) == 0) return;
  }
  std::vector<ChannelSlot *> stopped;
  {
    std::lock_guard<soundlib::PiMutex> guard(graphLock);
    forgetUnitLocked(unit, stopped);
  }
  if (unit->description().release) unit->description().release(unit->state());
  delete unit;
}

void SystemImpl::wakeStreamThread() {
  // Does nothing while no stream thread exists.
  if (streamThread_) streamThread_->wake();
}

// Safe to repeat, since a slot not in use is left alone. Units are only detached, never freed
// here: their place and slot are reset so that they no longer point at this play.
void SystemImpl::endPlayLocked(ChannelSlot &slot) {
  if (!slot.inUse) return;
  slot.inUse = false;
  // A new generation makes old handles stale: stopChannel compares it and ignores a play that has
  // already ended. The mask keeps the counter within the range handles use.
  slot.generation.store((slot.generation.load(std::memory_order_relaxed) + 1) & kGenerationMask,
                        std::memory_order_release);
  for (DspImpl *unit : slot.chain) {
    unit->place = DspImpl::Place::None;
    unit->slot = nullptr;
  }
  slot.chain.clear();
  if (slot.sourceUnit) {
    slot.sourceUnit->place = DspImpl::Place::None;
    slot.sourceUnit->slot = nullptr;
    slot.sourceUnit = nullptr;
  }
  if (slot.feed) slot.feed->retire();
  slot.sound = nullptr;
  slot.streamed = false;
}

// A generation that no longer matches means the slot has moved on to another play, which must not
// be stopped.
void SystemImpl::stopChannel(ChannelSlot *slot, uint32_t generation) {
  bool streamed = false;
  {
    std::lock_guard<soundlib::PiMutex> guard(graphLock);
    if (!slot->inUse || slot->generation.load(std::memory_order_relaxed) != generation) return;
    // Read before endPlayLocked, which clears the flag.
    streamed = slot->streamed;
    endPlayLocked(*slot);
  }
  // The stream thread services feeds under the feed lock: once we hold it,
  // no callback of this stream is running, and none will start.
  if (streamed) std::lock_guard<soundlib::PiMutex> guard(feedLock);
}

// The second pass looks at every slot, in use or not, because a retired feed can still refer to
// the sound after its play has ended.
void SystemImpl::forgetSound(SoundImpl *sound) {
  {
    std::lock_guard<soundlib::PiMutex> guard(graphLock);
    for (ChannelSlot *slot : slots)
      if (slot->inUse && slot->sound == sound) endPlayLocked(*slot);
  }
  std::lock_guard<soundlib::PiMutex> guard(feedLock);
  for (ChannelSlot *slot : slots)
    if (slot->feed && slot->feed->sound() == sound) slot->feed->forgetSound();
}

// The caller holds the graph lock. Taking a unit out of a chain, the master group or the head
// leaves the rest running in the same order; a source unit is what its channel plays, so that
// whole play ends.
void SystemImpl::forgetUnitLocked(DspImpl *unit, std::vector<ChannelSlot *> &stopped) {
  auto drop = [unit](std::vector<DspImpl *> &list) { list.erase(std::remove(list.begin(), list.end(), unit), list.end()); };
  switch (unit->place) {
    case DspImpl::Place::Channel:
      if (unit->slot) drop(unit->slot->chain);
      break;
    case DspImpl::Place::Group:
      drop(masterGroup.units);
      break;
    case DspImpl::Place::Head:
      drop(headUnits);
      break;
    case DspImpl::Place::Source:
      if (unit->slot) {
        // Recorded before endPlayLocked, which sets unit->slot to null.
        stopped.push_back(unit->slot);
        endPlayLocked(*unit->slot);
      }
      break;
    case DspImpl::Place::None:
      break;
  }
  unit->place = DspImpl::Place::None;
  unit->slot = nullptr;
}

}  // namespace soundlib

// ------------------------------------------------------ FMOD::System facade
using soundlib::SoundImpl;
using soundlib::SystemImpl;

extern "C" FMOD_RESULT FMOD_System_Create(FMOD::System **system) {
  if (!system) return FMOD_ERR_INVALID_PARAM;
  // Running out of memory becomes a result code here instead of an exception leaving a C function.
  try {
    *system = new SystemImpl();
  } catch (const std::bad_alloc &) {
    *system = nullptr;
    return FMOD_ERR_MEMORY;
  }
  return FMOD_OK;
}

namespace FMOD {

// Deletes the system along with the sounds and units it still holds, so pointers to them are
// invalid afterwards.
FMOD_RESULT System::release() {
  delete SystemImpl::from(this);
  return FMOD_OK;
}

FMOD_RESULT System::getVersion(unsigned int *version) {
  if (!version) return FMOD_ERR_INVALID_PARAM;
  *version = FMOD_VERSION;
  return FMOD_OK;
}

FMOD_RESULT System::setOutput(FMOD_OUTPUTTYPE output) {
  SystemImpl *self = SystemImpl::from(this);
  if (self->initialized) return FMOD_ERR_INITIALIZED;
  self->output = output;
  // The driver number is an index for one output type, so a change of type goes back to the first.
  self->driver = 0;
  return FMOD_OK;
}

FMOD_RESULT System::getOutput(FMOD_OUTPUTTYPE *output) {
  if (!output) return FMOD_ERR_INVALID_PARAM;
  *output = SystemImpl::from(this)->output;
  return FMOD_OK;
}

FMOD_RESULT System::setPluginPath(const char *path) {
  if (!path) return FMOD_ERR_INVALID_PARAM;
  SystemImpl::from(this)->pluginPath = path;
  return FMOD_OK;
}

// Only stores the size and its unit, and refuses a bad pair before changing either.
FMOD_RESULT System::setStreamBufferSize(unsigned int filebuffersize, FMOD_TIMEUNIT filebuffersizetype) {
  if (filebuffersize == 0 || (filebuffersizetype != FMOD_TIMEUNIT_MS && filebuffersizetype != FMOD_TIMEUNIT_PCM &&
                              filebuffersizetype != FMOD_TIMEUNIT_PCMBYTES && filebuffersizetype != FMOD_TIMEUNIT_RAWBYTES))
    return FMOD_ERR_INVALID_PARAM;
  SystemImpl *self = SystemImpl::from(this);
  self->streamBufferSize = filebuffersize;
  self->streamBufferUnit = filebuffersizetype;
  return FMOD_OK;
}

FMOD_RESULT System::getStreamBufferSize(unsigned int *filebuffersize, FMOD_TIMEUNIT *filebuffersizetype) {
  SystemImpl *self = SystemImpl::from(this);
  if (filebuffersize) *filebuffersize = self->streamBufferSize;
  if (filebuffersizetype) *filebuffersizetype = self->streamBufferUnit;
  return FMOD_OK;
}

FMOD_RESULT System::createSound(const char *name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO *exinfo,
                                Sound **sound) {
  if (!sound) return FMOD_ERR_INVALID_PARAM;
  *sound = nullptr;
  SoundImpl *created = nullptr;
  FMOD_RESULT result = SoundImpl::create(SystemImpl::from(this), name_or_data, mode, exinfo, &created);
  if (result == FMOD_OK) *sound = created;
  return result;
}

FMOD_RESULT System::createStream(const char *name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO *exinfo,
                                 Sound **sound) {
  // The added flag makes a file stream even if the caller also asked for a compressed sample. A
  // user stream is set up the same way with or without it.
  return createSound(name_or_data, mode | FMOD_CREATESTREAM, exinfo, sound);
}

FMOD_RESULT System::setUserData(void *userdata) {
  SystemImpl::from(this)->userData = userdata;
  return FMOD_OK;
}

FMOD_RESULT System::getUserData(void **userdata) {
  if (!userdata) return FMOD_ERR_INVALID_PARAM;
  *userdata = SystemImpl::from(this)->userData;
  return FMOD_OK;
}

}  // namespace FMOD

size_t soundlib::SystemImpl::liveUnitCount() {
  std::lock_guard<std::mutex> guard(unitsLock_);
  return units_.size();
}
