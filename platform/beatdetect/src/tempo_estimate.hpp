// The song's tempo from its onset curve: the strongest periodicity, then the
// musically right octave of it.
#pragma once

#include <vector>

namespace vtbd {

// DJ material lives in this range; the tempo answered is always inside it.
constexpr double kMinBpm = 68.0;
constexpr double kMaxBpm = 185.0;

struct MetricalFit {
  double offBeatRatio = 1;  // strength half-way between beats ÷ on the beats
  double parity = 0;        // how much every other beat differs, 0..1
  double strength = 0;      // mean onset strength on the beats
};

// How a grid of `period` frames fits the curve, measured bar by bar (16 beats
// at a time, each window with its own best phase) so that a period slightly
// off does not blur it.
MetricalFit measureMetricalFit(const std::vector<double> &curve, double period);

// `curve`: emphasised onset curve (broadband and low band together).
// Answers 0 when the curve holds no periodicity at all (silence).
double estimateTempo(const std::vector<double> &curve, double framesPerSecond);

}  // namespace vtbd
