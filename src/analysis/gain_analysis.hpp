// The ReplayGain 1.0 loudness analysis in its published reference form:
// equal-loudness filter, mean square over 50 ms windows, a histogram in
// 0.01 dB steps, the 95th percentile against the 64.82 dB reference. The
// five operations keep the reference's names; the state lives in an object
// instead of globals, so that two analyses on two Java threads never share
// filter state.
//
// Threads: whichever thread owns the object; no locks.
#pragma once

#include <cstddef>
#include <cstdint>

class CGainAnalysis {
 public:
  static constexpr double kNotEnoughSamples = -24601.0;

  // Selects the rate's filters and window, clears all state including the
  // album histogram. 1, or 0 for a rate outside the nine.
  int InitGainAnalysis(long sampleRate);
  // The same without touching the album histogram.
  int ResetSampleFrequency(long sampleRate);
  // Samples as 64-bit floats at 16-bit scale; one channel uses `left` for
  // both. 1, or 0 for a channel count other than 1 or 2.
  int AnalyzeSamples(const double *left, const double *right, size_t samples, int channels);
  // The gain of everything analysed since the last call (-24601 for less than
  // one window); adds it to the album and starts a new title.
  double GetTitleGain();
  double GetAlbumGain();

  static bool rateSupported(long sampleRate);

 private:
  static constexpr int kMaxOrder = 10;
  static constexpr int kMaxWindow = 2400;  // 50 ms at 48 kHz
  static constexpr int kBins = 12000;      // 120 dB in 0.01 dB steps

  void clearFilterState();

  double linprebuf[2 * kMaxOrder] = {};
  double rinprebuf[2 * kMaxOrder] = {};
  double lstepbuf[kMaxWindow + kMaxOrder] = {};
  double rstepbuf[kMaxWindow + kMaxOrder] = {};
  double loutbuf[kMaxWindow + kMaxOrder] = {};
  double routbuf[kMaxWindow + kMaxOrder] = {};
  long sampleWindow = 0;
  long totsamp = 0;
  double lsum = 0.0, rsum = 0.0;
  int freqindex = 0;
  uint32_t A[kBins] = {};  // title
  uint32_t B[kBins] = {};  // album
};
