#include "tempo_estimate.hpp"

#include "onset_curve_math.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vtbd {

namespace {

constexpr double kScanMinBpm = 50.0;
constexpr double kScanMaxBpm = 230.0;
constexpr double kScanStepBpm = 0.05;
constexpr int kCombTeeth = 4;

double periodFor(double bpm, double fps) { return 60.0 * fps / bpm; }

// Periodicity of one tempo: the autocorrelation at one to four beats.
double combScore(const std::vector<double> &acf, double period) {
  double score = 0;
  for (int k = 1; k <= kCombTeeth; ++k) score += sampleAt(acf, k * period);
  return score;
}

// Where DJ material clusters; only a tie-breaker between octaves that fit
// the music about equally well.
double tempoPrior(double bpm) {
  const double octaves = std::log2(bpm / 125.0);
  return std::exp(-0.5 * octaves * octaves / (0.8 * 0.8));
}

}  // namespace

MetricalFit measureMetricalFit(const std::vector<double> &curve, double period) {
  MetricalFit fit;
  if (period < 2 || curve.size() < period * 4) return fit;
  constexpr int kWindowBeats = 16;
  const double windowFrames = period * kWindowBeats;
  double sumOn = 0, sumOff = 0, sumEven = 0, sumOdd = 0, sumParity = 0;
  int windows = 0;
  for (double start = 0; start + windowFrames <= curve.size(); start += windowFrames) {
    double bestOn = -1, bestPhase = 0;
    for (double phase = 0; phase < period; phase += 1.0) {
      double on = 0;
      for (int k = 0; k < kWindowBeats; ++k) on += peakNear(curve, start + phase + k * period, 1.0);
      if (on > bestOn) {
        bestOn = on;
        bestPhase = phase;
      }
    }
    double off = 0, even = 0, odd = 0;
    for (int k = 0; k < kWindowBeats; ++k) {
      const double at = start + bestPhase + k * period;
      off += peakNear(curve, at + period / 2, 1.0);
      (k % 2 ? odd : even) += peakNear(curve, at, 1.0);
    }
    sumOn += bestOn;
    sumOff += off;
    sumEven += even;
    sumOdd += odd;
    sumParity += std::fabs(even - odd);
    ++windows;
  }
  if (windows == 0 || sumOn <= 0) return fit;
  fit.offBeatRatio = sumOff / sumOn;
  fit.parity = sumParity / (sumEven + sumOdd);
  fit.strength = sumOn / (windows * kWindowBeats);
  return fit;
}

double estimateTempo(const std::vector<double> &curve, double fps) {
  const int maxLag = static_cast<int>(kCombTeeth * periodFor(kScanMinBpm, fps)) + 2;
  if (curve.size() < static_cast<size_t>(periodFor(kScanMinBpm, fps) * 4)) return 0;
  const std::vector<double> acf = autocorrelation(curve, maxLag);
  if (acf[0] <= 0) return 0;

  // Every clear periodicity is a candidate, not only the strongest: with
  // eighth notes everywhere, a beat and a half can outscore the beat itself.
  std::vector<double> scan;
  for (double bpm = kScanMinBpm; bpm <= kScanMaxBpm; bpm += kScanStepBpm) {
    scan.push_back(combScore(acf, periodFor(bpm, fps)));
  }
  std::vector<std::pair<double, double>> peaks;  // score, bpm
  for (size_t i = 1; i + 1 < scan.size(); ++i) {
    if (scan[i] > scan[i - 1] && scan[i] >= scan[i + 1]) peaks.emplace_back(scan[i], kScanMinBpm + i * kScanStepBpm);
  }
  if (peaks.empty()) return 0;
  std::sort(peaks.begin(), peaks.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
  const double bestScore = peaks.front().first;
  const double best = peaks.front().second;
  if (bestScore <= 0) return 0;
  constexpr size_t kPeaks = 6;
  if (peaks.size() > kPeaks) peaks.resize(kPeaks);

  // The comb peaks at every multiple of the beat about equally; which one the
  // beat is follows from how the music fills the grid: at the true tempo the
  // subdivisions are weaker than the beats, and neighbouring beats are alike.
  static constexpr double kRelations[] = {1.0 / 4, 1.0 / 3, 1.0 / 2, 1.0, 2.0, 3.0, 4.0};
  std::vector<double> candidates;
  for (const auto &peak : peaks) {
    for (double relation : kRelations) {
      const double bpm = peak.second * relation;
      if (bpm < kMinBpm || bpm > kMaxBpm) continue;
      const bool known = std::any_of(candidates.begin(), candidates.end(),
                                     [&](double c) { return std::fabs(c - bpm) < 0.01 * bpm; });
      if (!known) candidates.push_back(bpm);
    }
  }
  double chosen = 0, chosenScore = -1;
  for (double bpm : candidates) {
    const double period = periodFor(bpm, fps);
    const MetricalFit fit = measureMetricalFit(curve, period);
    const double periodicity = combScore(acf, period) / bestScore;
    // Dance music divides its beat in two, not three: a beat and a half of a
    // real beat divides into three eighths.
    const double halves = sampleAt(acf, period / 2), thirds = sampleAt(acf, period / 3);
    const double beat = sampleAt(acf, period);
    const double triple = beat > 0 ? std::clamp((thirds - halves) / beat, 0.0, 1.0) : 0.0;
    const double score = periodicity * tempoPrior(bpm) * (1.0 - 0.6 * triple) * (1.0 - 0.3 * fit.offBeatRatio) *
                         (1.0 - 0.5 * fit.parity);
    if (score > chosenScore) {
      chosenScore = score;
      chosen = bpm;
    }
  }
  if (chosen == 0) {
    // The strongest periodicity has no relative in range: fold it in.
    chosen = best;
    while (chosen < kMinBpm) chosen *= 2;
    while (chosen > kMaxBpm) chosen /= 2;
  }
  return chosen;
}

}  // namespace vtbd
