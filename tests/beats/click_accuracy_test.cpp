// Clicks at known times: tempo, beat times and the event values, across the
// DJ tempo range, both common rates, mono and stereo.
#include "beat_detection_support.hpp"
#include "beat_scores.hpp"

#include <gtest/gtest.h>

#include <cmath>

using beattest::analyse;
using beattest::beatTimes;
using beattest::clicks;

struct ClickCase {
  double bpm;
  int rate;
  int channels;
};

class ClickTempo : public ::testing::TestWithParam<ClickCase> {};

TEST_P(ClickTempo, FindsTempoAndEveryBeat) {
  const ClickCase c = GetParam();
  const double length = 40;
  const auto truth = beatTimes(c.bpm, 0.37, length - 0.5);
  const auto a = analyse(clicks(truth, length, c.channels, c.rate), c.channels, c.rate);
  ASSERT_EQ(a.findResult, 1);
  // A steady click fixes the tempo far better than the 4 % users accept.
  EXPECT_NEAR(a.bpm, c.bpm, c.bpm * 0.002);
  const auto detected = beattest::eventSeconds(a);
  EXPECT_GE(beatscore::fMeasure(detected, truth, 0.070), 0.97);
  // Tighter than the ±70 ms of the scores: a DJ grid must sit on the click.
  EXPECT_GE(beatscore::fMeasure(detected, truth, 0.015), 0.95);
}

// A bare click near 180 BPM has nothing that tells it from its half (no
// harmony, no subdivision); the analyser then takes the octave DJ tempi
// cluster in, the half. With music on top the bar decides (pattern tests).
INSTANTIATE_TEST_SUITE_P(Tempi, ClickTempo,
                         ::testing::Values(ClickCase{70.0, 44100, 2}, ClickCase{87.5, 48000, 1},
                                           ClickCase{123.4, 44100, 1}, ClickCase{128.0, 48000, 2},
                                           ClickCase{150.2, 22050, 2}, ClickCase{174.0, 44100, 2},
                                           ClickCase{166.0, 96000, 1}));

TEST(ClickEvents, ValuesFollowTheDocumentedUnits) {
  const double bpm = 120;
  const auto truth = beatTimes(bpm, 1.0, 30);
  const auto a = analyse(clicks(truth, 31, 2, 44100), 2, 44100);
  ASSERT_EQ(a.findResult, 1);
  ASSERT_GT(a.events.size(), 50u);
  for (size_t i = 0; i < a.events.size(); ++i) {
    const BeatEvent &e = a.events[i];
    if (i > 0) {
      // Milliseconds: a 120 BPM beat is 500 ms after the one before.
      EXPECT_NEAR(e.keyDown - a.events[i - 1].keyDown, 500.0, 2.0) << i;
      // Bar positions count 1, 2, 3, 4, 1, ...
      EXPECT_EQ(static_cast<int>(e.scoreBeat), static_cast<int>(a.events[i - 1].scoreBeat) % 4 + 1) << i;
    }
    EXPECT_GE(e.scoreBeat, 1.0);
    EXPECT_LE(e.scoreBeat, 4.0);
    EXPECT_GE(e.salience, 0.0);
    EXPECT_LE(e.salience, 1.0);
  }
  EXPECT_NEAR(a.events.front().keyDown, 1000.0, 15.0);
}

TEST(ClickEvents, SalienceIsLowWhereTheClicksStop) {
  // 16 beats, 8 beats of silence, 16 beats: the grid runs through the gap
  // (a DJ mixes through a break) but says nothing sounds there.
  std::vector<double> truth = beatTimes(125, 0.5, 0.5 + 16 * 0.48);
  const auto second = beatTimes(125, 0.5 + 24 * 0.48, 0.5 + 40 * 0.48);
  std::vector<double> sounding = truth;
  sounding.insert(sounding.end(), second.begin(), second.end());
  const auto a = analyse(clicks(sounding, 21, 2, 44100), 2, 44100);
  ASSERT_EQ(a.findResult, 1);
  int quietInGap = 0, inGap = 0;
  for (const BeatEvent &e : a.events) {
    const double s = e.keyDown / 1000.0;
    if (s > 0.5 + 15.5 * 0.48 && s < 0.5 + 23.5 * 0.48) {
      ++inGap;
      quietInGap += e.salience < 0.2;
    } else {
      EXPECT_GT(e.salience, 0.5) << s;
    }
  }
  EXPECT_GE(inGap, 7);
  EXPECT_EQ(quietInGap, inGap);
}
