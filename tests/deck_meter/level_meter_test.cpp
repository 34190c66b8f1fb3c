// The deck's level meter: level from the spectrum values, instant rise and
// slow fall, pan weighting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "deck/meter/level_meter.hpp"

namespace {

std::vector<float> spectrum(float value) { return std::vector<float>(deck::kMeterSpectrumValues, value); }

TEST(LevelMeter, LevelFromSpectrumValues) {
  struct Case {
    const char *what;
    std::vector<float> values;
    double expected;
  };
  std::vector<float> unitMean = spectrum(0.0f);
  unitMean[0] = 64.0f;  // mean 1.0: the level is the scale itself
  std::vector<float> onlyLast = spectrum(0.0f);
  onlyLast[63] = 5.0f;  // the 64th value is not summed
  std::vector<float> negative = spectrum(0.0f);
  negative[3] = -1.0f;
  std::vector<float> notANumber = spectrum(0.1f);
  notANumber[5] = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"mean 1", unitMean, 6.4980187},
      {"all 0.5", spectrum(0.5f), 6.4980187 * std::pow(63.0 * 0.5 / 64.0, 0.55)},
      {"all 0.01", spectrum(0.01f), 6.4980187 * std::pow(63.0 * 0.01 / 64.0, 0.55)},
      {"silence", spectrum(0.0f), 0.0},
      {"only the 64th value", onlyLast, 0.0},
      {"negative sum", negative, 0.0},
      {"not a number", notANumber, 0.0},
  };
  for (const Case &c : cases) {
    EXPECT_NEAR(deck::meterLevelFromSpectrum(c.values.data()), c.expected, 1e-5 * std::max(1.0, c.expected)) << c.what;
  }
}

TEST(LevelMeter, SmoothingRisesAtOnceAndFallsSlowly) {
  struct Case {
    uint32_t smoothed;
    float level;
    uint32_t expected;
  } cases[] = {
      {0, 0.5f, 5000},       // rise: taken at once
      {4999, 0.5f, 5000},
      {5000, 0.5f, 5000},    // equal counts as a fall: 0.7 x 5000 + 0.3 x 5000
      {5000, 0.1f, 3800},    // 0.7 x 5000 + 0.3 x 1000
      {100, 0.0f, 70},
      {1, 0.0f, 0},
      {0, -0.3f, 3000},      // the magnitude counts
      {1234, std::numeric_limits<float>::quiet_NaN(), 863},
      {0, 1e30f, std::numeric_limits<uint32_t>::max()},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(deck::smoothMeterLevel(c.smoothed, c.level), c.expected) << c.smoothed << " with " << c.level;
  }
  // Silence after full scale: 7000, 4900, 3430, 2401, ... towards 0.
  uint32_t smoothed = 10000;
  const uint32_t falls[] = {7000, 4900, 3430, 2401, 1680};
  for (uint32_t expected : falls) {
    smoothed = deck::smoothMeterLevel(smoothed, 0.0f);
    EXPECT_EQ(smoothed, expected);
  }
}

TEST(LevelMeter, PanWeights) {
  struct Case {
    double pan, left, right;
  } cases[] = {
      {-1.0, 1.0, 0.0}, {-0.25, 1.0, 0.75}, {0.0, 1.0, 1.0}, {0.5, 0.5, 1.0}, {1.0, 0.0, 1.0}, {3.0, 0.0, 1.0},
  };
  for (const Case &c : cases) {
    EXPECT_DOUBLE_EQ(deck::meterPanWeightLeft(c.pan), c.left) << c.pan;
    EXPECT_DOUBLE_EQ(deck::meterPanWeightRight(c.pan), c.right) << c.pan;
  }
  EXPECT_EQ(deck::applyMeterPanWeight(5001, 0.5), 2500u);
  EXPECT_EQ(deck::applyMeterPanWeight(5000, 0.0), 0u);
  EXPECT_EQ(deck::applyMeterPanWeight(5000, std::nan("")), 0u);
}

TEST(LevelMeter, SideStoresTheWeightedValueBack) {
  // Right side of a deck panned half left: the weighted value is what is
  // kept, so the next equal level counts as a rise again.
  uint32_t smoothed = 0;
  EXPECT_EQ(deck::updateMeterSide(smoothed, 0.8f, 0.5), 4000u);
  EXPECT_EQ(smoothed, 4000u);
  EXPECT_EQ(deck::updateMeterSide(smoothed, 0.8f, 0.5), 4000u);
  EXPECT_EQ(deck::updateMeterSide(smoothed, 0.2f, 1.0), 3400u);  // 0.7 x 4000 + 0.3 x 2000
}

}  // namespace
