#include "deck/tempo/bpm_detect.hpp"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr int kMinRate = 4000;
constexpr int kFramesPerSecond = 200;     // onset envelope, roughly (the hop is a whole number of samples)
constexpr double kLowSplitHz = 150.0;     // kick and bass below, chords and voices above
constexpr double kHighSplitHz = 2500.0;   // hats, rides and clicks above
// Power followers per band: the low band is slow enough to smooth the
// ripple of a bass note, the high one quick enough for a hat.
constexpr double kBandSeconds[] = {0.015, 0.008, 0.004};
// A rise counts in decibels above a floor a tenth of the band's long mean
// power (and above -60 dBFS): the rise of a quiet hat out of silence weighs
// no more than a kick over the bass.
constexpr double kFloorOfMean = 0.1;
constexpr double kAbsoluteFloor = 1e-6;
// Rises below half a decibel are the ripple of a held tone's power, not onsets.
constexpr double kRiseDeadband = 0.1;
constexpr double kLongSeconds = 3.0;
constexpr double kMeanSeconds = 3.0;      // running onset mean, taken off before correlating
constexpr double kForgetSeconds = 6.0;    // the correlation's memory
constexpr double kFirstEstimateSeconds = 4.0;
constexpr double kEstimateSeconds = 0.25;
constexpr int kCombTerms = 4;
// Tempos near the middle of the range are the likelier reading of an
// ambiguous pattern; the weight falls by an eighth an octave away.
constexpr double kPreferredBpm = 120.0;
constexpr double kPreferenceOctaves = 2.0;
// A period whose half scores this share of its own score is a bar of two
// beats: the beat is the half.
constexpr double kHalfPeriodShare = 0.85;
constexpr double kKeepOctaveShare = 0.8;
// Below this share of the envelope's power at the beat period, the envelope
// has no beat worth reporting.
constexpr double kMinPeriodicity = 0.18;
constexpr double kAntiDenormal = 1e-18;
// Mean square of a band's centred rise (natural-log units per frame) that
// counts as a band without onsets.
constexpr double kQuietBand = 1e-4;

// Second-order Butterworth sections (the audio cookbook's forms).
void lowPass(double &b0, double &b1, double &b2, double &a1, double &a2, double hz, int rate) {
  const double w = 2.0 * M_PI * hz / rate, alpha = std::sin(w) / std::sqrt(2.0), c = std::cos(w), a0 = 1.0 + alpha;
  b0 = (1.0 - c) / 2.0 / a0, b1 = (1.0 - c) / a0, b2 = b0, a1 = -2.0 * c / a0, a2 = (1.0 - alpha) / a0;
}

void highPass(double &b0, double &b1, double &b2, double &a1, double &a2, double hz, int rate) {
  const double w = 2.0 * M_PI * hz / rate, alpha = std::sin(w) / std::sqrt(2.0), c = std::cos(w), a0 = 1.0 + alpha;
  b0 = (1.0 + c) / 2.0 / a0, b1 = -(1.0 + c) / a0, b2 = b0, a1 = -2.0 * c / a0, a2 = (1.0 - alpha) / a0;
}

}  // namespace

BPMDetect::BPMDetect(int numChannels, int aSampleRate) { init(numChannels, aSampleRate); }

BPMDetect::~BPMDetect() = default;

void BPMDetect::init(int numChannels, int aSampleRate) {
  channels = numChannels;
  sampleRate = aSampleRate;
  if (numChannels <= 0 || aSampleRate < kMinRate) return;  // unusable: no live tempo for this song

  // The high split stays below the Nyquist frequency of low song rates.
  const double highSplit = std::min(kHighSplitHz, 0.35 * aSampleRate);
  Band &low = bands[0], &mid = bands[1], &high = bands[2];
  lowPass(low.first.b0, low.first.b1, low.first.b2, low.first.a1, low.first.a2, kLowSplitHz, aSampleRate);
  highPass(mid.first.b0, mid.first.b1, mid.first.b2, mid.first.a1, mid.first.a2, kLowSplitHz, aSampleRate);
  lowPass(mid.second.b0, mid.second.b1, mid.second.b2, mid.second.a1, mid.second.a2, highSplit, aSampleRate);
  mid.twoStages = true;
  highPass(high.first.b0, high.first.b1, high.first.b2, high.first.a1, high.first.a2, highSplit, aSampleRate);
  for (int b = 0; b < kBands; ++b) bands[b].smoothing = std::exp(-1.0 / (kBandSeconds[b] * aSampleRate));

  hop = std::max(1, aSampleRate / kFramesPerSecond);
  hopLeft = hop;
  frameRate = static_cast<double>(aSampleRate) / hop;
  meanRate = 1.0 / (kMeanSeconds * frameRate);
  longRate = 1.0 / (kLongSeconds * frameRate);
  forget = std::exp(-1.0 / (kForgetSeconds * frameRate));
  minPeriod = static_cast<int>(std::floor(60.0 * frameRate / kMaxBpm));
  maxPeriod = static_cast<int>(std::ceil(60.0 * frameRate / kMinBpm));
  // Room for every comb term of the slowest period and the refinement
  // around the last one.
  maxLag = kCombTerms * maxPeriod + 4;
  framesToEstimate = static_cast<int>(kFirstEstimateSeconds * frameRate);

  // Everything the feeding thread needs is sized here.
  const size_t lags = static_cast<size_t>(maxLag) + 1;
  for (Band &band : bands) {
    band.history.reset(new (std::nothrow) double[lags]());
    band.acf.reset(new (std::nothrow) double[lags]());
    if (!band.history || !band.acf) return;
  }
  pending.reset(new (std::nothrow) std::atomic<float>[kPendingSize]());
  if (!pending) return;
  acf.reset(new (std::nothrow) double[lags]());
}

// Feeding thread.
void BPMDetect::inputMono(const float *samples, int count) {
  if (!acf || samples == nullptr || count <= 0) return;
  for (int i = 0; i < count; ++i) {
    double x = samples[i];
    if (!(std::fabs(x) <= 4.0)) x = std::isnan(x) ? 0.0 : std::copysign(4.0, x);  // a wild sample must not poison the filters
    x += kAntiDenormal;
    for (Band &band : bands) {
      double y = band.first.run(x);
      if (band.twoStages) y = band.second.run(y);
      band.power = band.smoothing * band.power + (1.0 - band.smoothing) * y * y;
    }
    if (--hopLeft == 0) {
      hopLeft = hop;
      endFrame();
    }
  }
}

// Stream thread.
void BPMDetect::pushMono(const float *samples, int count) {
  if (!acf || samples == nullptr || count <= 0) return;
  const uint64_t written = pendingWritten.load(std::memory_order_relaxed);
  for (int i = 0; i < count; ++i)
    pending[(written + static_cast<uint64_t>(i)) & (kPendingSize - 1)].store(samples[i], std::memory_order_relaxed);
  pendingWritten.store(written + static_cast<uint64_t>(count), std::memory_order_release);
}

// Control thread.
float BPMDetect::getBpm() {
  if (acf) {
    const uint64_t written = pendingWritten.load(std::memory_order_acquire);
    // A second of the ring stays untouched: the stream thread may be
    // writing there while this reads.
    const uint64_t keep = kPendingSize - static_cast<uint64_t>(sampleRate);
    uint64_t from = std::max(pendingRead, written > keep ? written - keep : 0);
    float block[kFeedBlock];
    while (from < written) {
      const int n = static_cast<int>(std::min<uint64_t>(kFeedBlock, written - from));
      for (int i = 0; i < n; ++i) block[i] = pending[(from + static_cast<uint64_t>(i)) & (kPendingSize - 1)].load(std::memory_order_relaxed);
      inputMono(block, n);
      from += static_cast<uint64_t>(n);
    }
    pendingRead = written;
  }
  return bpm.load(std::memory_order_relaxed);
}

// One envelope frame: each band's decibel rise, centred, into its running
// correlation.
void BPMDetect::endFrame() {
  const int size = maxLag + 1;
  for (Band &band : bands) {
    band.longPower += (band.power - band.longPower) * longRate;
    const double level = std::log(band.power + kFloorOfMean * band.longPower + kAbsoluteFloor);
    const double rise = frames > 0 ? std::max(0.0, level - band.lastLevel - kRiseDeadband) : 0.0;
    band.lastLevel = level;
    band.meanOnset += (rise - band.meanOnset) * meanRate;
    const double centred = rise - band.meanOnset;
    band.history[historyAt] = centred;
    int from = historyAt;
    double *r = band.acf.get();
    for (int lag = 0; lag <= maxLag; ++lag) {
      r[lag] = forget * r[lag] + (1.0 - forget) * centred * band.history[from];
      if (--from < 0) from = size - 1;
    }
  }
  if (++historyAt == size) historyAt = 0;
  ++frames;

  if (--framesToEstimate <= 0) {
    framesToEstimate = std::max(1, static_cast<int>(kEstimateSeconds * frameRate));
    if (frames > maxLag) estimate();
  }
}

double BPMDetect::acfAt(double lag) const {
  if (lag < 0 || lag >= maxLag) return 0.0;
  const int below = static_cast<int>(lag);
  const double part = lag - below;
  return acf[below] * (1.0 - part) + acf[below + 1] * part;
}

double BPMDetect::comb(double period) const {
  double sum = 0;
  for (int k = 1; k <= kCombTerms; ++k) {
    // The best lag within a frame: a sharp peak between two lags is not
    // undervalued against one that falls on a lag.
    const double at = k * period;
    sum += std::max({acfAt(at - 1.0), acfAt(at - 0.5), acfAt(at), acfAt(at + 0.5), acfAt(at + 1.0)});
  }
  return sum;
}

void BPMDetect::estimate() {
  for (int lag = 0; lag <= maxLag; ++lag) acf[lag] = 0.0;
  for (const Band &band : bands) {
    // A band with next to no rises (silence, a held sound, steady noise
    // far below the floor) adds next to nothing.
    const double scale = 1.0 / (band.acf[0] + kQuietBand);
    for (int lag = 0; lag <= maxLag; ++lag) acf[lag] += band.acf[lag] * scale;
  }
  if (!(acf[0] > 0.05)) return;  // no onsets at all: silence or a held sound
  const double fastest = 60.0 * frameRate / kMaxBpm, slowest = 60.0 * frameRate / kMinBpm;
  double best = 0, bestScore = 0;
  // A twentieth of a frame between candidates: finer than the correlation
  // peaks are wide, so none is stepped over.
  for (double period = fastest; period <= slowest; period += 0.05) {
    const double tempo = 60.0 * frameRate / period;
    const double octaves = std::log2(tempo / kPreferredBpm) / kPreferenceOctaves;
    const double score = comb(period) * std::exp(-0.5 * octaves * octaves);
    if (score > bestScore) bestScore = score, best = period;
  }
  if (best <= 0) return;
  best = refine(best);
  // A period that is two beats of a faster tempo in the range: the beat is
  // the half (the comb of a slower reading also covers every second beat).
  while (best / 2 >= fastest && comb(best / 2) >= kHalfPeriodShare * comb(best)) best = refine(best / 2);
  // Music that sits between two readings an octave apart (half-time drums
  // over a fast bass) keeps the one it had while that one stays nearly as
  // good, rather than flipping to and fro.
  if (lastPeriod > 0) {
    for (double ratio : {0.5, 2.0}) {
      const double other = best * ratio;
      if (std::fabs(other - lastPeriod) < 0.03 * lastPeriod && other >= fastest && other <= slowest &&
          comb(other) >= kKeepOctaveShare * comb(best))
        best = refine(other);
    }
  }
  if (comb(best) < kMinPeriodicity * kCombTerms * acf[0]) return;
  lastPeriod = best;
  bpm.store(static_cast<float>(60.0 * frameRate / best), std::memory_order_relaxed);
}

// The correlation peaks near every multiple of the period within reach,
// each placed by a parabola through its highest lag and their neighbours; a
// least-squares line through the origin gives the period. Far multiples
// weigh most: their peaks are as sharp and k times further apart.
double BPMDetect::refine(double period) const {
  double kk = 0, kp = 0;
  for (int k = 1; k * period + 3 < maxLag; ++k) {
    const int centre = static_cast<int>(std::lround(k * period));
    int top = centre;
    for (int lag = centre - 2; lag <= centre + 2; ++lag)
      if (lag > 0 && lag < maxLag && acf[lag] > acf[top]) top = lag;
    if (top <= 0 || top >= maxLag) continue;
    const double before = acf[top - 1], at = acf[top], after = acf[top + 1];
    if (!(at >= before && at >= after)) continue;  // the edge of the window: no peak here
    const double curve = before - 2.0 * at + after;
    const double shift = curve < 0.0 ? 0.5 * (before - after) / curve : 0.0;
    if (std::fabs(shift) > 1.0) continue;
    const double place = top + shift;
    if (std::fabs(place - k * period) > 2.0) continue;
    kk += static_cast<double>(k) * k;
    kp += k * place;
  }
  return kk > 0 ? kp / kk : period;
}
