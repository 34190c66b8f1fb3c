/*
 * Turns audio into the gain in dB that would bring its loudness to a fixed reference. Samples pass
 * through two recursive filters in series, and the mean power of each full 50 ms window adds one
 * count to histogram A. InitGainAnalysis comes first, then AnalyzeSamples with blocks of any size,
 * then GetTitleGain, which reads A and moves its counts into B for GetAlbumGain. Filter history
 * and a part-filled window carry over from one AnalyzeSamples call to the next.
 */
#include "analysis/gain_analysis.hpp"

#include <cmath>
#include <cstring>

#include "analysis/gain_filter_tables.hpp"

namespace {

constexpr double kPinkReference = 64.82;
constexpr double kStepsPerDb = 100.0;
constexpr double kWindowSeconds = 0.05;
// The loudest 5 % of windows are skipped: the title's level is the 95th
// percentile. Kept as a whole number of percent so that the window count is
// exact; 1.0 - 0.95 in doubles is a little over 0.05 and took one window too
// many whenever the count was a multiple of 20.
constexpr uint64_t kTopPercentSkipped = 5;

// The index also picks the row in kYule and kButter, so all three tables must keep the same order
// of rates.
int rateIndex(long sampleRate) {
  for (int i = 0; i < 9; ++i)
    if (gain_tables::kRates[i] == sampleRate) return i;
  return -1;
}

// Both filters write output[0..n) from input[0..n) and read the 10 (or 2)
// values before each array as history. The 1e-10 keeps the recursion out of
// denormals in silence, as in the reference.
void filterYule(const double *input, double *output, long n, const double *k) {
  for (; n > 0; --n, ++input, ++output) {
    // After k[0], odd coefficients weigh past outputs and are subtracted; even ones weigh past
    // inputs and are added.
    output[0] = 1e-10 + input[0] * k[0] - output[-1] * k[1] + input[-1] * k[2] - output[-2] * k[3] +
                input[-2] * k[4] - output[-3] * k[5] + input[-3] * k[6] - output[-4] * k[7] + input[-4] * k[8] -
                output[-5] * k[9] + input[-5] * k[10] - output[-6] * k[11] + input[-6] * k[12] -
                output[-7] * k[13] + input[-7] * k[14] - output[-8] * k[15] + input[-8] * k[16] -
                output[-9] * k[17] + input[-9] * k[18] - output[-10] * k[19] + input[-10] * k[20];
  }
}

void filterButter(const double *input, double *output, long n, const double *k) {
  for (; n > 0; --n, ++input, ++output)
    output[0] = input[0] * k[0] - output[-1] * k[1] + input[-1] * k[2] - output[-2] * k[3] + input[-2] * k[4];
}

double analyzeResult(const uint32_t *bins, int count) {
  uint64_t elements = 0;
  for (int i = 0; i < count; ++i) elements += bins[i];
  if (elements == 0) return CGainAnalysis::kNotEnoughSamples;
  // Rounds up in whole numbers: 40 windows give (200 + 99) / 100 = 2, so the walk down from the
  // loudest bin stops at the second loudest window. If that is bin 7000 (70 dB), the gain is 64.82
  // - 70 = -5.18 dB.
  int64_t upper = static_cast<int64_t>((elements * kTopPercentSkipped + 99) / 100);
  int i = count;
  while (i-- > 0) {
    if ((upper -= bins[i]) <= 0) break;
  }
  return kPinkReference - static_cast<double>(i) / kStepsPerDb;
}

}  // namespace

bool CGainAnalysis::rateSupported(long sampleRate) { return rateIndex(sampleRate) >= 0; }

// Zeroing the history alone is enough: with totsamp at 0, later entries are written before the
// filters read them.
void CGainAnalysis::clearFilterState() {
  for (int i = 0; i < kMaxOrder; ++i)
    linprebuf[i] = lstepbuf[i] = loutbuf[i] = rinprebuf[i] = rstepbuf[i] = routbuf[i] = 0.0;
  totsamp = 0;
  lsum = rsum = 0.0;
}

// An unsupported rate returns 0 and leaves the state as it was. B is kept, so an album may mix
// sample rates.
int CGainAnalysis::ResetSampleFrequency(long sampleRate) {
  const int index = rateIndex(sampleRate);
  if (index < 0) return 0;
  clearFilterState();
  freqindex = index;
  // 44100 Hz gives 2205 samples per window.
  sampleWindow = static_cast<long>(std::ceil(static_cast<double>(sampleRate) * kWindowSeconds));
  std::memset(A, 0, sizeof A);
  return 1;
}

int CGainAnalysis::InitGainAnalysis(long sampleRate) {
  if (ResetSampleFrequency(sampleRate) != 1) return 0;
  std::memset(B, 0, sizeof B);
  return 1;
}

int CGainAnalysis::AnalyzeSamples(const double *left, const double *right, size_t samples, int channels) {
  if (samples == 0) return 1;
  switch (channels) {
    case 1:
      // Mono counts twice in the power sum; the factor 0.5 below evens that out.
      right = left;
      break;
    case 2:
      break;
    default:
      return 0;
  }
  double *const linpre = linprebuf + kMaxOrder;
  double *const rinpre = rinprebuf + kMaxOrder;
  double *const lstep = lstepbuf + kMaxOrder;
  double *const rstep = rstepbuf + kMaxOrder;
  double *const lout = loutbuf + kMaxOrder;
  double *const rout = routbuf + kMaxOrder;
  const long numSamples = static_cast<long>(samples);

  // The first samples of the call are filtered behind the carried history.
  const long head = numSamples < kMaxOrder ? numSamples : kMaxOrder;
  std::memcpy(linpre, left, static_cast<size_t>(head) * sizeof(double));
  std::memcpy(rinpre, right, static_cast<size_t>(head) * sizeof(double));

  long batch = numSamples;
  long position = 0;
  while (batch > 0) {
    // Never runs past the end of the window, which may have been begun by an earlier call.
    long count = batch > sampleWindow - totsamp ? sampleWindow - totsamp : batch;
    const double *curleft;
    const double *curright;
    // The filters look back before their input pointer. The first kMaxOrder samples are therefore
    // read from the copy behind the carried history; later ones have enough predecessors in the
    // caller's array.
    if (position < kMaxOrder) {
      curleft = linpre + position;
      curright = rinpre + position;
      if (count > kMaxOrder - position) count = kMaxOrder - position;
    } else {
      curleft = left + position;
      curright = right + position;
    }
    const double *yule = gain_tables::kYule[freqindex];
    const double *butter = gain_tables::kButter[freqindex];
    filterYule(curleft, lstep + totsamp, count, yule);
    filterYule(curright, rstep + totsamp, count, yule);
    filterButter(lstep + totsamp, lout + totsamp, count, butter);
    filterButter(rstep + totsamp, rout + totsamp, count, butter);
    for (long i = 0; i < count; ++i) {
      lsum += lout[totsamp + i] * lout[totsamp + i];
      rsum += rout[totsamp + i] * rout[totsamp + i];
    }
    batch -= count;
    position += count;
    totsamp += count;
    if (totsamp == sampleWindow) {
      // Level in hundredths of a dB: a mean square of 1e6 gives bin 6000. The 1e-37 keeps the
      // logarithm finite in digital silence, which then lands in bin 0.
      const double level = kStepsPerDb * 10.0 * std::log10((lsum + rsum) / static_cast<double>(totsamp) * 0.5 + 1e-37);
      int bin = static_cast<int>(level);
      if (bin < 0) bin = 0;
      if (bin >= kBins) bin = kBins - 1;
      ++A[bin];
      lsum = rsum = 0.0;
      // The last outputs move to the front as history, so the filters run on across the window
      // border without a break.
      std::memmove(loutbuf, loutbuf + totsamp, kMaxOrder * sizeof(double));
      std::memmove(routbuf, routbuf + totsamp, kMaxOrder * sizeof(double));
      std::memmove(lstepbuf, lstepbuf + totsamp, kMaxOrder * sizeof(double));
      std::memmove(rstepbuf, rstepbuf + totsamp, kMaxOrder * sizeof(double));
      totsamp = 0;
    }
    if (totsamp > sampleWindow) return 0;
  }

  // The last input samples become the next call's history.
  if (numSamples < kMaxOrder) {
    // A short call replaces only part of the history: with an order of 10 and 4 samples, the
    // newest 6 old values move down and the 4 new ones follow.
    std::memmove(linprebuf, linprebuf + numSamples, static_cast<size_t>(kMaxOrder - numSamples) * sizeof(double));
    std::memmove(rinprebuf, rinprebuf + numSamples, static_cast<size_t>(kMaxOrder - numSamples) * sizeof(double));
    std::memcpy(linprebuf + kMaxOrder - numSamples, left, static_cast<size_t>(numSamples) * sizeof(double));
    std::memcpy(rinprebuf + kMaxOrder - numSamples, right, static_cast<size_t>(numSamples) * sizeof(double));
  } else {
    std::memcpy(linprebuf, left + numSamples - kMaxOrder, kMaxOrder * sizeof(double));
    std::memcpy(rinprebuf, right + numSamples - kMaxOrder, kMaxOrder * sizeof(double));
  }
  return 1;
}

double CGainAnalysis::GetTitleGain() {
  const double gain = analyzeResult(A, kBins);
  for (int i = 0; i < kBins; ++i) {
    // Only titles closed by this call reach the album result. A window still part-filled is
    // dropped by clearFilterState and counts for neither.
    B[i] += A[i];
    A[i] = 0;
  }
  clearFilterState();
  return gain;
}

double CGainAnalysis::GetAlbumGain() { return analyzeResult(B, kBins); }
