#include "beat_grid.hpp"

#include "onset_curve_math.hpp"

#include <algorithm>
#include <cmath>

namespace vtbd {

namespace {

// Salience of a beat: the onset peak within a frame of it, against the
// song's loud beats.
void measureSalience(const std::vector<double> &curve, BeatGrid &grid) {
  grid.salience.resize(grid.beats.size());
  for (size_t i = 0; i < grid.beats.size(); ++i) grid.salience[i] = peakNear(curve, grid.beats[i], 1.5);
  const double loud = percentile(grid.salience, 0.9);
  for (double &s : grid.salience) s = loud > 0 ? std::min(1.0, s / loud) : 0.0;
}

// Drops the grid's beats before the music's first run of sounding beats and
// after its last one (a tempo-free intro, a fade-out into silence); breaks
// inside the song keep their beats, a DJ mixes through them. A beat sounds
// when anything starts within its span, not only on it: a one-drop has no
// drum on three beats of four, yet they are music.
void trimToMusic(const std::vector<double> &curve, BeatGrid &grid) {
  const size_t n = grid.beats.size();
  constexpr size_t kRun = 8;
  if (n < kRun * 2) return;
  std::vector<double> activity(n);
  for (size_t i = 0; i < n; ++i) {
    const double span = i + 1 < n ? grid.beats[i + 1] - grid.beats[i] : grid.beats[i] - grid.beats[i - 1];
    activity[i] = peakNear(curve, grid.beats[i], span / 2);
  }
  const double threshold = 0.5 * percentile(activity, 0.5);
  auto runIsMusic = [&](size_t from) {
    size_t sounding = 0;
    for (size_t i = from; i < from + kRun; ++i) sounding += activity[i] >= threshold;
    return sounding >= kRun * 3 / 8;
  };
  size_t first = 0;
  while (first + kRun <= n && !runIsMusic(first)) ++first;
  size_t last = n;
  while (last >= first + kRun && !runIsMusic(last - kRun)) --last;
  if (first + kRun > n || last <= first) return;
  // Within the first run, start at its first sounding beat.
  while (first < last && activity[first] < threshold) ++first;
  while (last > first && activity[last - 1] < threshold) --last;
  grid.beats = std::vector<double>(grid.beats.begin() + first, grid.beats.begin() + last);
  grid.salience = std::vector<double>(grid.salience.begin() + first, grid.salience.begin() + last);
}

// Best phase of a grid with period `period` over the whole (smoothed) curve.
double bestPhase(const std::vector<double> &smooth, double period, double *scoreOut) {
  double best = -1, bestAt = 0;
  for (double phase = 0; phase < period; phase += 0.5) {
    double score = 0;
    for (double at = phase; at < smooth.size(); at += period) score += sampleAt(smooth, at);
    if (score > best) {
      best = score;
      bestAt = phase;
    }
  }
  if (scoreOut) *scoreOut = best;
  return bestAt;
}

// How strongly a grid's bars are accented: the strongest of the four bar
// positions (the downbeat, or the one-drop's beat three) plus their mean.
double barAccent(const std::vector<double> &smooth, double phase, double period) {
  double strongest = 0, total = 0;
  for (int slot = 0; slot < 4; ++slot) {
    double sum = 0;
    size_t count = 0;
    for (double at = phase + slot * period; at < smooth.size(); at += 4 * period, ++count) sum += sampleAt(smooth, at);
    const double mean = count ? sum / static_cast<double>(count) : 0.0;
    strongest = std::max(strongest, mean);
    total += mean;
  }
  return strongest + total / 4;
}

double gridSum(const std::vector<double> &smooth, double phase, double period) {
  double score = 0;
  for (double at = phase; at < smooth.size(); at += period) score += sampleAt(smooth, at);
  return score;
}

// The whole-song fit can land off the beat where something plays on every
// off-beat (reggae's skank, an open hat, an off-beat bass) or on a swung
// eighth and outweighs the beats summed over the song, and breakbeats and
// funk put as much onset between their beats as on them. Two marks of the
// beat decide between the fit and its shifts by a half and by thirds of a
// beat: the bar's main accent falls on a beat, while off-beat parts spread
// evenly over it; and the loud hits of the snare register (the clap with the
// kick, the snare of a backbeat) fall on beats. Only a clear verdict moves
// the grid, since syncopated kicks can tie it.
constexpr double kBeatShifts[] = {0.5, 1.0 / 3.0, 2.0 / 3.0};
constexpr double kShiftMargin = 1.1;
// The bar's accent ties within this share; then the snare register moves
// the grid where its loud hits meet the shifted beats this much more.
constexpr double kAccentTie = 0.9;
constexpr double kSnareMargin = 1.25;

double beatPhase(const std::vector<double> &smooth, const std::vector<double> &snares, double phase, double period) {
  // Squared: the loud hits count for more than the many quieter notes of a
  // bass line or chords around them.
  std::vector<double> loud(snares.size());
  for (size_t i = 0; i < snares.size(); ++i) loud[i] = snares[i] * snares[i];
  const std::vector<double> snareSmooth = gaussianSmooth(loud, 1.0);
  const double accentHere = barAccent(smooth, phase, period), snareHere = gridSum(snareSmooth, phase, period);
  if (accentHere <= 0 || snareHere <= 0) return phase;
  double best = kShiftMargin, bestShift = 0;
  for (double shift : kBeatShifts) {
    const double at = phase + shift * period;
    const double accent = barAccent(smooth, at, period) / accentHere;
    const double snare = gridSum(snareSmooth, at, period) / snareHere;
    // The bar's accent decides where it is clear; where it ties, the
    // snare register.
    const double score = accent > kShiftMargin ? accent : accent >= kAccentTie && snare > kSnareMargin ? kShiftMargin + snare : 0;
    if (score > best) {
      best = score;
      bestShift = shift;
    }
  }
  return phase + bestShift * period;
}

}  // namespace

BeatGrid fitConstantGrid(const std::vector<double> &curve, const std::vector<double> &snares, double fps,
                         double bpm) {
  BeatGrid grid;
  if (bpm <= 0 || curve.empty()) return grid;
  double period = 60.0 * fps / bpm;

  // Coarse: period within ±1.5 % and phase, scored over the whole song.
  const std::vector<double> smooth = gaussianSmooth(curve, 1.0);
  double bestScore = -1, bestPeriod = period, phase = 0;
  for (int step = -30; step <= 30; ++step) {
    const double p = period * (1.0 + step * 0.0005);
    double score = 0;
    const double ph = bestPhase(smooth, p, &score);
    if (score > bestScore) {
      bestScore = score;
      bestPeriod = p;
      phase = ph;
    }
  }
  period = bestPeriod;
  phase = beatPhase(smooth, snares, phase, period);

  // Fine: each beat's onset peak near the grid, then a weighted straight line
  // through them (beat index against time) gives period and phase to a
  // fraction of a frame over the whole song.
  for (int pass = 0; pass < 3; ++pass) {
    double sw = 0, sk = 0, st = 0, skk = 0, skt = 0;
    const double radius = std::max(1.5, period * 0.12);
    for (long k = 0; phase + k * period < curve.size(); ++k) {
      double where = 0;
      const double expected = phase + k * period;
      const double peak = peakNear(curve, expected, radius, &where);
      if (peak < 0.3) continue;
      // Parabolic refinement of the peak position.
      const size_t i = static_cast<size_t>(where);
      double offset = 0;
      if (i > 0 && i + 1 < curve.size()) {
        const double a = curve[i - 1], b = curve[i], c = curve[i + 1];
        const double denom = a - 2 * b + c;
        if (denom < 0) offset = std::clamp(0.5 * (a - c) / denom, -0.5, 0.5);
      }
      const double w = peak;
      const double t = where + offset;
      sw += w;
      sk += w * k;
      st += w * t;
      skk += w * k * k;
      skt += w * k * t;
    }
    const double det = sw * skk - sk * sk;
    if (sw <= 0 || det <= 0) break;
    const double slope = (sw * skt - sk * st) / det;
    const double intercept = (st - slope * sk) / sw;
    if (!(slope > period * 0.98 && slope < period * 1.02)) break;
    period = slope;
    phase = intercept;
  }
  while (phase < 0) phase += period;
  while (phase >= period) phase -= period;

  grid.bpm = 60.0 * fps / period;
  for (double at = phase; at < curve.size(); at += period) grid.beats.push_back(at);
  measureSalience(curve, grid);
  trimToMusic(curve, grid);
  return grid;
}

double gridMisfit(const std::vector<double> &curve, double fps, const BeatGrid &grid) {
  // Syncopation puts strong onsets between beats, so single beats say little;
  // a window of 16 beats whose best fit lies clearly off the grid does.
  constexpr size_t kWindowBeats = 16;
  if (grid.beats.size() < kWindowBeats || grid.bpm <= 0) return 0;
  const double period = 60.0 * fps / grid.bpm;
  const double tolerance = 0.05 * fps;
  size_t windows = 0, off = 0;
  for (size_t first = 0; first + kWindowBeats <= grid.beats.size(); first += kWindowBeats) {
    auto scoreAt = [&](double shift) {
      double score = 0;
      for (size_t k = first; k < first + kWindowBeats; ++k) score += peakNear(curve, grid.beats[k] + shift, 1.0);
      return score;
    };
    const double onGrid = scoreAt(0);
    double best = onGrid, bestShift = 0;
    for (double shift = -period / 2; shift <= period / 2; shift += 0.5) {
      const double score = scoreAt(shift);
      if (score > best) {
        best = score;
        bestShift = shift;
      }
    }
    if (best < 0.5 * kWindowBeats) continue;  // a break: nothing to judge by
    ++windows;
    off += std::fabs(bestShift) > tolerance && best > 1.25 * onGrid;
  }
  return windows ? static_cast<double>(off) / windows : 0;
}

BeatGrid trackBeats(const std::vector<double> &curve, double fps, double bpm) {
  // Dynamic programming over the onset curve: each beat is the best sum of
  // onset strength along a chain whose gaps stay near the period, with a
  // penalty that grows with the log of how far a gap strays from it.
  BeatGrid grid;
  grid.constantTempo = false;
  const size_t n = curve.size();
  const double period = 60.0 * fps / bpm;
  if (n < period * 4) return grid;
  constexpr double kTightness = 100.0;
  std::vector<double> score(n, 0.0);
  std::vector<long> previous(n, -1);
  const long minGap = static_cast<long>(period * 0.5), maxGap = static_cast<long>(period * 2);
  for (size_t t = 0; t < n; ++t) {
    double best = 0;
    long from = -1;
    for (long gap = minGap; gap <= maxGap && gap <= static_cast<long>(t); ++gap) {
      const double stray = std::log(gap / period);
      const double candidate = score[t - gap] - kTightness * stray * stray;
      if (from < 0 || candidate > best) {
        best = candidate;
        from = static_cast<long>(t) - gap;
      }
    }
    score[t] = curve[t] + (from >= 0 ? std::max(0.0, best) : 0.0);
    previous[t] = from >= 0 && best > 0 ? from : -1;
  }
  // The chain ends at the best score within the last period.
  long at = static_cast<long>(n) - 1;
  for (long t = static_cast<long>(n) - 1; t >= 0 && t > static_cast<long>(n) - 1 - static_cast<long>(period); --t) {
    if (score[t] > score[at]) at = t;
  }
  for (; at >= 0; at = previous[at]) grid.beats.push_back(static_cast<double>(at));
  std::reverse(grid.beats.begin(), grid.beats.end());
  if (grid.beats.size() >= 2) {
    // The mean gap over the whole chain, not the median gap: gaps are whole
    // frames, and a tempo read from one of them is off by up to half a frame
    // per beat (139.7 for 140), a beat of drift every few minutes.
    grid.bpm = 60.0 * fps * static_cast<double>(grid.beats.size() - 1) / (grid.beats.back() - grid.beats.front());
  } else {
    grid.bpm = bpm;
  }
  measureSalience(curve, grid);
  trimToMusic(curve, grid);
  return grid;
}

namespace {

// Local tempo: stretches of this length, every half of it.
constexpr double kLocalSeconds = 12.0;
// Local tempi that stay within this share of each other are one tempo.
constexpr double kSteadyTempo = 0.012;
constexpr size_t kStepSideStretches = 3;

// The period (within ±10 % of `period`) that fits the curve best over
// [from, to), at its best phase.
double localPeriod(const std::vector<double> &smooth, size_t from, size_t to, double period) {
  double bestScore = -1, best = period;
  for (int step = -100; step <= 100; ++step) {
    const double p = period * (1.0 + step * 0.001);
    for (double phase = 0; phase < p; phase += 1.0) {
      double score = 0;
      for (double at = static_cast<double>(from) + phase; at < static_cast<double>(to); at += p) score += sampleAt(smooth, at);
      if (score > bestScore) {
        bestScore = score;
        best = p;
      }
    }
  }
  return best;
}

}  // namespace

TempoChange findTempoChange(const std::vector<double> &curve, double fps, double bpm) {
  TempoChange change;
  const size_t window = static_cast<size_t>(kLocalSeconds * fps);
  if (bpm <= 0 || curve.size() < window * 3) return change;
  const double period = 60.0 * fps / bpm;
  const std::vector<double> smooth = gaussianSmooth(curve, 1.0);
  std::vector<double> local;  // bpm per stretch
  std::vector<size_t> starts;
  for (size_t from = 0; from + window <= curve.size(); from += window / 2) {
    // Stretches without onsets (a break) say nothing about the tempo.
    double energy = 0;
    for (size_t i = from; i < from + window; ++i) energy += curve[i];
    if (energy < 0.05 * static_cast<double>(window)) continue;
    local.push_back(60.0 * fps / localPeriod(smooth, from, from + window, period));
    starts.push_back(from);
  }
  if (local.size() < 3) return change;
  const auto [lo, hi] = std::minmax_element(local.begin(), local.end());
  if (*hi / *lo - 1.0 < 2 * kSteadyTempo) return change;
  // A step: some split leaves each side steady (the stretch across the step
  // itself may read anything, so it is left out).
  // Each side holds a few stretches: a short stretch of something else (a
  // free-time intro, a break) is not a tempo of its own.
  for (size_t split = kStepSideStretches; split + kStepSideStretches < local.size() + 1; ++split) {
    auto steady = [&](size_t a, size_t b, double &mean) {
      if (b <= a) return false;
      const auto [l, h] = std::minmax_element(local.begin() + a, local.begin() + b);
      mean = 0;
      for (size_t i = a; i < b; ++i) mean += local[i];
      mean /= static_cast<double>(b - a);
      return *h / *l - 1.0 < kSteadyTempo;
    };
    double before = 0, after = 0;
    // The stretch at `split` straddles the step, or starts just after it.
    for (size_t skip : {0, 1}) {
      if (split + skip + kStepSideStretches > local.size()) continue;
      if (steady(0, split, before) && steady(split + skip, local.size(), after) &&
          std::fabs(after / before - 1.0) >= 2 * kSteadyTempo) {
        change.kind = TempoChange::Step;
        change.bpmBefore = before;
        change.bpmAfter = after;
        // The step lies in the overlap of the last stretch before it and
        // the first after it.
        const double lastBefore = static_cast<double>(starts[split - 1] + window);
        const double firstAfter = static_cast<double>(starts[split + skip]);
        change.at = 0.5 * (lastBefore + firstAfter);
        return change;
      }
    }
  }
  change.kind = TempoChange::Gradual;
  return change;
}

BeatGrid fitSteppedGrid(const std::vector<double> &curve, const std::vector<double> &snares, double fps,
                         const TempoChange &step) {
  const size_t at = std::min(curve.size(), static_cast<size_t>(std::max(0.0, step.at)));
  const std::vector<double> curveBefore(curve.begin(), curve.begin() + at), curveAfter(curve.begin() + at, curve.end());
  const std::vector<double> snaresBefore(snares.begin(), snares.begin() + std::min(at, snares.size()));
  const std::vector<double> snaresAfter(snares.begin() + std::min(at, snares.size()), snares.end());
  BeatGrid first = fitConstantGrid(curveBefore, snaresBefore, fps, step.bpmBefore);
  const BeatGrid second = fitConstantGrid(curveAfter, snaresAfter, fps, step.bpmAfter);
  BeatGrid grid;
  grid.constantTempo = false;
  // The song's tempo is the one it keeps longer.
  grid.bpm = static_cast<double>(at) >= 0.5 * static_cast<double>(curve.size()) ? first.bpm : second.bpm;
  const double minGap = 0.5 * 60.0 * fps / std::max(step.bpmBefore, step.bpmAfter);
  grid.beats = first.beats;
  grid.salience = first.salience;
  for (size_t i = 0; i < second.beats.size(); ++i) {
    const double beat = second.beats[i] + static_cast<double>(at);
    if (!grid.beats.empty() && beat - grid.beats.back() < minGap) continue;
    grid.beats.push_back(beat);
    grid.salience.push_back(second.salience[i]);
  }
  return grid;
}

BeatGrid fitLoopGrid(const std::vector<double> &curve, const std::vector<double> &accents, double fps,
                     double loopFrames) {
  BeatGrid grid;
  if (curve.empty() || loopFrames < fps * 0.25) return grid;
  // Read around the loop: the curve wraps at its length, so a lag of any
  // size sees the whole loop.
  const size_t n = curve.size();
  auto wrapped = [&](const std::vector<double> &c, double at) {
    at = std::fmod(at, loopFrames);
    if (at < 0) at += loopFrames;
    return sampleAt(c, std::min(at, static_cast<double>(n - 1)));
  };
  auto circularCorrelation = [&](double lag) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += curve[i] * wrapped(curve, static_cast<double>(i) + lag);
    return sum;
  };
  const double zero = circularCorrelation(0);
  if (zero <= 0) return grid;
  // Loops hold whole bars (or half a bar): 2, 4, 8, 12 or 16 beats, where
  // the tempo is in range; of the counts whose beat the onsets recur at
  // about as strongly as the best, the one whose tempo is nearest the middle
  // of the range (a loop has too few bars to tell its octave by more).
  struct Count {
    int beats;
    double bpm, recurrence;
  };
  std::vector<Count> counts;
  double strongest = 0;
  for (int beats : {2, 4, 8, 12, 16}) {
    const double bpm = 60.0 * fps * beats / loopFrames;
    if (bpm < 60.0 || bpm > 200.0) continue;
    const double period = loopFrames / beats;
    double recurrence = 0;
    // Lags of one to four beats, short of the whole loop (which recurs
    // trivially).
    const int lags = std::min(beats - 1, 4);
    for (int k = 1; k <= lags; ++k) recurrence += circularCorrelation(k * period);
    recurrence /= lags * zero;
    counts.push_back({beats, bpm, recurrence});
    strongest = std::max(strongest, recurrence);
  }
  if (counts.empty() || strongest < 0.2) return grid;
  const Count *chosen = nullptr;
  for (const Count &c : counts) {
    if (c.recurrence < 0.8 * strongest) continue;
    if (!chosen || std::fabs(std::log2(c.bpm / 120.0)) < std::fabs(std::log2(chosen->bpm / 120.0))) chosen = &c;
  }
  const double period = loopFrames / chosen->beats;
  // Phase: where the kick and snare register meets the beats most, around
  // the loop.
  const std::vector<double> smooth = gaussianSmooth(accents, 1.0);
  double best = -1, phase = 0;
  for (double at = 0; at < period; at += 0.5) {
    double score = 0;
    for (int k = 0; k < chosen->beats; ++k) score += wrapped(smooth, at + k * period);
    if (score > best) {
      best = score;
      phase = at;
    }
  }
  grid.bpm = chosen->bpm;
  for (double at = phase; at < static_cast<double>(n); at += period) grid.beats.push_back(at);
  measureSalience(curve, grid);
  return grid;
}

}  // namespace vtbd
