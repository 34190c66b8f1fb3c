/*
 * Scales interleaved audio by a gain that moves linearly to each new target and then holds,
 * carrying an unfinished ramp over into the next block.
 */
#include "deck/gain/gain_ramp.hpp"

namespace deck {

// Runs on the audio thread that owns the ramp.
void GainRamp::apply(const float *in, float *out, size_t frames, size_t channels, float target) {
  if (target != target_) {
    target_ = target;
    left_ = kRampFrames;
    step_ = (target_ - current_) / static_cast<float>(kRampFrames);
  }
  size_t f = 0;
  for (; f < frames && left_ > 0; ++f) {
    // The last step assigns the target itself, so rounding in the additions leaves no residue.
    current_ = --left_ == 0 ? target_ : current_ + step_;
    for (size_t c = 0; c < channels; ++c) out[f * channels + c] = in[f * channels + c] * current_;
  }
  const float gain = current_;
  for (size_t i = f * channels; i < frames * channels; ++i) out[i] = in[i] * gain;
}

}  // namespace deck
