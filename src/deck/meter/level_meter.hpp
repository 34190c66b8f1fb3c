// The deck's stereo level meter, from the 64 spectrum values per side that
// the main output delivers: level, smoothing (instant rise, slow fall) and
// pan weighting. Pure functions; the deck keeps the two smoothed values.
//
// Threads: any; no allocation, no locks.
#pragma once

#include <cstdint>

namespace deck {

constexpr int kMeterSpectrumValues = 64;

// Level of one side, 0 up to about 1: 6.4980187 x sum^0.55 with sum the mean
// of the first 63 of the 64 values (the last is left out, the divisor is 64).
// A sum that is zero, negative (which the mono spectrum data can give) or not
// a number gives 0. values must hold kMeterSpectrumValues floats.
float meterLevelFromSpectrum(const float *values);

// One smoothing step: v = |level| x 10000, truncated (capped at UINT32_MAX);
// a v at most the smoothed value falls to 0.7 x smoothed + 0.3 x v,
// truncated; a larger v is taken at once. Returns the new smoothed value.
uint32_t smoothMeterLevel(uint32_t smoothed, float level);

// Pan weights of the two sides for a deck pan of -1 (left) .. +1 (right):
// left 1 - pan, right 1 + pan, each clamped to 0..1.
double meterPanWeightLeft(double pan);
double meterPanWeightRight(double pan);

// smoothed x weight, truncated. The deck stores the result back as its
// smoothed value and reports it.
uint32_t applyMeterPanWeight(uint32_t smoothed, double weight);

// Steps 5 and 6 for one side: smooths level into smoothed, weights it, stores
// the weighted value back into smoothed and returns it.
uint32_t updateMeterSide(uint32_t &smoothed, float level, double weight);

}  // namespace deck
