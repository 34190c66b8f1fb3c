// FMOD::System: units, playing sounds and units, the master group, head
// units, the final mix's analysis and holding the mixer between blocks.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "analysis/spectrum.hpp"
#include "channel_access.hpp"
#include "dsp/dsp_impl.hpp"
#include "sound_impl.hpp"
#include "speaker_matrix.hpp"

using namespace soundlib;

namespace {

// Ring of a stream. The stream thread keeps it nearly full, so its size is
// both the cushion against slow reads and the latency of whatever a user
// stream's callback changes (a deck's tempo). File streams take half a
// second (a disk busy with other work may keep a read waiting that long);
// user streams twice the stream buffer the caller asked for, at least four
// mixer blocks and 4096 frames: with the engine's 8192-byte buffer and
// 1024-frame blocks that is 4096 frames, 93 ms at 44.1 kHz. This is what
// the ring is filled to; a user stream's ring has as much again in reserve
// for the audio of a cut (stream_feed.hpp), which replaces those 93 ms
// instead of queueing behind them.
size_t ringFramesFor(const SystemImpl &system, const SoundImpl &sound) {
  const size_t bpf = static_cast<size_t>(std::max(1, sound.bytesPerFrame()));
  const int rate = std::max(1, sound.info().rate);
  size_t asked = 0;
  switch (system.streamBufferUnit) {
    case FMOD_TIMEUNIT_MS: asked = static_cast<size_t>(system.streamBufferSize) * static_cast<size_t>(rate) / 1000; break;
    case FMOD_TIMEUNIT_PCM: asked = system.streamBufferSize; break;
    default: asked = system.streamBufferSize / bpf; break;  // PCM bytes; raw bytes taken as PCM bytes
  }
  const size_t blocks = static_cast<size_t>(system.dspBufferLength) * 4;
  size_t frames = std::max({asked * 2, blocks, size_t{4096}});
  if (sound.storage() != SoundImpl::Storage::User) frames = std::max(frames, static_cast<size_t>(rate) / 2);
  return frames;
}

// Frames the stream thread reads at a time: the user stream's own decode
// buffer when it names one, else one mixer block (at least 256, at most 8192).
size_t chunkFramesFor(const SystemImpl &system, const SoundImpl &sound, size_t ringFrames) {
  size_t chunk = sound.storage() == SoundImpl::Storage::User && sound.userDecodeBufferFrames() > 0
                     ? sound.userDecodeBufferFrames()
                     : system.dspBufferLength;
  chunk = std::clamp<size_t>(chunk, 256, 8192);
  return std::min(chunk, ringFrames / 2);
}

ChannelSlot *freeSlotLocked(SystemImpl &system) {
  for (ChannelSlot *slot : system.slots)
    if (!slot->inUse) return slot;
  return nullptr;
}

// Picks the slot a play goes to; stops whatever plays there. Control thread,
// no lock held.
FMOD_RESULT chooseSlot(SystemImpl &system, FMOD_CHANNELINDEX id, FMOD::Channel **channel, ChannelSlot **out) {
  *out = nullptr;
  if (id == FMOD_CHANNEL_REUSE && channel && *channel) {
    ChannelSlot *reused = nullptr;
    uint32_t generation = 0;
    {
      std::shared_lock guard(Registry::instance().lock());
      ChannelSlot *slot = Registry::instance().slotOf(*channel, &generation);
      if (slot && slot->owner.load() == &system) reused = slot;
    }
    if (reused) {
      bool live;
      {
        soundlib::GraphGuard guard(system);
        live = reused->inUse && reused->generation.load() == generation;
      }
      if (live) {
        system.stopChannel(reused, generation);
        *out = reused;
        return FMOD_OK;
      }
    }
    // A stale handle: a fresh channel.
  }
  if (id >= 0) {
    if (id >= static_cast<int>(system.slots.size())) return FMOD_ERR_INVALID_PARAM;
    ChannelSlot *slot = system.slots[static_cast<size_t>(id)];
    system.stopChannel(slot, slot->generation.load());
    *out = slot;
    return FMOD_OK;
  }
  soundlib::GraphGuard guard(system);
  *out = freeSlotLocked(system);
  return *out ? FMOD_OK : FMOD_ERR_CHANNEL_ALLOC;
}

void resetPlayState(SystemImpl &system, ChannelSlot &slot, int channels, float frequency, bool paused) {
  slot.inUse = true;
  slot.paused = paused;
  slot.muted = false;
  slot.fadingOut = false;
  slot.volume = 1.0f;
  slot.appliedGain = 1.0f;
  slot.frequency = frequency;
  slot.sourceChannels = channels;
  slot.position = slot.nextFrame = slot.streamPos = 0;
  slot.seekRequested = slot.seekApplied = 0;
  slot.primed = false;
  slot.frac = 0.0;
  slot.chain.clear();
  defaultMatrix(slot.matrix, channels, system.openedSpeakerMode, system.outputChannels);
  slot.faderFresh = true;
}

FMOD::Channel *handleFor(ChannelSlot &slot) {
  return Registry::instance().handleOf(slot, slot.generation.load(std::memory_order_relaxed));
}

// A real-time system's play of a stream returns once the stream thread has
// filled the first part of its ring, so that an unpaused start is not silent.
void awaitFirstFill(SystemImpl &system, ChannelSlot &slot, size_t frames) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (std::chrono::steady_clock::now() < until) {
    const StreamFeed &feed = *slot.feed;
    if (feed.ring.available() >= frames || feed.producerEnded() || feed.retired()) return;
    system.wakeStreamThread();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

}  // namespace

namespace FMOD {

FMOD_RESULT System::createDSP(FMOD_DSP_DESCRIPTION *description, DSP **dsp) {
  if (!description || !dsp) return FMOD_ERR_INVALID_PARAM;
  *dsp = nullptr;
  if (description->channels < 0 || description->channels > kMaxChannelsPerFrame) return FMOD_ERR_INVALID_PARAM;
  SystemImpl *self = SystemImpl::from(this);
  DspImpl *unit = new (std::nothrow) DspImpl(self, *description);
  if (!unit) return FMOD_ERR_MEMORY;
  unit->defaultFrequency = static_cast<float>(self->initialized ? self->mixRate : self->softwareRate);
  if (description->create) description->create(unit->state());
  self->registerUnit(unit);
  *dsp = unit;
  return FMOD_OK;
}

FMOD_RESULT System::createDSPByType(FMOD_DSP_TYPE type, DSP **dsp) {
  if (!dsp) return FMOD_ERR_INVALID_PARAM;
  *dsp = nullptr;
  std::unique_ptr<BuiltinUnit> builtin = makeBuiltinUnit(type);
  if (!builtin) return FMOD_ERR_UNSUPPORTED;
  SystemImpl *self = SystemImpl::from(this);
  DspImpl *unit = new (std::nothrow) DspImpl(self, type, std::move(builtin));
  if (!unit) return FMOD_ERR_MEMORY;
  unit->defaultFrequency = static_cast<float>(self->initialized ? self->mixRate : self->softwareRate);
  self->registerUnit(unit);
  *dsp = unit;
  return FMOD_OK;
}

FMOD_RESULT System::playSound(FMOD_CHANNELINDEX channelid, Sound *sound, bool paused, Channel **channel) {
  SystemImpl *self = SystemImpl::from(this);
  if (!self->initialized) return FMOD_ERR_UNINITIALIZED;
  if (!sound) return FMOD_ERR_INVALID_PARAM;
  SoundImpl *s = SoundImpl::from(sound);
  const int channels = s->info().channels;
  if (channels < 1 || channels > kMaxChannelsPerFrame) return FMOD_ERR_FORMAT;

  std::lock_guard<std::mutex> playGuard(self->playLock);
  const bool streamed = s->playsAsStream() && self->hasMixer();
  if (s->playsAsStream()) {
    // A stream has one read position: playing it again takes it over.
    std::vector<std::pair<ChannelSlot *, uint32_t>> playing;
    {
      soundlib::GraphGuard guard(*self);
      for (ChannelSlot *slot : self->slots)
        if (slot->inUse && slot->sound == s) playing.emplace_back(slot, slot->generation.load());
    }
    for (auto &[slot, generation] : playing) self->stopChannel(slot, generation);
  }
  ChannelSlot *slot = nullptr;
  FMOD_RESULT result = chooseSlot(*self, channelid, channel, &slot);
  if (result != FMOD_OK) {
    if (channel) *channel = nullptr;
    return result;
  }
  // The slot is free: the mixer does not touch it until it is marked in use
  // below; the stream thread fills its feed once the feed is listed.
  slot->history.prepare(channels);
  const PcmInfo &info = s->info();
  const bool endless = s->storage() == SoundImpl::Storage::User && s->userLengthBytes() == 0xFFFFFFFFu;
  const bool lengthKnown = info.framesExact && !endless && info.frames > 0;
  const bool loopMode = (s->mode() & (FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI)) != 0;
  const uint64_t loopEnd = lengthKnown ? info.frames - 1 : std::numeric_limits<uint64_t>::max() - 1;
  size_t firstFill = 0;
  if (streamed) {
    const size_t ringFrames = ringFramesFor(*self, *s);
    const size_t chunk = chunkFramesFor(*self, *s, ringFrames);
    std::lock_guard<soundlib::PiMutex> guard(self->feedLock);
    if (!slot->feed) slot->feed = std::make_unique<StreamFeed>();
    slot->feed->setLoop(loopMode, 0, loopEnd, loopMode ? -1 : 0);
    slot->feed->start(s, ringFrames, chunk, 0);
    auto &feeds = self->activeFeeds;
    if (std::find(feeds.begin(), feeds.end(), slot) == feeds.end()) feeds.push_back(slot);
    // Two wakes of the mixer: the first one after the play finds all it takes.
    firstFill = std::min(ringFrames / 2, static_cast<size_t>(self->dspBufferLength) * self->blocksPerWake * 2);
  }
  if (streamed) {
    // Filled before the mixer sees the slot: a mixer block between the two
    // played the start as silence (and counted it starved) whenever the
    // first fill took longer than the mixer's next block.
    self->wakeStreamThread();
    awaitFirstFill(*self, *slot, firstFill);
  }
  {
    soundlib::GraphGuard guard(*self);
    resetPlayState(*self, *slot, channels, static_cast<float>(info.rate), paused);
    slot->sound = s;
    slot->streamed = streamed;
    slot->lengthFrames = info.frames;
    slot->lengthKnown = lengthKnown;
    slot->loopMode = loopMode;
    slot->loopCount = loopMode ? -1 : 0;
    slot->loopStart = 0;
    slot->loopEnd = loopEnd;
  }
  if (channel) *channel = handleFor(*slot);
  return FMOD_OK;
}

FMOD_RESULT System::playDSP(FMOD_CHANNELINDEX channelid, DSP *dsp, bool paused, Channel **channel) {
  SystemImpl *self = SystemImpl::from(this);
  if (!self->initialized) return FMOD_ERR_UNINITIALIZED;
  if (!dsp) return FMOD_ERR_INVALID_PARAM;
  DspImpl *unit = DspImpl::from(dsp);
  if (unit->system() != self) return FMOD_ERR_DSP_CONNECTION;
  const int channels = unit->outputChannels(self->outputChannels);

  std::lock_guard<std::mutex> playGuard(self->playLock);
  {
    // A unit is in one place at a time; as a source it leaves the old one.
    std::vector<ChannelSlot *> stopped;
    soundlib::GraphGuard guard(*self);
    self->forgetUnitLocked(unit, stopped);
  }
  ChannelSlot *slot = nullptr;
  FMOD_RESULT result = chooseSlot(*self, channelid, channel, &slot);
  if (result != FMOD_OK) {
    if (channel) *channel = nullptr;
    return result;
  }
  slot->history.prepare(channels);
  {
    soundlib::GraphGuard guard(*self);
    resetPlayState(*self, *slot, channels, unit->defaultFrequency, paused);
    slot->sourceUnit = unit;
    slot->streamed = false;
    slot->lengthFrames = 0;
    slot->lengthKnown = false;
    slot->loopMode = false;
    slot->loopCount = 0;
    unit->place = DspImpl::Place::Source;
    unit->slot = slot;
  }
  if (channel) *channel = handleFor(*slot);
  return FMOD_OK;
}

FMOD_RESULT System::getMasterChannelGroup(ChannelGroup **channelgroup) {
  if (!channelgroup) return FMOD_ERR_INVALID_PARAM;
  *channelgroup = &SystemImpl::from(this)->masterGroup;
  return FMOD_OK;
}

FMOD_RESULT System::addDSP(DSP *dsp, DSPConnection **connection) {
  if (connection) *connection = nullptr;
  if (!dsp) return FMOD_ERR_INVALID_PARAM;
  SystemImpl *self = SystemImpl::from(this);
  DspImpl *unit = DspImpl::from(dsp);
  if (unit->system() != self) return FMOD_ERR_DSP_CONNECTION;
  std::vector<ChannelSlot *> stopped;
  soundlib::GraphGuard guard(*self);
  self->forgetUnitLocked(unit, stopped);
  self->headUnits.push_back(unit);  // the newest nearest the device
  unit->place = DspImpl::Place::Head;
  return FMOD_OK;
}

FMOD_RESULT System::getSpectrum(float *spectrumarray, int numvalues, int channeloffset, FMOD_DSP_FFT_WINDOW windowtype) {
  if (!spectrumarray || !validSpectrumLength(numvalues)) return FMOD_ERR_INVALID_PARAM;
  SystemImpl *self = SystemImpl::from(this);
  std::vector<float> window(static_cast<size_t>(numvalues) * 2);
  {
    soundlib::GraphGuard guard(*self);
    if (!self->finalMix.copyLatest(window.data(), window.size(), channeloffset)) return FMOD_ERR_INVALID_PARAM;
  }
  return computeSpectrum(window.data(), numvalues, windowtype, spectrumarray);
}

FMOD_RESULT System::getWaveData(float *wavearray, int numvalues, int channeloffset) {
  if (!wavearray || numvalues <= 0 || static_cast<size_t>(numvalues) > SignalHistory::kFrames)
    return FMOD_ERR_INVALID_PARAM;
  SystemImpl *self = SystemImpl::from(this);
  soundlib::GraphGuard guard(*self);
  return self->finalMix.copyLatest(wavearray, static_cast<size_t>(numvalues), channeloffset) ? FMOD_OK
                                                                                              : FMOD_ERR_INVALID_PARAM;
}

FMOD_RESULT System::lockDSP() {
  SystemImpl::from(this)->mixLock.lock();
  return FMOD_OK;
}

FMOD_RESULT System::unlockDSP() {
  SystemImpl::from(this)->mixLock.unlock();
  return FMOD_OK;
}

}  // namespace FMOD
