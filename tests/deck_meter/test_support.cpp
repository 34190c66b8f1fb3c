/*
 * Generates click tracks and spectra for the meter tests and keeps the engine's log lines in
 * memory. Both log functions format through record, which appends to one shared list under a
 * mutex, and takeDebugLines empties that list. Lines left by an earlier test stay until someone
 * takes them, so a test that checks the log should drain it first.
 */
#include "test_support.hpp"

#include <atomic>
#include <cmath>
#include <complex>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "engine/audio_log.hpp"

namespace {

std::mutex g_debugMutex;
std::vector<std::string> g_debugLines;

void record(const char *format, va_list args) {
  // Longer messages are cut to 511 characters. Formatting happens before the lock is taken, which
  // keeps the locked section short.
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  std::lock_guard<std::mutex> lock(g_debugMutex);
  g_debugLines.emplace_back(text);
}

}  // namespace

// The engine's log of the audio threads, replaced so that the tests read
// what was logged.
void audioLogMsg(const char *format, ...) {
  va_list args;
  va_start(args, format);
  record(format, args);
  va_end(args);
}

void audioLogOnce(std::atomic<bool> &reported, const char *format, ...) {
  // The exchange is atomic, so of several threads arriving together just one logs. Taking the
  // lines does not rearm the flag.
  if (reported.exchange(true)) return;
  va_list args;
  va_start(args, format);
  record(format, args);
  va_end(args);
}

namespace testsupport {

std::vector<std::string> takeDebugLines() {
  std::lock_guard<std::mutex> lock(g_debugMutex);
  std::vector<std::string> lines;
  lines.swap(g_debugLines);
  return lines;
}

std::vector<float> clickTrack(int sampleRate, double bpm, double seconds, float amplitude) {
  const auto frames = static_cast<size_t>(seconds * sampleRate);
  std::vector<float> out(frames * 2, 0.0f);
  // Kept fractional, with each beat rounded on its own, so that rounding errors do not add up: 130
  // bpm at 44100 Hz is 20353.85 frames.
  const double period = 60.0 * sampleRate / bpm;
  // Six time constants: the burst has decayed to about 0.25 % when it is cut off.
  const auto burst = static_cast<size_t>(0.12 * sampleRate);
  for (double start = 0.0; start < static_cast<double>(frames); start += period) {
    const auto first = static_cast<size_t>(std::llround(start));
    for (size_t i = 0; i < burst && first + i < frames; ++i) {
      const double t = static_cast<double>(i) / sampleRate;
      const auto v = static_cast<float>(amplitude * std::exp(-t / 0.02) * std::sin(2.0 * M_PI * 1000.0 * t));
      out[2 * (first + i)] = v;
      out[2 * (first + i) + 1] = v;
    }
  }
  return out;
}

std::vector<float> triangleSpectrum(const std::vector<float> &signal) {
  const size_t n = signal.size();
  std::vector<std::complex<double>> a(n);
  for (size_t i = 0; i < n; ++i) {
    const double w = 1.0 - std::fabs((2.0 * static_cast<double>(i) - static_cast<double>(n - 1)) / static_cast<double>(n - 1));
    a[i] = signal[i] * w;
  }
  // Index 1 of 8 trades places with 4; the i < j test swaps each pair once, as a second swap would
  // undo it.
  for (size_t i = 1, j = 0; i < n; ++i) {  // bit-reversal permutation
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  // Each pass joins pairs of transforms of len / 2 points into one of len, in place.
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2.0 * M_PI / static_cast<double>(len));
    for (size_t start = 0; start < n; start += len) {
      std::complex<double> w = 1.0;
      for (size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = a[start + k];
        const std::complex<double> v = a[start + k + len / 2] * w;
        a[start + k] = u + v;
        a[start + k + len / 2] = u - v;
        w *= step;
      }
    }
  }
  // A triangle window keeps half of a sine's amplitude: 2/n x 2 brings a
  // full-scale sine's bin back to about 1, halved again to about 0.5.
  std::vector<float> magnitudes(n / 2);
  for (size_t i = 0; i < n / 2; ++i) magnitudes[i] = static_cast<float>(std::abs(a[i]) * 2.0 / static_cast<double>(n));
  return magnitudes;
}

}  // namespace testsupport
