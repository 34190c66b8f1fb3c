// Rendered drum and bass patterns with exact truth: tempo, beats and bar
// positions on music rather than clicks.
#include "beat_detection_support.hpp"
#include "beat_patterns.hpp"
#include "beat_scores.hpp"

#include <gtest/gtest.h>

#include <cmath>

using beatpatterns::Style;

struct PatternCase {
  Style style;
  double bpm;
  int rate;
};

class PatternTempo : public ::testing::TestWithParam<PatternCase> {};

TEST_P(PatternTempo, TempoAndBeatsMatchTheScore) {
  const PatternCase c = GetParam();
  const auto song = beatpatterns::render(c.style, c.bpm, 45, c.rate, 11);
  const auto a = beattest::analyse(song.stereo, 2, c.rate);
  ASSERT_EQ(a.findResult, 1);
  EXPECT_TRUE(beatscore::acc1(a.bpm, c.bpm)) << a.bpm;
  EXPECT_GE(beatscore::fMeasure(beattest::eventSeconds(a), song.beatSeconds), 0.9);
}

INSTANTIATE_TEST_SUITE_P(Styles, PatternTempo,
                         ::testing::Values(PatternCase{Style::FourOnTheFloor, 126.3, 44100},
                                           PatternCase{Style::Breakbeat, 94.1, 48000},
                                           PatternCase{Style::Swing, 118.7, 44100},
                                           PatternCase{Style::FreeIntro, 131.4, 44100},
                                           PatternCase{Style::Breakdown, 122.2, 48000},
                                           // Off-beat parts outweighing the beats over the song: a skank
                                           // and hats (one-drop), an off-beat bass, syncopated kicks.
                                           PatternCase{Style::Reggae, 82.4, 44100},
                                           PatternCase{Style::FourOnTheFloor, 152.7, 32000},
                                           PatternCase{Style::Breakbeat, 133.9, 44100},
                                           PatternCase{Style::DrumAndBass, 172.5, 48000},
                                           // Periodicities a third off the beat (4/3, 2/3 of it) that a
                                           // plain comb or the harmony alone can prefer.
                                           PatternCase{Style::Steppers, 83.7, 48000},
                                           PatternCase{Style::FourOnTheFloor, 118.3, 44100},
                                           PatternCase{Style::Swing, 165.2, 32000},
                                           // Fast four-on-the-floor with an off-beat bass: its half has the
                                           // same periodicities; the bar of the harmony tells them apart.
                                           PatternCase{Style::FourOnTheFloor, 172.8, 96000},
                                           PatternCase{Style::FourOnTheFloor, 174.8, 44100},
                                           // Slow off-beat styles: kick (or one-drop) and an off-beat
                                           // skank, bass and hat with nothing between them. Their double
                                           // has the same periodicities and a prior closer to 120.
                                           PatternCase{Style::Steppers, 79.3, 48000},
                                           PatternCase{Style::Reggae, 68.8, 44100}));

TEST(PatternBars, DownbeatsLandOnTheBarStarts) {
  const auto song = beatpatterns::render(Style::FourOnTheFloor, 124.0, 45, 44100, 3);
  const auto a = beattest::analyse(song.stereo, 2, 44100);
  ASSERT_EQ(a.findResult, 1);
  size_t matched = 0, right = 0;
  for (const BeatEvent &e : a.events) {
    for (size_t i = 0; i < song.beatSeconds.size(); ++i) {
      if (std::fabs(song.beatSeconds[i] - e.keyDown / 1000.0) < 0.07) {
        ++matched;
        right += static_cast<int>(e.scoreBeat) == song.barPositions[i];
        break;
      }
    }
  }
  ASSERT_GT(matched, 60u);
  EXPECT_GE(right, matched * 9 / 10);
}
