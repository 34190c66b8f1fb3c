#include "source_ring.hpp"

#include <algorithm>
#include <cstring>

#include "sample_convert.hpp"

namespace vtts {

void SourceRing::configure(int channels) {
  ring_.assign(static_cast<std::size_t>(kCapacityFrames) * channels, 0.0f);
  bytes_.assign(static_cast<std::size_t>(kPullFrames) * channels * 2, 0);
  channels_ = channels;
  end_ = 0;
}

// Runs on the reading thread.
int SourceRing::pullUntil(int64_t upTo) {
  const unsigned int blockBytes =
      static_cast<unsigned int>(kPullFrames * channels_ * bytesPerSample_);
  while (end_ < upTo) {
    // Zeroed first: whatever the callback leaves unwritten plays as silence
    // instead of repeating the previous block.
    std::memset(bytes_.data(), 0, blockBytes);
    unsigned int delivered = blockBytes;
    const int result = pull_(bytes_.data(), blockBytes, &delivered, user_);
    if (result < 0) return result;
    // A short delivery means the source ran dry: the rest is silence, even if
    // the callback scribbled there.
    if (delivered < blockBytes) std::memset(bytes_.data() + delivered, 0, blockBytes - delivered);

    const std::size_t offset = static_cast<std::size_t>(end_ % kCapacityFrames) * channels_;
    const std::size_t samples = static_cast<std::size_t>(kPullFrames) * channels_;
    // kCapacityFrames is a multiple of kPullFrames, so a block never wraps.
    if (bytesPerSample_ == 2) {
      convertPcm16ToFloat(bytes_.data(), ring_.data() + offset, samples);
    } else {
      convertPcm8ToFloat(bytes_.data(), ring_.data() + offset, samples);
    }
    end_ += kPullFrames;
  }
  return 1;
}

void SourceRing::copy(int64_t from, int frames, float *dst) const {
  while (frames > 0) {
    int run = 0;
    const float *src = contiguous(from, frames, &run);
    std::memcpy(dst, src, static_cast<std::size_t>(run) * channels_ * sizeof(float));
    dst += static_cast<std::size_t>(run) * channels_;
    from += run;
    frames -= run;
  }
}

const float *SourceRing::contiguous(int64_t from, int frames, int *run) const {
  const int start = static_cast<int>(from % kCapacityFrames);
  *run = std::min(frames, kCapacityFrames - start);
  return ring_.data() + static_cast<std::size_t>(start) * channels_;
}

}  // namespace vtts
