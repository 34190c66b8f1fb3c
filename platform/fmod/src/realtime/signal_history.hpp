// The most recent frames of a signal, for spectra and wave data. Written by
// the mixer after each block, read by control calls; both under the
// system's graph lock, so a reader copies a consistent window.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace soundlib {

class SignalHistory {
 public:
  // Longest window a spectrum asks for: 8192 values need 16384 samples.
  static constexpr size_t kFrames = 16384;

  // Control thread: makes room for `channels` channels (allocates when needed).
  void prepare(int channels) {
    if (channels > capacityChannels_) {
      data_.assign(kFrames * static_cast<size_t>(channels), 0.0f);
      capacityChannels_ = channels;
    }
    clear(channels);
  }
  void clear(int channels) {
    channels_ = channels <= capacityChannels_ ? channels : capacityChannels_;
    written_ = 0;
  }
  int channels() const { return channels_; }

  // Mixer: appends `frames` frames of `channels` interleaved channels.
  void append(const float *frames, size_t count, int channels) {
    if (channels != channels_) {
      if (channels > capacityChannels_) return;  // never allocate here
      channels_ = channels;
      written_ = 0;
    }
    // At most two runs of whole frames: up to the end of the window, then
    // from its start.
    const size_t ch = static_cast<size_t>(channels);
    for (size_t done = 0; done < count;) {
      const size_t at = static_cast<size_t>((written_ + done) % kFrames);
      const size_t run = std::min(count - done, kFrames - at);
      std::memcpy(&data_[at * ch], frames + done * ch, run * ch * sizeof(float));
      done += run;
    }
    written_ += count;
  }

  // Copies the newest `count` samples of channel `channel` (oldest first);
  // frames not yet played read as 0. Answers false for a channel it lacks.
  bool copyLatest(float *out, size_t count, int channel) const {
    if (channel < 0 || channel >= channels_ || count > kFrames) return false;
    const size_t ch = static_cast<size_t>(channels_);
    for (size_t i = 0; i < count; ++i) {
      // frame number of out[i] counted from the start: written_ - count + i
      if (written_ + i < count) {
        out[i] = 0.0f;
        continue;
      }
      uint64_t frame = written_ - count + i;
      out[i] = data_[(frame % kFrames) * ch + static_cast<size_t>(channel)];
    }
    return true;
  }

 private:
  std::vector<float> data_;
  int capacityChannels_ = 0;
  int channels_ = 0;
  uint64_t written_ = 0;
};

}  // namespace soundlib
