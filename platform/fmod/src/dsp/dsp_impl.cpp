/*
 * Runs one unit of the network for a block, either through its built-in effect or through the read
 * callback of its description. The constructor used decides which, and both store the unit's own
 * handle in the state that callbacks receive.
 */
#include "dsp_impl.hpp"

#include <algorithm>
#include <cstring>

namespace soundlib {

DspImpl::DspImpl(SystemImpl *system, const FMOD_DSP_DESCRIPTION &description)
    : system_(system), description_(description) {
  // A name that fills the whole array arrives without a terminator.
  description_.name[sizeof description_.name - 1] = '\0';
  // Converting to the base first gives the same address that from() accepts.
  state_.instance = reinterpret_cast<FMOD_DSP *>(static_cast<FMOD::DSP *>(this));
  userData_.store(description.userdata, std::memory_order_relaxed);
}

DspImpl::DspImpl(SystemImpl *system, FMOD_DSP_TYPE type, std::unique_ptr<BuiltinUnit> unit)
    : system_(system), type_(type), builtin_(std::move(unit)) {
  state_.instance = reinterpret_cast<FMOD_DSP *>(static_cast<FMOD::DSP *>(this));
}

// Runs on the mixer thread.
void DspImpl::process(const float *in, float *out, size_t frames, int inChannels, int rate) {
  if (builtin_) {
    builtin_->process(in, out, frames, inChannels, rate);
    return;
  }
  const int outChannels = outputChannels(inChannels);
  if (!description_.read) {
    // A unit without a read callback passes its input on (padded or cut).
    for (size_t i = 0; i < frames; ++i)
      for (int c = 0; c < outChannels; ++c)
        out[i * outChannels + c] = c < inChannels ? in[i * static_cast<size_t>(inChannels) + c] : 0.0f;
    return;
  }
  description_.read(&state_, const_cast<float *>(in), out, static_cast<unsigned int>(frames), inChannels, outChannels);
}

}  // namespace soundlib
