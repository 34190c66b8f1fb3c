// The song's tempo from its onset curve: the strongest periodicity, then the
// musically right octave of it.
#pragma once

#include <vector>

namespace vtbd {
class HarmonySpectra;
}

namespace vtbd {

// DJ material lives in this range; the tempo answered is always inside it.
constexpr double kMinBpm = 68.0;
constexpr double kMaxBpm = 185.0;

// `curve`: emphasised onset curve (broadband and low band together);
// `harmony`: the spectra the harmony's changes are measured on.
// Answers 0 when the curve holds no periodicity at all (silence).
double estimateTempo(const std::vector<double> &curve, double framesPerSecond, const HarmonySpectra &harmony);

}  // namespace vtbd
