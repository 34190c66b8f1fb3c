#include "harmonic_novelty.hpp"

#include "onset_curve_math.hpp"

#include <dsp/transforms/FFT.h>

#include <algorithm>
#include <cmath>

namespace vtbd {

namespace {

// How far the strong changes must stand above the typical frame-to-frame
// difference for the curve to show harmony moving at all.
constexpr double kChangeContrast = 1.3;

}  // namespace

HarmonySpectra::HarmonySpectra(const float *audio, size_t length, double rate) {
  // ~0.19 s windows at 2.7 kHz: 5 Hz bins tell bass notes apart.
  const int window = rate > 4000 ? 1024 : 512;
  const int hop = window / 4;
  framesPerSecond_ = rate / hop;
  if (!audio || length < static_cast<size_t>(window) * 4) return;

  const int firstBin = std::max(1, static_cast<int>(30.0 * window / rate));
  const int lastBin = std::min(window / 2, static_cast<int>(550.0 * window / rate));
  bins_ = static_cast<size_t>(lastBin - firstBin);
  frames_ = (length - window) / hop + 1;
  running_.assign((frames_ + 1) * bins_, 0.0);
  FFTReal fft(window);
  std::vector<double> in(window), re(window), im(window), hann(window), s(bins_);
  for (int i = 0; i < window; ++i) hann[i] = 0.5 - 0.5 * std::cos(2 * M_PI * i / window);

  // Log spectra, each scaled to unit sum so that loudness changes (a drum
  // hit) weigh less than a change of notes.
  for (size_t f = 0; f < frames_; ++f) {
    const size_t start = f * static_cast<size_t>(hop);
    for (int i = 0; i < window; ++i) in[i] = audio[start + i] * hann[i];
    fft.forward(in.data(), re.data(), im.data());
    double sum = 0;
    for (size_t b = 0; b < bins_; ++b) {
      const size_t k = static_cast<size_t>(firstBin) + b;
      s[b] = std::log1p(1000.0 * std::sqrt(re[k] * re[k] + im[k] * im[k]));
      sum += s[b];
    }
    const double scale = sum > 0 ? 1.0 / sum : 0.0;
    const double *before = &running_[f * bins_];
    double *after = &running_[(f + 1) * bins_];
    for (size_t b = 0; b < bins_; ++b) after[b] = before[b] + s[b] * scale;
  }
}

std::vector<double> HarmonySpectra::novelty(int context) const {
  std::vector<double> values(frames_, 0.0);
  const size_t side = static_cast<size_t>(std::max(1, context));
  for (size_t t = side; t + side <= frames_; ++t) {
    const double *from = &running_[(t - side) * bins_];
    const double *mid = &running_[t * bins_];
    const double *to = &running_[(t + side) * bins_];
    double distance = 0;
    for (size_t b = 0; b < bins_; ++b) distance += std::fabs((to[b] - mid[b]) - (mid[b] - from[b]));
    values[t] = distance / static_cast<double>(side);
  }
  // Without changes of harmony (clicks, drums alone) the distance only
  // follows the drums' own spectra and hardly varies; its peaks are chance.
  if (!(percentile(values, 0.95) > kChangeContrast * percentile(values, 0.5))) return {};
  return emphasiseOnsets(values, framesPerSecond_);
}

}  // namespace vtbd
