// The library's side of FMOD::DSP: a custom unit (a read callback) or a
// built-in one. A unit sits in at most one place of its system's network:
// a channel's chain, the master group's chain, the system head, or as the
// source of a channel started with playDSP.
#pragma once

#include <atomic>
#include <memory>

#include "builtin_unit.hpp"
#include "fmod.hpp"

namespace soundlib {

class SystemImpl;
struct ChannelSlot;

class DspImpl final : public FMOD::DSP {
 public:
  enum class Place { None, Channel, Group, Head, Source };

  static DspImpl *from(FMOD::DSP *dsp) { return static_cast<DspImpl *>(dsp); }
  DspImpl(SystemImpl *system, const FMOD_DSP_DESCRIPTION &description);
  DspImpl(SystemImpl *system, FMOD_DSP_TYPE type, std::unique_ptr<BuiltinUnit> unit);

  SystemImpl *system() const { return system_; }
  FMOD_DSP_TYPE type() const { return type_; }
  const FMOD_DSP_DESCRIPTION &description() const { return description_; }
  FMOD_DSP_STATE *state() { return &state_; }
  BuiltinUnit *builtin() const { return builtin_.get(); }
  void *userData() const { return userData_.load(std::memory_order_relaxed); }
  void setUserDataValue(void *data) { userData_.store(data, std::memory_order_relaxed); }

  // Channels this unit outputs for `inputChannels` input channels.
  int outputChannels(int inputChannels) const {
    return type_ == FMOD_DSP_TYPE_UNKNOWN && description_.channels > 0 ? description_.channels : inputChannels;
  }
  // Mixer thread, under the graph lock. `in` holds frames x inChannels,
  // `out` room for frames x outputChannels(inChannels).
  void process(const float *in, float *out, size_t frames, int inChannels, int rate);
  // Mixer thread, under the graph lock: whether the unit may be skipped
  // because it would give out its input exactly (BuiltinUnit::passesThrough).
  bool passesThrough(int rate) { return builtin_ && builtin_->passesThrough(rate); }

  // ---- under the system's graph lock
  bool bypass = false;
  bool active = true;  // a unit runs as soon as it is connected
  Place place = Place::None;
  ChannelSlot *slot = nullptr;  // non-owning: the channel of Place::Channel / Source
  float defaultFrequency = 48000.0f, defaultVolume = 1.0f, defaultPan = 0.0f;
  int defaultPriority = 128;

 private:
  SystemImpl *system_;  // non-owning; the system frees its units at release
  FMOD_DSP_TYPE type_ = FMOD_DSP_TYPE_UNKNOWN;
  FMOD_DSP_DESCRIPTION description_{};
  FMOD_DSP_STATE state_{};
  std::unique_ptr<BuiltinUnit> builtin_;
  std::atomic<void *> userData_{nullptr};
};

}  // namespace soundlib
