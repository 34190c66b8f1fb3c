// Small numeric helpers over onset curves, shared by the tempo and grid stages.
#pragma once

#include <vector>

namespace vtbd {

// Removes the local mean (a one-second window) and keeps what rises above
// it, scaled so that the curve's 95th percentile is 1: onsets stand out the
// same whether the song is quiet or loud, sparse or dense.
std::vector<double> emphasiseOnsets(const std::vector<double> &curve, double framesPerSecond);

// Linear interpolation at a fractional index; 0 outside the curve.
double sampleAt(const std::vector<double> &curve, double position);

// The largest value within ±radius of a fractional index, and where it is.
double peakNear(const std::vector<double> &curve, double position, double radius, double *where = nullptr);

// Autocorrelation for lags 0..maxLag, each divided by its overlap length.
std::vector<double> autocorrelation(const std::vector<double> &curve, int maxLag);

// The curve convolved with a Gaussian of `sigma` frames: onsets become
// smooth bumps, so a grid is scored by how much onset lies near it rather
// than by the single largest value in reach (which noise also supplies).
std::vector<double> gaussianSmooth(const std::vector<double> &curve, double sigma);

double percentile(std::vector<double> values, double fraction);

}  // namespace vtbd
