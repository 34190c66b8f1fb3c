/*
 * Turns spectrum values into a meter reading, one side at a time. meterLevelFromSpectrum gives the
 * level, which updateMeterSide then smooths and pan-weights. No state is held here, so the caller
 * keeps a separate smoothed value for each side.
 */
#include "deck/meter/level_meter.hpp"

#include <algorithm>
#include <cmath>

namespace deck {

namespace {

constexpr int kSummedValues = 63;  // the top value is left out on purpose
constexpr float kMeanScale = 0.015625f;  // 1/64
constexpr float kLevelScale = 6.4980187f;
constexpr float kLevelDivisorPower = 0.45f;  // level = sum^1 / sum^0.45 = sum^0.55
constexpr double kMeterRange = 10000.0;
constexpr double kFallKeep = 0.7;
constexpr double kFallTake = 0.3;

}  // namespace

float meterLevelFromSpectrum(const float *values) {
  if (values == nullptr) return 0.0f;
  float sum = 0.0f;
  for (int i = 0; i < kSummedValues; ++i) sum += values[i];
  sum *= kMeanScale;
  // The negated test also catches NaN, and a negative sum would make pow return NaN.
  if (!(sum > 0.0f) || !std::isfinite(sum)) return 0.0f;
  return sum * kLevelScale / std::pow(sum, kLevelDivisorPower);
}

uint32_t smoothMeterLevel(uint32_t smoothed, float level) {
  double scaled = std::fabs(static_cast<double>(level)) * kMeterRange;
  if (std::isnan(scaled)) scaled = 0.0;
  // Capped while still a double, because converting an out-of-range double to uint32_t is
  // undefined.
  const auto v = static_cast<uint32_t>(std::min(scaled, static_cast<double>(UINT32_MAX)));
  if (v <= smoothed) return static_cast<uint32_t>(kFallKeep * smoothed + kFallTake * v);
  return v;
}

double meterPanWeightLeft(double pan) { return std::clamp(1.0 - pan, 0.0, 1.0); }

double meterPanWeightRight(double pan) { return std::clamp(1.0 + pan, 0.0, 1.0); }

uint32_t applyMeterPanWeight(uint32_t smoothed, double weight) {
  if (!(weight > 0.0)) return 0;
  return static_cast<uint32_t>(smoothed * std::min(weight, 1.0));
}

uint32_t updateMeterSide(uint32_t &smoothed, float level, double weight) {
  // The weight acts again on each fall: at weight 0.5 and level 0, 500 falls to 350 and is stored
  // as 175.
  smoothed = applyMeterPanWeight(smoothMeterLevel(smoothed, level), weight);
  return smoothed;
}

}  // namespace deck
