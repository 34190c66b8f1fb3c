// Second-order sections with coefficients from the audio-EQ cookbook
// (R. Bristow-Johnson): low-pass, high-pass and peaking EQ. Transposed
// direct form II in double precision, so that low centre frequencies at
// high rates stay stable and quiet.
#pragma once

#include <cmath>

namespace soundlib {

struct BiquadCoefficients {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;  // normalised by a0

  static BiquadCoefficients normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
  }
  static double omega(double frequency, int rate) {
    // Keep the corner below Nyquist, where the cookbook formulas hold.
    double f = std::fmin(frequency, 0.49 * rate);
    return 2.0 * M_PI * f / rate;
  }
  static BiquadCoefficients lowPass(double frequency, double q, int rate) {
    double w0 = omega(frequency, rate), c = std::cos(w0), alpha = std::sin(w0) / (2.0 * q);
    return normalised((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
  }
  static BiquadCoefficients highPass(double frequency, double q, int rate) {
    double w0 = omega(frequency, rate), c = std::cos(w0), alpha = std::sin(w0) / (2.0 * q);
    return normalised((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
  }
  // Peaking EQ: `gain` is linear amplitude at the centre; bandwidth in octaves
  // between the half-gain (in dB) points.
  static BiquadCoefficients peaking(double frequency, double octaves, double gain, int rate) {
    double w0 = omega(frequency, rate), c = std::cos(w0), s = std::sin(w0);
    double A = std::sqrt(gain);
    double alpha = s * std::sinh(std::log(2.0) / 2.0 * octaves * w0 / s);
    return normalised(1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A);
  }
};

struct BiquadState {
  double z1 = 0, z2 = 0;
  float run(const BiquadCoefficients &k, float x) {
    double y = k.b0 * x + z1;
    z1 = k.b1 * x - k.a1 * y + z2;
    z2 = k.b2 * x - k.a2 * y;
    return static_cast<float>(y);
  }
};

}  // namespace soundlib
