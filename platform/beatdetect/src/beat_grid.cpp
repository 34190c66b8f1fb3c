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

// The whole-song fit can land half a beat off where something plays on every
// off-beat (reggae's skank, an open hat, an off-beat bass) and outweighs the
// beats summed over the song. The bar decides: its main accent falls on a
// beat, while off-beat parts spread evenly over it. Only a clear verdict
// moves the grid, since syncopated kicks (breakbeats) can tie it.
constexpr double kHalfBeatMargin = 1.1;

}  // namespace

BeatGrid fitConstantGrid(const std::vector<double> &curve, double fps, double bpm) {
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
  if (barAccent(smooth, phase + period / 2, period) > kHalfBeatMargin * barAccent(smooth, phase, period)) {
    phase += period / 2;
  }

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
    std::vector<double> gaps;
    for (size_t i = 1; i < grid.beats.size(); ++i) gaps.push_back(grid.beats[i] - grid.beats[i - 1]);
    grid.bpm = 60.0 * fps / percentile(gaps, 0.5);
  } else {
    grid.bpm = bpm;
  }
  measureSalience(curve, grid);
  trimToMusic(curve, grid);
  return grid;
}

}  // namespace vtbd
