// The calling contract: order, refusals, what a refused step leaves behind,
// and per-thread state.
#include "beat_detection_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using beattest::analyse;
using beattest::beatTimes;
using beattest::clicks;

TEST(BeatDetectionContract, RefusesUnknownModes) {
  // The values just outside the accepted modes 1 and 2, and the largest unsigned one, which would
  // be -1 if read as signed.
  for (unsigned mode : {0u, 3u, 0xffffffffu}) {
    EXPECT_EQ(VT_InitBeatDetection(mode), 0) << mode;
    unsigned block = 0;
    EXPECT_EQ(VT_SetConfig(2, 44100, 1000, &block), 0) << "configured after a refused start, mode " << mode;
    EXPECT_EQ(block, 0u);
    VT_DeInitBeatDetection();
  }
}

TEST(BeatDetectionContract, RefusesConfigurationsOutOfRangeAndLeavesTheBlockSize) {
  struct Case {
    int channels;
    float rate;
  };
  // Ordered comparisons with NaN are false, so a check of the form "below 8000 or above 192000"
  // would let it pass.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 0 and 9 channels, and 7999 and 192001 Hz, each miss an accepted limit by one.
  for (const Case c : {Case{0, 44100}, Case{-1, 44100}, Case{9, 44100}, Case{2, 0}, Case{2, 7999},
                       Case{2, 192001}, Case{2, nan}, Case{2, -44100}}) {
    ASSERT_EQ(VT_InitBeatDetection(2), 1);
    unsigned block = 0;
    EXPECT_EQ(VT_SetConfig(c.channels, c.rate, 44100, &block), 0) << c.channels << " channels at " << c.rate;
    EXPECT_EQ(block, 0u);
    // The engine still finishes and asks: no audio, no tempo, no events.
    VT_FinishProcessing();
    // None of these starting values is a valid answer, so the zeros expected below prove that a
    // refused find still writes all three outputs. The pointer is only compared, never followed.
    float bpm = -1;
    BeatEvent *first = reinterpret_cast<BeatEvent *>(1);
    unsigned count = 99;
    EXPECT_EQ(VT_FindBeats(&bpm, &first, &count), 0);
    EXPECT_EQ(bpm, 0.0f);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(count, 0u);
    // A refused configuration does not undo the start, so there is still something to end.
    EXPECT_EQ(VT_DeInitBeatDetection(), 1);
  }
}

TEST(BeatDetectionContract, AcceptsEveryRateAndChannelCountInRange) {
  for (int channels : {1, 2, 6, 8}) {
    for (float rate : {8000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
      ASSERT_EQ(VT_InitBeatDetection(2), 1);
      unsigned block = 0;
      EXPECT_EQ(VT_SetConfig(channels, rate, 0, &block), 1) << channels << " " << rate;
      EXPECT_GT(block, 0u);
      // The block is counted in bytes and a sample takes two, so six channels need a multiple of
      // 12.
      EXPECT_EQ(block % (2u * channels), 0u) << "a block holds whole frames";
      VT_DeInitBeatDetection();
    }
  }
}

TEST(BeatDetectionContract, CallsOutOfOrderAreRefused) {
  unsigned block = 0;
  // Holds only if no earlier test left an analysis open on this thread, which is why each one ends
  // what it started.
  EXPECT_EQ(VT_SetConfig(2, 44100, 0, &block), 0) << "configure before start";
  EXPECT_EQ(VT_DeInitBeatDetection(), 0) << "end without start";

  ASSERT_EQ(VT_InitBeatDetection(2), 1);
  ASSERT_EQ(VT_SetConfig(1, 44100, 0, &block), 1);
  float bpm = -1;
  BeatEvent *first = nullptr;
  EXPECT_EQ(VT_FindBeats(&bpm, &first, nullptr), 0) << "find before the feeding is finished";
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(VT_SetConfig(1, 44100, 0, &block), 0) << "configure twice";
  VT_PutFrame(nullptr, block);  // ignored, no crash
  VT_FinishProcessing();
  // Half as many samples as the block has bytes. The temporary vector lives until the call
  // returns.
  VT_PutFrame(std::vector<int16_t>(block / 2, 1000).data(), block);  // after finishing: ignored
  EXPECT_EQ(VT_FindBeats(&bpm, &first, nullptr), 0) << "silence holds no beats";
  EXPECT_EQ(VT_FindBeats(&bpm, &first, nullptr), 0) << "asked twice";
  VT_DeleteBeats(nullptr);
  EXPECT_EQ(VT_DeInitBeatDetection(), 1);
}

TEST(BeatDetectionContract, TempoOnlyModeAnswersNoEvents) {
  const auto pcm = clicks(beatTimes(120, 0.5, 20), 20, 2, 44100);
  const auto a = analyse(pcm, 2, 44100, 1);
  // Success does not imply events: this mode answers 1 with an empty list.
  EXPECT_EQ(a.findResult, 1);
  EXPECT_NEAR(a.bpm, 120.0, 0.5);
  EXPECT_TRUE(a.events.empty());
}

// The entry points have no context argument; two Java threads analysing at
// once must each get the answer for their own song.
TEST(BeatDetectionContract, TwoThreadsAnalyseAtOnceWithoutMixingSongs) {
  // The songs differ in tempo, channels and rate, and neither tempo is half or double the other,
  // so a swapped answer cannot pass as an octave error.
  const auto slow = clicks(beatTimes(92, 0.2, 30), 30, 2, 44100);
  const auto fast = clicks(beatTimes(141, 0.3, 30), 30, 1, 48000);
  beattest::Analysis a, b;
  for (int round = 0; round < 3; ++round) {
    // Each thread writes only its own result, and both are read after the joins.
    std::thread one([&] { a = analyse(slow, 2, 44100); });
    std::thread two([&] { b = analyse(fast, 1, 48000); });
    one.join();
    two.join();
    EXPECT_EQ(a.findResult, 1);
    EXPECT_EQ(b.findResult, 1);
    EXPECT_NEAR(a.bpm, 92.0, 0.5);
    EXPECT_NEAR(b.bpm, 141.0, 0.5);
  }
}
