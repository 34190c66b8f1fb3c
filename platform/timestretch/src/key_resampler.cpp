#include "key_resampler.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace vtts {

namespace {

// Kernel half-width in input frames at full bandwidth; it widens by 1 / cut-off
// when the key goes up.
constexpr int kHalfWidth = 16;
constexpr int kTableStepsPerFrame = 512;
constexpr int kTableSize = kHalfWidth * kTableStepsPerFrame + 2;
// Pass band edge as a fraction of the (output) Nyquist frequency: the rest is
// the kernel's transition band.
constexpr double kBandwidth = 0.95;

double besselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 40; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

// sinc(y) * kaiser(y / kHalfWidth) for y in 0..kHalfWidth, in table steps.
const std::array<float, kTableSize> &kernelTable() {
  static const std::array<float, kTableSize> table = [] {
    std::array<float, kTableSize> t{};
    const double beta = 8.6;  // ~ -90 dB side lobes
    const double norm = besselI0(beta);
    for (int i = 0; i < kTableSize; ++i) {
      const double y = static_cast<double>(i) / kTableStepsPerFrame;
      if (y >= kHalfWidth) {
        t[i] = 0.0f;
        continue;
      }
      const double r = y / kHalfWidth;
      const double window = besselI0(beta * std::sqrt(1.0 - r * r)) / norm;
      const double sinc = y == 0.0 ? 1.0 : std::sin(M_PI * y) / (M_PI * y);
      t[i] = static_cast<float>(sinc * window);
    }
    return t;
  }();
  return table;
}

}  // namespace

void KeyResampler::configure(int channels) {
  (void)kernelTable();  // built once, off the audio path
  channels_ = channels;
  buffer_.assign(static_cast<std::size_t>(kCapacityFrames) * channels, 0.0f);
  reset();
}

void KeyResampler::reset() {
  // Silence before the first frame, so the kernel has a past to look at.
  std::fill(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(kHistoryFrames) * channels_,
            0.0f);
  count_ = kHistoryFrames;
  pos_ = kHistoryFrames;
}

int KeyResampler::framesNeeded(int frames, double ratio) const {
  const double cutoff = ratio > 1.0 ? kBandwidth / ratio : kBandwidth;
  const int span = static_cast<int>(std::ceil(kHalfWidth / cutoff));
  const double last = pos_ + (frames - 1) * ratio;
  return static_cast<int>(std::floor(last)) + span + 1;
}

// The furthest a process() call reads past its read position: the largest
// block at the highest ratio, plus the widest kernel's half-span.
constexpr int kMaxReachFrames =
    static_cast<int>((KeyResampler::kMaxBlockFrames - 1) * KeyResampler::kMaxRatio) +
    static_cast<int>(kHalfWidth * KeyResampler::kMaxRatio / kBandwidth) + 3;

// Consumed input is dropped only once the read position comes near the end
// of the buffer, not after every block: moving what is still buffered to
// the front every 128 frames copied about ten times as many frames as the
// stretcher made. Positions are kept relative to the buffer's start, so the
// output is the same either way.
void KeyResampler::dropConsumedInput() {
  const int drop = static_cast<int>(std::floor(pos_)) - kHistoryFrames;
  if (drop <= 0 || static_cast<int>(std::floor(pos_)) + kMaxReachFrames <= kCapacityFrames) return;
  std::memmove(buffer_.data(), buffer_.data() + static_cast<std::size_t>(drop) * channels_,
               static_cast<std::size_t>(count_ - drop) * channels_ * sizeof(float));
  count_ -= drop;
  pos_ -= drop;
}

// Runs on the reading thread.
void KeyResampler::process(float *out, int frames, double ratio) {
  const int ch = channels_;
  const float *in = buffer_.data();

  if (ratio == 1.0 && pos_ == std::floor(pos_)) {
    // Whole-frame positions at the original key: the kernel would return the
    // input frames unchanged, so copy them.
    const int first = static_cast<int>(pos_);
    std::memcpy(out, in + static_cast<std::size_t>(first) * ch,
                static_cast<std::size_t>(frames) * ch * sizeof(float));
    pos_ += frames;
    dropConsumedInput();
    return;
  }

  const auto &table = kernelTable();
  const double cutoff = ratio > 1.0 ? kBandwidth / ratio : kBandwidth;
  const int span = static_cast<int>(std::ceil(kHalfWidth / cutoff));
  const double stepScale = cutoff * kTableStepsPerFrame;
  const double tableEnd = static_cast<double>(kHalfWidth) * kTableStepsPerFrame;

  for (int n = 0; n < frames; ++n) {
    const int centre = static_cast<int>(std::floor(pos_));
    const double frac = pos_ - centre;
    float *o = out + static_cast<std::size_t>(n) * ch;
    for (int c = 0; c < ch; ++c) o[c] = 0.0f;
    double weightSum = 0.0;
    for (int j = centre - span + 1; j <= centre + span; ++j) {
      const double y = std::fabs((j - centre) - frac) * stepScale;
      if (y >= tableEnd) continue;
      const int idx = static_cast<int>(y);
      const float f = static_cast<float>(y - idx);
      const float w = table[idx] + f * (table[idx + 1] - table[idx]);
      weightSum += w;
      const float *s = in + static_cast<std::size_t>(j) * ch;
      for (int c = 0; c < ch; ++c) o[c] += w * s[c];
    }
    // Normalising by the actual weight sum keeps the gain at exactly 1 for
    // every fractional position (a plain sum ripples by a fraction of a dB).
    const float g = weightSum > 0.0 ? static_cast<float>(1.0 / weightSum) : 0.0f;
    for (int c = 0; c < ch; ++c) o[c] *= g;
    pos_ += ratio;
  }
  dropConsumedInput();
}

}  // namespace vtts
