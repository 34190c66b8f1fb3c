// Changes the key of the stretched audio by reading it at `ratio` input
// frames per output frame, with a windowed-sinc interpolator whose cut-off
// follows the ratio (so raising the key does not alias).
//
// SoundTouch has its own rate transposer, but it recomputes and reallocates
// its anti-alias filter on every rate change, which a key glide on the
// stream thread cannot afford. This one allocates only in configure().
//
// It has no delay: output frame n is the input at n * ratio (for a constant
// ratio), taken from input already buffered, so it needs a few frames of
// look-ahead (see framesNeeded) rather than shifting the audio.
#pragma once

#include <vector>

namespace vtts {

class KeyResampler {
 public:
  static constexpr int kMaxBlockFrames = 256;  // largest process() request
  static constexpr double kMaxRatio = 4.0;

  // Set-up: allocates for `channels`, then reset().
  void configure(int channels);
  // Drops buffered input; the next input frame maps to the next output frame.
  void reset();

  // Input frames that must be buffered to make `frames` outputs at `ratio`.
  int framesNeeded(int frames, double ratio) const;
  int bufferedFrames() const { return count_; }
  // Input frames buffered at or after the current read position.
  double framesAhead() const { return count_ - pos_; }

  // Where new input goes, and how much fits there.
  float *writePointer() { return buffer_.data() + static_cast<std::size_t>(count_) * channels_; }
  int writableFrames() const { return kCapacityFrames - count_; }
  void commit(int frames) { count_ += frames; }

  // Makes `frames` (<= kMaxBlockFrames) output frames at `ratio`
  // (<= kMaxRatio); framesNeeded(frames, ratio) input frames must be buffered.
  void process(float *out, int frames, double ratio);

 private:
  static constexpr int kHistoryFrames = 80;  // > the widest kernel half-span
  static constexpr int kCapacityFrames = 2048;

  void dropConsumedInput();

  int channels_ = 0;
  std::vector<float> buffer_;  // kCapacityFrames * channels_
  int count_ = 0;              // frames in buffer_
  double pos_ = 0.0;           // read position in buffer_, in frames
};

}  // namespace vtts
