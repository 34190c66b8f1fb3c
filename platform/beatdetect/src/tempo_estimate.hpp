// The song's tempo from its onset curve: the strongest periodicity, then the
// musically right octave of it.
#pragma once

#include <vector>

namespace vtbd {
class HarmonySpectra;
}

namespace vtbd {

// The tempo answered is always inside this range: slow reggae and hip hop to
// fast drum and bass, jungle and swing.
constexpr double kMinBpm = 60.0;
constexpr double kMaxBpm = 200.0;

// `curve`: emphasised onset curve (broadband and low band together);
// `accents`: emphasised onsets of the kick and snare register (low and mid
// band), where a bar's pattern is; `harmony`: the spectra the harmony's
// changes are measured on. Answers 0 when the curve holds no periodicity at
// all (silence).
double estimateTempo(const std::vector<double> &curve, const std::vector<double> &accents, double framesPerSecond,
                     const HarmonySpectra &harmony);

// Share of the accents within 50 ms of a grid of `period` frames at its best
// phase: the beat level carries the kick and snare on its beats, its half
// leaves every other one between them.
double accentCoverage(const std::vector<double> &accents, double framesPerSecond, double period);

}  // namespace vtbd
