// Built-in units built on one biquad per channel.
#pragma once

#include "biquad.hpp"
#include "builtin_unit.hpp"

namespace soundlib {

class BiquadUnit : public BuiltinUnit {
 public:
  void process(const float *in, float *out, size_t frames, int channels, int rate) override;
  bool passesThrough(int rate) override;
  bool restsOnSilence() const override { return quiet_ && !gliding(); }

 protected:
  virtual BiquadCoefficients design(int rate) const = 0;
  // A unit whose setting glides to a new one instead of stepping: while
  // gliding() it is processed in sub-blocks of kGlideFrames, each after one
  // glideStep(), which moves the setting design() uses and marks it dirty.
  static constexpr size_t kGlideFrames = 32;
  virtual bool gliding() const { return false; }
  virtual void glideStep(int /*rate*/) {}
  bool dirty_ = true;
  bool processed_ = false;  // a unit that has played nothing yet has nothing to glide from

 private:
  void processBlock(const float *in, float *out, size_t frames, int channels, int rate);
  void refresh(int rate);
  void settle();
  int rate_ = 0;
  BiquadCoefficients coefficients_;
  // The section is the identity (a peaking EQ at unity gain): with a zero
  // state it gives out its input exactly and its state stays zero.
  bool identity_ = false;
  bool quiet_ = true;  // every channel's state is zero
  BiquadState state_[kMaxUnitChannels];

 public:
  static constexpr size_t kMaxCascade = 8;
  // Runs `count` (2..kMaxCascade) units on a stereo block one after the
  // other frame by frame, as a channel's chain lists them: each unit's
  // section waits on its own feedback every sample, and run side by side
  // the processor overlaps those waits. Every unit computes exactly what
  // its process() would, its output rounded to a float before the next.
  static void processStereoCascade(BiquadUnit *const *units, size_t count, const float *in, float *out,
                                   size_t frames, int rate);
};

// FMOD_DSP_TYPE_LOWPASS / FMOD_DSP_TYPE_HIGHPASS: 0 cut-off (Hz, 10..22000,
// default 5000), 1 resonance (1..10, default 1).
class PassFilterUnit final : public BiquadUnit {
 public:
  explicit PassFilterUnit(bool highPass) : highPass_(highPass) {}
  int numParameters() const override { return 2; }
  bool setParameter(int index, float value) override;
  bool parameter(int index, float *value) const override;

 private:
  BiquadCoefficients design(int rate) const override;
  bool highPass_;
  float cutoff_ = 5000.0f;
  float resonance_ = 1.0f;
};

// FMOD_DSP_TYPE_PARAMEQ: 0 centre (Hz, 20..22000, default 8000), 1 bandwidth
// (octaves, 0.2..5, default 1), 2 gain (linear, 0.05..3, default 1). A new
// gain glides in over about 10 ms (in equal steps of dB), as a step of a
// band's gain under a sustained tone is a click; the parameter reads back
// the new gain at once.
class ParamEqUnit final : public BiquadUnit {
 public:
  int numParameters() const override { return 3; }
  bool setParameter(int index, float value) override;
  bool parameter(int index, float *value) const override;

 private:
  BiquadCoefficients design(int rate) const override;
  bool gliding() const override { return heard_ != gain_; }
  void glideStep(int rate) override;
  float centre_ = 8000.0f;
  float octaves_ = 1.0f;
  float gain_ = 1.0f;
  // Mixer thread: the gain the section has now, and the glide towards gain_.
  float heard_ = 1.0f;
  float glideFrom_ = 1.0f, glideTo_ = 1.0f;
  int glideSteps_ = 0, glideDone_ = 0;
};

}  // namespace soundlib
