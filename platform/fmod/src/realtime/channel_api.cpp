// FMOD::Channel: every call finds the live play behind the handle first
// (channel_access.hpp) and changes it under the system's graph lock, so the
// mixer sees each change whole, between two blocks.
#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/spectrum.hpp"
#include "channel_access.hpp"
#include "dsp/dsp_impl.hpp"
#include "sound_impl.hpp"
#include "speaker_matrix.hpp"

using namespace soundlib;

namespace soundlib {

// Folds the source's channel count through the chain in processing order: each unit is told how
// many channels reach it, and its answer goes to the next unit. With an empty chain the source's
// own count comes back. The chain is changed under the graph lock, so read it under that lock too.
int chainOutputChannels(const ChannelSlot &slot) {
  int channels = slot.sourceChannels;
  for (const DspImpl *unit : slot.chain) channels = unit->outputChannels(channels);
  return channels;
}

}  // namespace soundlib

namespace {

// Source frames per second and bytes per frame of what the channel plays.
void timeBase(const ChannelSlot &slot, double &rate, uint64_t &bytesPerFrame) {
  if (slot.sound) {
    rate = slot.sound->info().rate;
    bytesPerFrame = static_cast<uint64_t>(slot.sound->bytesPerFrame());
  } else {
    // With no sound behind the channel, the slot's own frequency sets the time base and a frame
    // counts as 4 bytes per channel, so a two-channel source has 8 bytes per frame.
    rate = slot.frequency > 0 ? slot.frequency : 48000.0;
    bytesPerFrame = static_cast<uint64_t>(slot.sourceChannels) * 4;
  }
  // Both results are used as divisors, the rate in getPosition and the frame size in toFrames, so
  // neither may leave here as zero.
  if (rate <= 0) rate = 48000.0;
  if (bytesPerFrame == 0) bytesPerFrame = 1;
}

// Converts to whole source frames, dropping any fraction: 1500 ms at 44100 Hz gives 66150 frames,
// and 1001 bytes at 4 bytes per frame gives 250. Any other unit answers false and leaves `frames`
// untouched. For a sound the rate is the sound's own, so setFrequency does not shift what a
// position means.
bool toFrames(const ChannelSlot &slot, unsigned int value, FMOD_TIMEUNIT unit, uint64_t &frames) {
  double rate;
  uint64_t bpf;
  timeBase(slot, rate, bpf);
  switch (unit) {
    case FMOD_TIMEUNIT_MS: frames = static_cast<uint64_t>(static_cast<double>(value) * rate / 1000.0); return true;
    case FMOD_TIMEUNIT_PCM: frames = value; return true;
    case FMOD_TIMEUNIT_PCMBYTES: frames = value / bpf; return true;
    default: return false;
  }
}

// A streamed channel's feed is handed its own loop settings, so every change to the slot's loop
// fields has to be followed by this call, still under the graph lock.
void updateFeedLoop(ChannelSlot &slot) {
  if (slot.streamed) slot.feed->setLoop(slot.loopMode, slot.loopStart, slot.loopEnd, slot.loopCount);
}

}  // namespace

namespace FMOD {

FMOD_RESULT Channel::getSystemObject(System **system) {
  if (!system) return FMOD_ERR_INVALID_PARAM;
  return withChannel(this, [&](SystemImpl &s, ChannelSlot &) {
    *system = &s;
    return FMOD_OK;
  });
}

// Repeats withChannel's lookup by hand because withChannel would run its callback under the graph
// lock, while stopChannel is called here with that lock released and only the registry lock held.
FMOD_RESULT Channel::stop() {
  Registry &registry = Registry::instance();
  std::shared_lock guard(registry.lock());
  uint32_t generation = 0;
  ChannelSlot *slot = registry.slotOf(this, &generation);
  if (!slot) return FMOD_ERR_INVALID_HANDLE;
  SystemImpl *system = slot->owner.load(std::memory_order_acquire);
  if (!system) return FMOD_ERR_INVALID_HANDLE;
  {
    soundlib::GraphGuard graph(*system);
    if (!slot->inUse || slot->generation.load() != generation) return FMOD_ERR_INVALID_HANDLE;
  }
  // The generation goes along because the graph lock has been let go since the check, and the slot
  // alone does not say which play is meant.
  system->stopChannel(slot, generation);
  return FMOD_OK;
}

// A handle whose play has ended answers "not playing" rather than an error:
// asking whether it still plays is how callers find out that it ended.
FMOD_RESULT Channel::isPlaying(bool *isplaying) {
  if (!isplaying) return FMOD_ERR_INVALID_PARAM;
  *isplaying = false;
  // Needs no initial value: withChannel writes it before its first return.
  Liveness liveness;
  FMOD_RESULT r = withChannel(
      this,
      [&](SystemImpl &, ChannelSlot &) {
        *isplaying = true;
        return FMOD_OK;
      },
      &liveness);
  return liveness == Liveness::Stale ? FMOD_OK : r;
}

FMOD_RESULT Channel::setPaused(bool paused) {
  return withChannel(this, [&](SystemImpl &, ChannelSlot &slot) {
    slot.paused = paused;
    return FMOD_OK;
  });
}

FMOD_RESULT Channel::getPaused(bool *paused) {
  if (!paused) return FMOD_ERR_INVALID_PARAM;
  return withChannel(this, [&](SystemImpl &, ChannelSlot &slot) {
    *paused = slot.paused;
    return FMOD_OK;
  });
}

// Volumes are clamped to 0..1: the engine hands over -1.0 before any volume
// was chosen, and a fader above unity would only clip.
FMOD_RESULT Channel::setVolume(float volume) {
  // NaN needs its own test, since clamp compares and would pass it through. So -1.0 becomes 0, 1.5
  // becomes 1 and NaN becomes silence.
  const float v = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
  return withChannel(this, [&](SystemImpl &, ChannelSlot &slot) {
    slot.volume = v;
    return FMOD_OK;
  });
}

FMOD_RESULT Channel::getVolume(float *volume) {
  if (!volume) return FMOD_ERR_INVALID_PARAM;
  return withChannel(this, [&](SystemImpl &, ChannelSlot &slot) {
    *volume = slot.volume;
    return FMOD_OK;
  });
}

FMOD_RESULT Channel::setMute(bool mute) {
  return withChannel(this, [&](SystemImpl &, ChannelSlot &slot) {
    slot.muted = mute;
    return FMOD_OK;
  });
}

FMOD_RESULT Channel::getMute(bool *mute) {
  if (!mute) return FMOD_ERR_INVALID_PARAM;
  return withChannel(this, [&](SystemImpl &, ChannelSlot &slot) {
    *mute = slot.muted;
    return FMOD_OK;
  });
}

FMOD_RESULT Channel::setFrequency(float frequency) {
  // NaN is tested separately because `NaN < 0` is false. Zero is accepted.
  if (std::isnan(frequency) || frequency < 0.0f) return FMOD_ERR_INVALID_PARAM;
  return withChannel(this, [&](SystemImpl &, ChannelSlot &slot) {
    slot.frequency = frequency;
    return FMOD_OK;
  });
}

FMOD_RESULT Channel::getFrequency(float *frequency) {
  if (!frequency) return FMOD_ERR_INVALID_PARAM;
  return withChannel(this, [&](SystemImpl &, ChannelSlot &slot) {
    *frequency = slot.frequency;
    return FMOD_OK;
  });
}

FMOD_RESULT Channel::setPosition(unsigned int position, FMOD_TIMEUNIT postype) {
  return withChannel(this, [&](SystemImpl &system, ChannelSlot &slot) {
    if (slot.sourceUnit) return FMOD_OK;  // a unit has no position
    uint64_t frame = 0;
    if (!toFrames(slot, position, postype, frame)) return FMOD_ERR_INVALID_PARAM;
    // Valid frames run from 0 to length - 1: with 1000 frames, 999 is accepted and 1000 refused.
    // When the length is unknown, no upper limit is applied.
    if (slot.lengthKnown && frame >= slot.lengthFrames) return FMOD_ERR_INVALID_POSITION;
    // Stored at once for streams too, so the slot holds the target before the stream thread has
    // acted on it.
    slot.position = frame;
    if (slot.streamed) {
      // The stream thread flushes the ring, seeks (or calls the set-position
      // callback) and refills; the mixer plays silence until it has.
      slot.seekRequested = ++system.nextSeekSerial;
      // The serial stored in the slot is also given to the feed, which ties this request to the
      // slot's latest seek. The request must be in place before the stream thread is woken.
      slot.feed->requestSeek(frame, slot.seekRequested);
      system.wakeStreamThread();
    } else {
      // Without a feed there is no thread to ask, so the move is made directly in the slot.
      slot.nextFrame = frame;
      slot.primed = false;
    }
    return FMOD_OK;
  });
}

FMOD_RESULT Channel::getPosition(unsigned int *position, FMOD_TIMEUNIT postype) {
  if (!position) return FMOD_ERR_INVALID_PARAM;
  return withChannel(this, [&](SystemImpl &, ChannelSlot &slot) {
    double rate;
    uint64_t bpf;
    timeBase(slot, rate, bpf);
    // Kept in 64 bits and pinned to 0xFFFFFFFF at the end instead of wrapping: at 4 bytes per
    // frame, the byte position reaches that limit from frame 1073741824 on.
    uint64_t value;
    switch (postype) {
      // Truncates, as toFrames does, so a round trip can lose a millisecond: 1 ms at 44100 Hz is
      // stored as 44 frames, which reads back as 0 ms.
      case FMOD_TIMEUNIT_MS: value = static_cast<uint64_t>(static_cast<double>(slot.position) * 1000.0 / rate); break;
      case FMOD_TIMEUNIT_PCM: value = slot.position; break;
      case FMOD_TIMEUNIT_PCMBYTES: value = slot.position * bpf; break;
      default: return FMOD_ERR_INVALID_PARAM;
    }
    *position = static_cast<unsigned int>(std::min<uint64_t>(value, 0xFFFFFFFFu));
    return FMOD_OK;
  });
}

FMOD_RESULT Channel::setLoopCount(int loopcount) {
  if (loopcount < -1) return FMOD_ERR_INVALID_PARAM;
  return withChannel(this, [&](SystemImpl &, ChannelSlot &slot) {
    slot.loopCount = loopcount;
    updateFeedLoop(slot);
    return FMOD_OK;
  });
}

FMOD_RESULT Channel::getLoopCount(int *loopcount) {
  if (!loopcount) return FMOD_ERR_INVALID_PARAM;
  // A streamed channel's count is read back from its feed, where updateFeedLoop put it, and not
  // from the slot.
  return withChannel(this, [&](SystemImpl &, ChannelSlot &slot) {
    *loopcount = slot.streamed ? slot.feed->loopCount() : slot.loopCount;
    return FMOD_OK;
  });
}

FMOD_RESULT Channel::setLoopPoints(unsigned int loopstart, FMOD_TIMEUNIT loopstarttype, unsigned int loopend,
                                   FMOD_TIMEUNIT loopendtype) {
  return withChannel(this, [&](SystemImpl &, ChannelSlot &slot) {
    uint64_t start = 0, end = 0;
    // The two points may use different units. Nothing is stored until both are converted and
    // checked, so a refused call leaves the old loop in place.
    if (!toFrames(slot, loopstart, loopstarttype, start) || !toFrames(slot, loopend, loopendtype, end))
      return FMOD_ERR_INVALID_PARAM;
    // The end frame is inclusive: with 1000 frames, an end of 5000 becomes 999. The test for a
    // length above zero keeps `lengthFrames - 1` from wrapping to a huge value.
    if (slot.lengthKnown && slot.lengthFrames > 0) end = std::min(end, slot.lengthFrames - 1);
    // The start is not clamped, so one beyond the last frame is refused here. Equal points are
    // allowed.
    if (start > end) return FMOD_ERR_INVALID_PARAM;
    slot.loopStart = start;
    slot.loopEnd = end;
    updateFeedLoop(slot);
    return FMOD_OK;
  });
}

FMOD_RESULT Channel::getCurrentSound(Sound **sound) {
  if (!sound) return FMOD_ERR_INVALID_PARAM;
  *sound = nullptr;
  // A live channel without a sound answers FMOD_OK with a null sound.
  return withChannel(this, [&](SystemImpl &, ChannelSlot &slot) {
    *sound = slot.sound;
    return FMOD_OK;
  });
}

FMOD_RESULT Channel::setSpeakerMix(float frontleft, float frontright, float center, float lfe, float backleft,
                                   float backright, float sideleft, float sideright) {
  const float levels[8] = {frontleft, frontright, center, lfe, backleft, backright, sideleft, sideright};
  return withChannel(this, [&](SystemImpl &system, ChannelSlot &slot) {
    // The matrix is sized by the channels leaving the unit chain, which may differ from the
    // source's count.
    speakerMixMatrix(slot.matrix, levels, chainOutputChannels(slot), system.openedSpeakerMode, system.outputChannels);
    return FMOD_OK;
  });
}

FMOD_RESULT Channel::setSpeakerLevels(FMOD_SPEAKER speaker, float *levels, int numlevels) {
  if (!levels || numlevels < 1) return FMOD_ERR_INVALID_PARAM;
  if (speaker < 0 || speaker >= 16) return FMOD_ERR_INVALID_SPEAKER;
  return withChannel(this, [&](SystemImpl &system, ChannelSlot &slot) {
    const int d = deviceChannelOf(system.openedSpeakerMode, system.outputChannels, speaker);
    if (d < 0) return FMOD_OK;  // a speaker the device does not have stays silent
    // Rewrites the speaker's whole row: with two levels given, inputs 0 and 1 take them and the
    // rest become silent. Levels beyond kMaxChannelsPerFrame are ignored, and other speakers keep
    // their rows.
    for (int i = 0; i < kMaxChannelsPerFrame; ++i) slot.matrix[d][i] = i < numlevels ? levels[i] : 0.0f;
    return FMOD_OK;
  });
}

FMOD_RESULT Channel::getSpectrum(float *spectrumarray, int numvalues, int channeloffset,
                                 FMOD_DSP_FFT_WINDOW windowtype) {
  if (!spectrumarray || !validSpectrumLength(numvalues)) return FMOD_ERR_INVALID_PARAM;
  // The transform takes two samples per spectrum value, so 512 values need 1024 samples.
  // Allocating before withChannel keeps this work outside the graph lock.
  std::vector<float> window(static_cast<size_t>(numvalues) * 2);
  FMOD_RESULT r = withChannel(this, [&](SystemImpl &, ChannelSlot &slot) {
    return slot.history.copyLatest(window.data(), window.size(), channeloffset) ? FMOD_OK : FMOD_ERR_INVALID_PARAM;
  });
  if (r != FMOD_OK) return r;
  // Runs on the private copy after the locks are released, so the mixer does not wait for the
  // transform.
  return computeSpectrum(window.data(), numvalues, windowtype, spectrumarray);
}

FMOD_RESULT Channel::getWaveData(float *wavearray, int numvalues, int channeloffset) {
  // The sign is checked before the cast, as a negative count would turn into a huge size_t. A
  // request cannot exceed what the history holds.
  if (!wavearray || numvalues <= 0 || static_cast<size_t>(numvalues) > SignalHistory::kFrames)
    return FMOD_ERR_INVALID_PARAM;
  return withChannel(this, [&](SystemImpl &, ChannelSlot &slot) {
    return slot.history.copyLatest(wavearray, static_cast<size_t>(numvalues), channeloffset) ? FMOD_OK
                                                                                            : FMOD_ERR_INVALID_PARAM;
  });
}

FMOD_RESULT Channel::addDSP(DSP *dsp, DSPConnection **connection) {
  // The connection stays null even on success, so callers must not rely on getting one.
  if (connection) *connection = nullptr;
  if (!dsp) return FMOD_ERR_INVALID_PARAM;
  DspImpl *unit = DspImpl::from(dsp);
  return withChannel(this, [&](SystemImpl &system, ChannelSlot &slot) {
    if (unit->system() != &system) return FMOD_ERR_DSP_CONNECTION;
    if (unit->place == DspImpl::Place::Source) return FMOD_ERR_DSP_CONNECTION;
    std::vector<ChannelSlot *> stopped;
    // A unit records a single place and slot, so its old place is given up before it joins this
    // chain. The graph lock is already held here by withChannel.
    system.forgetUnitLocked(unit, stopped);
    slot.chain.push_back(unit);  // later units process later, nearer the output
    unit->place = DspImpl::Place::Channel;
    unit->slot = &slot;
    return FMOD_OK;
  });
}

}  // namespace FMOD
