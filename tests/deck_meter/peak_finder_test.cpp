// The beat-period search in the autocorrelation: mass centre of a clear hump,
// and every way a hump can fail to be clear.
#include <gtest/gtest.h>

#include <vector>

#include "deck/tempo/bpm_detect.hpp"
#include "deck/tempo/peak_finder.hpp"

namespace {

// Correlation lags as the detector has them at 44100 Hz.
constexpr int kWindowStart = 130;
constexpr int kWindowLen = 668;

std::vector<float> flatWithHump(float base, std::initializer_list<std::pair<int, float>> points) {
  std::vector<float> data(kWindowLen, base);
  for (const auto &[pos, value] : points) data[static_cast<size_t>(pos)] = value;
  return data;
}

TEST(PeakFinder, MassCentreOfTheHumpAboveTheCutGivesTheBeatPeriod) {
  // Cut level 0.7 x 57 + 0.3 x 10 = 42.9: only lags 250 and 251 lie above it.
  const auto data = flatWithHump(10.0f, {{248, 20}, {249, 30}, {250, 43}, {251, 57}, {252, 30}, {253, 20}});
  PeakFinder finder;
  const double peak = finder.detectPeak(data.data(), kWindowStart, kWindowLen);
  EXPECT_NEAR(peak, (250.0 * 43 + 251.0 * 57) / 100.0, 1e-9);
  EXPECT_NEAR(peak, 250.57, 1e-9);
  // At 44100 Hz (decimation by 88) a period of 250.57 decimated samples is
  // 0.5 s: 120 beats per minute.
  EXPECT_NEAR(BPMDetect::bpmFromPeakPosition(peak, 88, 44100), 120.0f, 0.001f);
}

TEST(PeakFinder, NoClearPeakGivesZero) {
  struct Case {
    const char *what;
    std::vector<float> data;
  };
  std::vector<float> falling(kWindowLen);
  for (int i = 0; i < kWindowLen; ++i) falling[static_cast<size_t>(i)] = static_cast<float>(kWindowLen - i);
  std::vector<float> atTop(kWindowLen, 10.0f);
  atTop[kWindowLen - 2] = 30.0f;
  atTop[kWindowLen - 1] = 60.0f;  // still above the cut where the range ends
  const Case cases[] = {
      {"silence", std::vector<float>(kWindowLen, 0.0f)},
      {"flat", std::vector<float>(kWindowLen, 5.0f)},
      {"falling from the lower bound", falling},
      {"peak only 1.2 x ground", flatWithHump(10.0f, {{300, 11}, {301, 12}, {302, 11}})},
      {"hump cut by the upper bound", atTop},
  };
  for (const Case &c : cases) {
    PeakFinder finder;
    EXPECT_EQ(finder.detectPeak(c.data.data(), kWindowStart, kWindowLen), 0.0) << c.what;
  }
}

TEST(PeakFinder, HumpOnAnEmptyFloorIsAClearPeak) {
  // Sparse onsets leave the correlation at 0 between the beats.
  const auto data = flatWithHump(0.0f, {{299, 10}, {300, 40}, {301, 40}, {302, 10}});
  PeakFinder finder;
  EXPECT_NEAR(finder.detectPeak(data.data(), kWindowStart, kWindowLen), 300.5, 1e-9);
}

TEST(PeakFinder, PeakOnAMultipleOfTheBeatGoesBackToTheBeat) {
  struct Case {
    const char *what;
    float atBeat;      // hump at lag 200 (and at 400, the double period, 100)
    float atTriple;    // hump at lag 600
    double expected;
  } cases[] = {
      {"beat hump at 90 % of the double", 90.0f, 0.0f, 200.0},
      {"beat hump at 81 % of the double", 81.0f, 0.0f, 200.0},
      {"beat hump at 70 % of the double", 70.0f, 0.0f, 400.0},
      {"peak at the triple period", 90.0f, 110.0f, 200.0},
  };
  for (const Case &c : cases) {
    auto data = flatWithHump(1.0f, {{199, 30}, {200, c.atBeat}, {201, 30}, {399, 30}, {400, 100}, {401, 30}});
    if (c.atTriple > 0.0f) {
      data[599] = 30.0f;
      data[600] = c.atTriple;
      data[601] = 30.0f;
    }
    PeakFinder finder;
    EXPECT_NEAR(finder.detectPeak(data.data(), kWindowStart, kWindowLen), c.expected, 1e-9) << c.what;
  }
}

TEST(PeakFinder, FirstOfEqualPeaksWins) {
  // Two equal humps: the one at the lower lag (the faster tempo) is taken.
  const auto data = flatWithHump(10.0f, {{299, 20}, {300, 50}, {301, 20}, {499, 20}, {500, 50}, {501, 20}});
  PeakFinder finder;
  EXPECT_NEAR(finder.detectPeak(data.data(), kWindowStart, kWindowLen), 300.0, 1e-9);
}

TEST(PeakFinder, GroundWalkStopsAfterMoreThanFiveClimbs) {
  struct Case {
    int climbs;
    bool reachesDeepValley;
  } cases[] = {{5, true}, {6, false}};
  for (const Case &c : cases) {
    // Peak 50 at 0, down to 10 at 3, then c.climbs uphill steps, then a deep
    // valley of 1 behind them.
    std::vector<float> data = {50, 40, 20, 10};
    for (int i = 1; i <= c.climbs; ++i) data.push_back(10.0f + static_cast<float>(i));
    const int deep = static_cast<int>(data.size());
    data.resize(24, 1.0f);
    PeakFinder finder;
    finder.detectPeak(data.data(), 0, static_cast<int>(data.size()));
    EXPECT_EQ(finder.findGround(data.data(), 0, +1), c.reachesDeepValley ? deep : 3) << c.climbs << " climbs";
  }
}

TEST(PeakFinder, EmptyOrInvertedRangeGivesZero) {
  const std::vector<float> data(16, 1.0f);
  PeakFinder finder;
  EXPECT_EQ(finder.detectPeak(data.data(), 8, 8), 0.0);
  EXPECT_EQ(finder.detectPeak(data.data(), 9, 3), 0.0);
  EXPECT_EQ(finder.detectPeak(nullptr, 0, 16), 0.0);
}

}  // namespace
