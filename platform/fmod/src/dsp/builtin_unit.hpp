// The built-in effect units. Parameters are set by control calls and read by
// process() on the mixer thread, both under the system's graph lock, so they
// are plain fields. process() allocates nothing: every state is sized at
// construction for up to kMaxUnitChannels channels.
#pragma once

#include <cstddef>
#include <memory>

#include "fmod_common.h"

namespace soundlib {

constexpr int kMaxUnitChannels = 8;

class BuiltinUnit {
 public:
  virtual ~BuiltinUnit() = default;
  virtual int numParameters() const = 0;
  // Clamps the value to the parameter's range; false for an unknown index.
  virtual bool setParameter(int index, float value) = 0;
  virtual bool parameter(int index, float *value) const = 0;
  // in and out hold frames x channels interleaved floats; they may alias.
  virtual void process(const float *in, float *out, size_t frames, int channels, int rate) = 0;
  // Whether process() at `rate` would now give out exactly its input (a
  // neutral setting and nothing left ringing), so that the mixer may skip
  // the unit. Mixer thread, under the graph lock.
  virtual bool passesThrough(int /*rate*/) { return false; }
  // Whether silence in would give exactly silence out and leave the state
  // as it is, so that a mixer with nothing to play may stop calling the
  // unit and resume later as if it had fed it silence all along. Under the
  // graph lock.
  virtual bool restsOnSilence() const { return false; }
};

// Answers null for a type this library does not build.
std::unique_ptr<BuiltinUnit> makeBuiltinUnit(FMOD_DSP_TYPE type);

}  // namespace soundlib
