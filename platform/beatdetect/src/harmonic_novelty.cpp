#include "harmonic_novelty.hpp"

#include "onset_curve_math.hpp"

#include <dsp/transforms/FFT.h>

#include <algorithm>
#include <cmath>

namespace vtbd {

NoveltyCurve harmonicNovelty(const float *audio, size_t length, double rate) {
  NoveltyCurve out;
  // ~0.19 s windows at 2.7 kHz: 5 Hz bins tell bass notes apart.
  const int window = rate > 4000 ? 1024 : 512;
  const int hop = window / 4;
  out.framesPerSecond = rate / hop;
  if (!audio || length < static_cast<size_t>(window) * 4) return out;

  const int firstBin = std::max(1, static_cast<int>(30.0 * window / rate));
  const int lastBin = std::min(window / 2, static_cast<int>(550.0 * window / rate));
  const int bins = lastBin - firstBin;
  FFTReal fft(window);
  std::vector<double> in(window), re(window), im(window), hann(window);
  for (int i = 0; i < window; ++i) hann[i] = 0.5 - 0.5 * std::cos(2 * M_PI * i / window);

  // Log spectra, each scaled to unit sum so that loudness changes (a drum
  // hit) weigh less than a change of notes.
  std::vector<std::vector<double>> spectra;
  for (size_t start = 0; start + window <= length; start += hop) {
    for (int i = 0; i < window; ++i) in[i] = audio[start + i] * hann[i];
    fft.forward(in.data(), re.data(), im.data());
    std::vector<double> s(bins);
    double sum = 0;
    for (int b = 0; b < bins; ++b) {
      const int k = firstBin + b;
      s[b] = std::log1p(1000.0 * std::sqrt(re[k] * re[k] + im[k] * im[k]));
      sum += s[b];
    }
    if (sum > 0) {
      for (double &v : s) v /= sum;
    }
    spectra.push_back(std::move(s));
  }

  // Difference between the mean spectrum just before and just after each
  // frame: high where the notes change and stay changed.
  constexpr int kSide = 4;
  out.values.assign(spectra.size(), 0.0);
  for (size_t t = kSide; t + kSide <= spectra.size(); ++t) {
    double distance = 0;
    for (int b = 0; b < bins; ++b) {
      double before = 0, after = 0;
      for (int j = 1; j <= kSide; ++j) before += spectra[t - j][b];
      for (int j = 0; j < kSide; ++j) after += spectra[t + j][b];
      distance += std::fabs(after - before);
    }
    out.values[t] = distance / kSide;
  }
  out.values = emphasiseOnsets(out.values, out.framesPerSecond);
  return out;
}

}  // namespace vtbd
