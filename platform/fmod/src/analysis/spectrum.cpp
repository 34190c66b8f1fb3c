/*
 * Turns a run of samples into bin magnitudes. computeSpectrum checks its arguments, weights the
 * samples with windowValue, runs a real-to-complex transform and divides by the sum of the window.
 * Transform plans sit in one process-wide table behind a mutex, one per size, while the sample and
 * bin buffers belong to each call, so concurrent calls share only the plans.
 */
#include "spectrum.hpp"

#include <fftw3.h>

#include <cmath>
#include <map>
#include <mutex>
#include <vector>

namespace soundlib {
namespace {

// fftw's planner is not thread-safe; plans are made once per size and then
// only executed (new-array execution is).
std::mutex planLock;

fftwf_plan planFor(int size) {
  // Kept for the life of the process (never destroyed, so still reachable).
  static auto *plans = new std::map<int, fftwf_plan>();
  std::lock_guard<std::mutex> guard(planLock);
  auto it = plans->find(size);
  if (it != plans->end()) return it->second;
  // These buffers only show the planner the layout and alignment. Callers execute the plan on
  // their own arrays, which must also come from fftwf_alloc_* so that the alignment matches.
  float *in = fftwf_alloc_real(static_cast<size_t>(size));
  fftwf_complex *out = fftwf_alloc_complex(static_cast<size_t>(size / 2 + 1));
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(size, in, out, FFTW_ESTIMATE);
  fftwf_free(in);
  fftwf_free(out);
  (*plans)[size] = plan;
  return plan;
}

double windowValue(FMOD_DSP_FFT_WINDOW window, int n, int size) {
  const double x = static_cast<double>(n) / (size - 1);
  const double tau = 2.0 * M_PI;
  switch (window) {
    case FMOD_DSP_FFT_WINDOW_TRIANGLE: return 1.0 - std::fabs(2.0 * x - 1.0);
    case FMOD_DSP_FFT_WINDOW_HAMMING: return 0.54 - 0.46 * std::cos(tau * x);
    case FMOD_DSP_FFT_WINDOW_HANNING: return 0.5 - 0.5 * std::cos(tau * x);
    case FMOD_DSP_FFT_WINDOW_BLACKMAN: return 0.42 - 0.5 * std::cos(tau * x) + 0.08 * std::cos(2 * tau * x);
    case FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS:
      return 0.35875 - 0.48829 * std::cos(tau * x) + 0.14128 * std::cos(2 * tau * x) - 0.01168 * std::cos(3 * tau * x);
    default: return 1.0;
  }
}

}  // namespace

bool validSpectrumLength(int numvalues) {
  // v & (v - 1) clears the lowest set bit, so only a power of two leaves 0: 96 & 95 is 64, and 96
  // is refused.
  return numvalues >= 64 && numvalues <= 8192 && (numvalues & (numvalues - 1)) == 0;
}

FMOD_RESULT computeSpectrum(const float *samples, int numvalues, FMOD_DSP_FFT_WINDOW window, float *out) {
  if (!validSpectrumLength(numvalues) || !samples || !out) return FMOD_ERR_INVALID_PARAM;
  if (window < FMOD_DSP_FFT_WINDOW_RECT || window > FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS) return FMOD_ERR_INVALID_PARAM;
  const int size = 2 * numvalues;
  fftwf_plan plan = planFor(size);
  float *in = fftwf_alloc_real(static_cast<size_t>(size));
  fftwf_complex *bins = fftwf_alloc_complex(static_cast<size_t>(numvalues + 1));
  if (!plan || !in || !bins) {
    fftwf_free(in);
    fftwf_free(bins);
    return FMOD_ERR_MEMORY;
  }
  double windowSum = 0.0;
  for (int n = 0; n < size; ++n) {
    const double w = windowValue(window, n, size);
    windowSum += w;
    in[n] = static_cast<float>(samples[n] * w);
  }
  fftwf_execute_dft_r2c(plan, in, bins);
  // A transform of 2N real samples yields N + 1 bins; the last, at half the sample rate, is left
  // out.
  for (int k = 0; k < numvalues; ++k) {
    const double magnitude = std::hypot(bins[k][0], bins[k][1]);
    // A sine's magnitude is split between its positive and negative frequency, hence the doubling;
    // bin 0 has no mirror. With 64 values and the rectangular window, a full-scale sine on a bin
    // gives 64, and 2 * 64 / 128 = 1.0.
    out[k] = static_cast<float>((k == 0 ? 1.0 : 2.0) * magnitude / windowSum);
  }
  fftwf_free(in);
  fftwf_free(bins);
  return FMOD_OK;
}

}  // namespace soundlib
