// Standard MIDI files on libfluidsynth with Debian's General MIDI soundfont
// (package timgm6mb-soundfont), rendered at 44.1 kHz stereo.
//
// The file is read whole into a list of events on a sample clock
// (midi_file.cpp); the length is the time of its last event through the
// tempo map. The decoder plays the list itself instead of fluidsynth's
// player: time is cut into blocks of 64 frames from frame 0, each event is
// sent before the block it falls in, and each block is rendered in one
// call. The sound therefore depends only on the position, never on how the
// caller sizes its reads.
//
// Seeks re-render from the nearest point: a fresh synthesiser is made, the
// controller and program state up to a few seconds before the target is
// replayed at once (with the notes still held there restarted), and those
// last seconds are rendered and thrown away so that envelopes and reverb
// have settled when the target frame is reached.
#include <fluidsynth.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "../pcm_convert.hpp"
#include "decoder_registry.hpp"
#include "midi_file.hpp"
#include "synthesis_limits.hpp"

namespace soundlib {
namespace {

constexpr int kMidiRate = 44100;
constexpr size_t kBlockFrames = 64;             // fluidsynth's own block length
constexpr uint64_t kSeekPrerollFrames = 3 * kMidiRate;
constexpr size_t kMaxMidiFileBytes = 64u << 20;  // far beyond any song; bounds the read

const char *const kDefaultSoundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// The soundfont in use: the Debian one, unless DECKENGINE_SOUNDFONT names another.
std::string soundfontPath() {
  const char *chosen = std::getenv("DECKENGINE_SOUNDFONT");
  return chosen && *chosen ? chosen : kDefaultSoundfont;
}

void silenceFluidsynthLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level) fluid_set_log_function(level, nullptr, nullptr);
  });
}

void refuseWithoutSoundfont(const std::string &soundfont) {
  std::fprintf(stderr,
               "soundlib: MIDI file refused: the General MIDI soundfont %s cannot be read "
               "(install Debian's timgm6mb-soundfont)\n",
               soundfont.c_str());
}

class MidiDecoder final : public Decoder {
 public:
  explicit MidiDecoder(MidiSong song) : song_(std::move(song)), left_(kBlockFrames), right_(kBlockFrames) {
    block_.resize(kBlockFrames * 2);
    info_.channels = 2;
    info_.rate = kMidiRate;
    info_.sourceBits = 16;
    info_.type = FMOD_SOUND_TYPE_MIDI;
    info_.frames = song_.lengthFrames;
    info_.framesExact = true;
  }
  ~MidiDecoder() override {
    if (synth_) delete_fluid_synth(synth_);
    if (settings_) delete_fluid_settings(settings_);
  }

  // Answers FMOD_OK, or FMOD_ERR_FORMAT when the soundfont cannot be loaded.
  FMOD_RESULT start(const std::string &soundfont) {
    soundfont_ = soundfont;
    settings_ = new_fluid_settings();
    if (!settings_) return FMOD_ERR_MEMORY;
    fluid_settings_setnum(settings_, "synth.sample-rate", kMidiRate);
    fluid_settings_setint(settings_, "synth.threadsafe-api", 0);  // the sound serialises its decoder calls
    fluid_settings_setint(settings_, "synth.cpu-cores", 1);
    fluid_settings_setint(settings_, "synth.lock-memory", 0);     // no mlock of the samples
    fluid_settings_setint(settings_, "synth.verbose", 0);
    return freshSynth();
  }

  size_t read(int16_t *out, size_t frames) override {
    frames = static_cast<size_t>(std::min<uint64_t>(frames, info_.frames - std::min(position_, info_.frames)));
    size_t done = 0;
    while (done < frames) {
      if (blockUsed_ == blockFilled_) renderBlock();
      size_t n = std::min(frames - done, blockFilled_ - blockUsed_);
      std::copy_n(block_.data() + blockUsed_ * 2, n * 2, out + done * 2);
      blockUsed_ += n;
      done += n;
    }
    position_ += done;
    return done;
  }

  bool seek(uint64_t frame) override {
    frame = std::min(frame, info_.frames);
    const uint64_t target = frame - frame % kBlockFrames;
    uint64_t from = target > kSeekPrerollFrames ? target - kSeekPrerollFrames : 0;
    from -= from % kBlockFrames;

    // A new synthesiser rather than a reset one: a reset leaves the effects'
    // modulators where they were, and the sound would then depend on what
    // was played before the seek. (fluidsynth caches the soundfont's
    // samples, so loading it again only reads its preset tables.)
    if (freshSynth() != FMOD_OK) return false;
    nextEvent_ = 0;
    blockStart_ = from;
    blockUsed_ = blockFilled_ = 0;
    if (from > 0) chaseStateBefore(from);
    while (blockStart_ < target) renderBlock(), blockUsed_ = blockFilled_;
    if (frame > target) {
      renderBlock();
      blockUsed_ = static_cast<size_t>(frame - target);
    }
    position_ = frame;
    return true;
  }

 private:
  FMOD_RESULT freshSynth() {
    if (synth_) delete_fluid_synth(synth_);
    synth_ = new_fluid_synth(settings_);  // null when out of memory
    if (!synth_) return FMOD_ERR_MEMORY;
    if (fluid_synth_sfload(synth_, soundfont_.c_str(), 1) == FLUID_FAILED) return FMOD_ERR_FORMAT;
    return FMOD_OK;
  }

  void send(const MidiEvent &ev) {
    int ch = ev.status & 0x0F;
    switch (ev.status & 0xF0) {
      case 0x80:
        fluid_synth_noteoff(synth_, ch, ev.data1);
        break;
      case 0x90:
        if (ev.data2 == 0)
          fluid_synth_noteoff(synth_, ch, ev.data1);
        else
          fluid_synth_noteon(synth_, ch, ev.data1, ev.data2);
        break;
      case 0xA0:
        fluid_synth_key_pressure(synth_, ch, ev.data1, ev.data2);
        break;
      case 0xB0:
        fluid_synth_cc(synth_, ch, ev.data1, ev.data2);
        break;
      case 0xC0:
        fluid_synth_program_change(synth_, ch, ev.data1);
        break;
      case 0xD0:
        fluid_synth_channel_pressure(synth_, ch, ev.data1);
        break;
      case 0xE0:
        fluid_synth_pitch_bend(synth_, ch, ev.data1 | (ev.data2 << 7));
        break;
      case 0xF0:
        fluid_synth_sysex(synth_, reinterpret_cast<const char *>(song_.sysex.data() + ev.sysexOffset),
                          static_cast<int>(ev.sysexLength), nullptr, nullptr, nullptr, 0);
        break;
      default:
        break;
    }
  }

  // Renders the block that starts at blockStart_, after sending the events
  // that fall inside it.
  void renderBlock() {
    const uint64_t blockEnd = blockStart_ + kBlockFrames;
    if (synth_) {
      while (nextEvent_ < song_.events.size() && song_.events[nextEvent_].frame < blockEnd)
        send(song_.events[nextEvent_++]);
      fluid_synth_write_float(synth_, static_cast<int>(kBlockFrames), left_.data(), 0, 1, right_.data(), 0, 1);
    } else {  // a seek could not make a new synthesiser (out of memory): silence, never a crash
      std::fill(left_.begin(), left_.end(), 0.0f);
      std::fill(right_.begin(), right_.end(), 0.0f);
    }
    for (size_t i = 0; i < kBlockFrames; ++i) {
      block_[2 * i] = roundFloatToInt16(left_[i]);
      block_[2 * i + 1] = roundFloatToInt16(right_[i]);
    }
    blockStart_ = blockEnd;
    blockUsed_ = 0;
    blockFilled_ = kBlockFrames;
  }

  // Brings the synthesiser to the state it has at frame `from` without
  // rendering: every controller, program, bend and system-exclusive message
  // before it, then the notes still held there.
  void chaseStateBefore(uint64_t from) {
    std::vector<uint8_t> held(16 * 128, 0);  // velocity of the note held on (channel, key), 0 when off
    for (; nextEvent_ < song_.events.size() && song_.events[nextEvent_].frame < from; ++nextEvent_) {
      const MidiEvent &ev = song_.events[nextEvent_];
      size_t slot = static_cast<size_t>(ev.status & 0x0F) * 128 + ev.data1;
      switch (ev.status & 0xF0) {
        case 0x80:
          held[slot] = 0;
          break;
        case 0x90:
          held[slot] = ev.data2;
          break;
        case 0xA0:
          break;  // pressure on a note that is restarted anyway
        default:
          send(ev);
          break;
      }
    }
    for (int ch = 0; ch < 16; ++ch)
      for (int key = 0; key < 128; ++key)
        if (uint8_t vel = held[static_cast<size_t>(ch) * 128 + static_cast<size_t>(key)])
          fluid_synth_noteon(synth_, ch, key, vel);
  }

  MidiSong song_;
  std::string soundfont_;
  fluid_settings_t *settings_ = nullptr;
  fluid_synth_t *synth_ = nullptr;
  std::vector<float> left_, right_;
  std::vector<int16_t> block_;  // the current block, interleaved
  size_t blockUsed_ = 0, blockFilled_ = 0;
  uint64_t blockStart_ = 0;  // the frame where the next block to render starts
  size_t nextEvent_ = 0;
  uint64_t position_ = 0;
};

}  // namespace

std::unique_ptr<Decoder> probeMidi(std::unique_ptr<ByteSource> &source, const OpenOptions &, FMOD_RESULT &why) {
  why = FMOD_ERR_FORMAT;
  uint8_t head[12] = {};
  source->seek(0, SEEK_SET);
  size_t got = source->read(head, sizeof head);
  source->seek(0, SEEK_SET);
  if (!looksLikeMidiFile(head, got) || source->size() > static_cast<int64_t>(kMaxMidiFileBytes)) return nullptr;

  auto bytes = readWholeFile(*source, why);
  source->seek(0, SEEK_SET);
  if (!bytes) return nullptr;
  why = FMOD_ERR_FORMAT;
  MidiSong song;
  if (!parseMidiFile(bytes->data(), bytes->size(), kMidiRate, kMaxSynthesisedFrames, song)) return nullptr;

  // Only now that the file is known to be MIDI does a missing soundfont matter.
  silenceFluidsynthLog();
  const std::string soundfont = soundfontPath();
  if (::access(soundfont.c_str(), R_OK) != 0) {
    refuseWithoutSoundfont(soundfont);
    return nullptr;
  }
  try {
    auto decoder = std::make_unique<MidiDecoder>(std::move(song));
    why = decoder->start(soundfont);
    if (why == FMOD_ERR_FORMAT) refuseWithoutSoundfont(soundfont);
    if (why != FMOD_OK) return nullptr;
    source.reset();  // the song is parsed whole; the bytes are no longer needed
    return decoder;
  } catch (const std::bad_alloc &) {
    why = FMOD_ERR_MEMORY;
    return nullptr;
  }
}

}  // namespace soundlib
