#include "tempo_estimate.hpp"

#include "harmonic_novelty.hpp"
#include "onset_curve_math.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vtbd {

namespace {

constexpr double kScanMinBpm = 45.0;
constexpr double kScanMaxBpm = 240.0;
// How strongly a level that leaves accents between its beats loses against
// the level that meets them (see accentCoverage).
constexpr double kCoverageWeight = 1.0;
constexpr double kScanStepBpm = 0.05;
constexpr int kCombTeeth = 4;
// How much the bar length counts against plain periodicity and the prior.
constexpr double kBarWeight = 2.0;
constexpr double kBarMargin = 0.05;
// A half this slow is the beat only where its harmony clearly changes on its
// bar lines (this much bar evidence): a pulse of clicks at 125 with a gap in
// it is not a 62.5 that nothing divides.
constexpr double kSlowHalf = 68.0;
// A level is divided into even eighths where its half beats recur at least
// as strongly as its beats (and its beats recur at all: a tenth of its
// two-beat recurrence); up to this much more likely the beat then.
constexpr double kEvenEighths = 1.0;
constexpr double kEvenEighthsWeight = 2.0;
constexpr double kEvenEighthsFloor = 0.1;
constexpr double kHalfBarEvidence = 0.15;
// The metrical levels a beat is checked at: its half, itself, two beats, the
// bar, two bars.
constexpr double kHierarchyLevels[] = {0.5, 1, 2, 4, 8};
constexpr double kHierarchyTop = 8;
// A beat whose span holds less than half as much onset periodicity as the
// beat itself is not subdivided; past that, the further from it, the less
// such a level counts as the beat (see `undivided`).
constexpr double kDividedShare = 0.5;
constexpr double kUndividedWeight = 2.0;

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
  const double octaves = std::log2(bpm / 120.0);
  return std::exp(-0.5 * octaves * octaves);
}

// How far a beat of `period` frames lacks a subdivision: 0 where onsets
// inside the beat recur about as strongly as the beat itself, 1 where
// nothing recurs inside it. The strongest recurrence anywhere in the inner
// 60 % of the beat counts, so swung and triplet subdivisions count as well
// as straight halves; the weakest there is the floor chance pairs reach.
double undivided(const std::vector<double> &acf, double period) {
  const int from = static_cast<int>(0.2 * period), to = static_cast<int>(0.8 * period);
  if (from < 1 || static_cast<size_t>(to) >= acf.size()) return 0;
  double inner = 0, floor = acf[static_cast<size_t>(from)];
  for (int lag = from; lag <= to; ++lag) {
    inner = std::max(inner, acf[static_cast<size_t>(lag)]);
    floor = std::min(floor, acf[static_cast<size_t>(lag)]);
  }
  const double beat = peakNear(acf, period, 1.0);
  if (beat <= floor) return 0;
  const double share = std::clamp((inner - floor) / (beat - floor), 0.0, 1.0);
  return std::clamp((kDividedShare - share) / kDividedShare, 0.0, 1.0);
}

}  // namespace

double accentCoverage(const std::vector<double> &accents, double fps, double period) {
  const size_t n = accents.size();
  if (n == 0 || period < 2) return 0;
  std::vector<double> running(n + 1, 0.0);
  for (size_t i = 0; i < n; ++i) running[i + 1] = running[i] + accents[i];
  if (running[n] <= 0) return 0;
  const double reach = 0.05 * fps;
  auto within = [&](double at) {
    const long from = std::max(0L, static_cast<long>(std::ceil(at - reach)));
    const long to = std::min(static_cast<long>(n) - 1, static_cast<long>(std::floor(at + reach)));
    return to >= from ? running[static_cast<size_t>(to) + 1] - running[static_cast<size_t>(from)] : 0.0;
  };
  double best = 0;
  for (double phase = 0; phase < period; phase += 1.0) {
    double met = 0;
    for (double at = phase; at < n; at += period) met += within(at);
    best = std::max(best, met);
  }
  return best / running[n];
}

double estimateTempo(const std::vector<double> &curve, const std::vector<double> &accents, double fps,
                     const HarmonySpectra &harmony) {
  const int maxLag = static_cast<int>(std::max(kCombTeeth * periodFor(kScanMinBpm, fps),
                                               kHierarchyTop * 1.02 * periodFor(kMinBpm, fps))) + 2;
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
  // beat is follows from the bar (harmony changes every four beats), from the
  // beat dividing in two rather than three, and, between octaves that fit
  // about equally, from where DJ tempi cluster.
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
  // The metre first: a real beat heads a duple hierarchy, its pattern coming
  // back after two beats, a bar and two bars. A candidate in a ratio of three
  // to the beat (4/3, 3/2, 2/3 of it) puts those spans on off-beats or across
  // three beats, where the bar's pattern (kick, snare, bass line) does not
  // recur. Octaves share the hierarchy, so the candidates are grouped into
  // octave families and only the family whose best member has the strongest
  // hierarchy goes on to the octave choice.
  auto hierarchy = [&](double bpm) {
    const double period = periodFor(bpm, fps);
    double sum = 0;
    for (double level : kHierarchyLevels) sum += peakNear(acf, level * period, std::max(1.0, 0.01 * level * period));
    return sum;
  };
  auto sameFamily = [](double a, double b) {
    const double octaves = std::log2(a / b);
    return std::fabs(octaves - std::round(octaves)) < 0.015;
  };
  double familyHead = 0, familyStrength = -1;
  for (double bpm : candidates) {
    const double strength = hierarchy(bpm);
    if (strength > familyStrength) {
      familyStrength = strength;
      familyHead = bpm;
    }
  }
  if (familyHead > 0) {
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [&](double bpm) { return !sameFamily(bpm, familyHead); }),
                     candidates.end());
  }

  // Harmony moves on bar lines: where four beats of a candidate make a
  // period of the harmony's changes and two beats do not, it is the beat.
  // The change is measured over a beat of the candidate on either side, so
  // that notes starting and stopping within a beat (an off-beat bass) do not
  // count as changes of harmony.
  const double noveltyFps = harmony.framesPerSecond();
  auto barEvidence = [&](double bpm, bool &harmonyMoves) {
    const double beat = 60.0 * noveltyFps / bpm;
    const int maxLag = static_cast<int>(4 * beat) + 2;
    if (harmony.frames() <= static_cast<size_t>(maxLag) * 2) return 0.0;
    const std::vector<double> novelty = harmony.novelty(static_cast<int>(std::lround(beat)));
    if (novelty.size() <= static_cast<size_t>(maxLag)) return 0.0;
    harmonyMoves = true;
    const std::vector<double> acf = autocorrelation(novelty, maxLag);
    if (acf[0] <= 0) return 0.0;
    auto at = [&](double lag) { return peakNear(acf, lag, 1.0); };
    // A margin keeps chance differences (no harmony at all: clicks, drums
    // alone) from counting.
    return std::clamp((at(4 * beat) - at(2 * beat)) / acf[0] - kBarMargin, 0.0, 1.0);
  };

  std::vector<double> coverage, bars;
  std::vector<bool> harmonyMovesAt;
  double mostCoverage = 0;
  for (double bpm : candidates) {
    coverage.push_back(accentCoverage(accents, fps, periodFor(bpm, fps)));
    mostCoverage = std::max(mostCoverage, coverage.back());
    bool moves = false;
    bars.push_back(barEvidence(bpm, moves));
    harmonyMovesAt.push_back(moves);
  }

  double chosen = 0, chosenScore = -1;
  for (size_t c = 0; c < candidates.size(); ++c) {
    const double bpm = candidates[c];
    const double period = periodFor(bpm, fps);
    const double periodicity = combScore(acf, period) / bestScore;
    // Dance music divides its beat in two, not three: a beat and a half of a
    // real beat divides into three eighths.
    const double halves = sampleAt(acf, period / 2), thirds = sampleAt(acf, period / 3);
    const double beat = sampleAt(acf, period);
    const double triple = beat > 0 ? std::clamp((thirds - halves) / beat, 0.0, 1.0) : 0.0;
    const double bar = bars[c];
    double score = periodicity * tempoPrior(bpm) * (1.0 - 0.6 * triple) * (1.0 + kBarWeight * bar);
    // Off-beat styles (a skank, a bass and an open hat on every "and", a
    // kick on every beat) alternate two sounds with nothing between them.
    // Read at the double, that alternation would be the beat and nothing
    // would divide it; the beat is the slower level, which the alternation
    // divides in two. Only where pitched parts move on the half's bar lines
    // (harmony present and changing every four of its beats): a bare pulse
    // of clicks or drums has no off-beat part to tell, and the tempo DJs
    // prefer decides between it and its half.
    const auto half = std::find_if(candidates.begin(), candidates.end(),
                                   [&](double h) { return std::fabs(2 * h - bpm) < 0.015 * bpm; });
    const size_t h = static_cast<size_t>(half - candidates.begin());
    if (half != candidates.end() && harmonyMovesAt[c] && (*half >= kSlowHalf || bars[h] > kHalfBarEvidence)) {
      score *= std::max(0.0, 1.0 - kUndividedWeight * undivided(acf, period));
    }
    // Half-time drums (a kick on one, a snare on three, hats in eighths):
    // the level whose half beats recur as strongly as its beats is divided
    // into even eighths, the way a drummer divides the beat; its half would
    // be divided into sixteenths.
    if (half != candidates.end() && beat > kEvenEighthsFloor * sampleAt(acf, 2 * period)) {
      score *= 1.0 + kEvenEighthsWeight * std::clamp(halves / beat - kEvenEighths, 0.0, 0.5);
    }
    // A level that leaves kicks and snares between its beats is the half of
    // the beat (drum and bass read as 86: its snares fall on the "and").
    if (mostCoverage > 0) score *= std::pow(coverage[c] / mostCoverage, kCoverageWeight);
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
