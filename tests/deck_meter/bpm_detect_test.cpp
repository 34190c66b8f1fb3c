// The live tempo detector: its lag window per sample rate, decimation across
// blocks, silence and constant input, click tracks fed block by block, and no
// allocation once it runs.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "allocation_counter.hpp"
#include "deck/tempo/bpm_counter.hpp"
#include "deck/tempo/bpm_detect.hpp"
#include "test_support.hpp"

namespace {

constexpr unsigned int kBlockFrames = 1024;

// Feeds interleaved stereo floats block by block as the "BPMCounter" unit
// does; returns the tempo after every block.
std::vector<float> feedStereo(BPMDetect &detector, const std::vector<float> &audio, unsigned int blockFrames = kBlockFrames) {
  std::vector<float> tempos;
  const size_t frames = audio.size() / 2;
  for (size_t start = 0; start + blockFrames <= frames; start += blockFrames) {
    BPMCounterFeed(detector, audio.data() + 2 * start, blockFrames, 2);
    tempos.push_back(detector.getBpm());
  }
  return tempos;
}

TEST(BPMDetect, LagWindowCoversFortyFiveToTwoHundredThirtyBeatsPerMinute) {
  struct Case {
    int rate;
    bool usable;
    int decimateBy, windowLen, windowStart;
  } cases[] = {
      {44100, true, 88, 668, 130}, {48000, true, 96, 666, 130}, {22050, true, 44, 668, 130},
      {8000, true, 16, 666, 130},  {4500, true, 9, 666, 130},   {96000, true, 192, 666, 130},
      {4499, false, 8, 0, 0},      {0, false, 0, 0, 0},         {-44100, false, 0, 0, 0},
  };
  for (const Case &c : cases) {
    BPMDetect detector(2, c.rate);
    EXPECT_EQ(detector.isUsable(), c.usable) << c.rate;
    EXPECT_EQ(detector.getDecimateBy(), c.decimateBy) << c.rate;
    EXPECT_EQ(detector.getWindowLen(), c.windowLen) << c.rate;
    EXPECT_EQ(detector.getWindowStart(), c.windowStart) << c.rate;
    EXPECT_EQ(detector.getBpm(), 0.0f);
  }
  EXPECT_FALSE(BPMDetect(0, 44100).isUsable());
}

TEST(BPMDetect, DecimationRemainderCarriesOverBetweenBlocks) {
  // 1024 frames at a decimation of 88: 11 samples and 56 left over, which
  // make the next block give 12.
  BPMDetect detector(2, 44100);
  const std::vector<float> fullScale(2 * kBlockFrames, 1.0f);
  BPMCounterFeed(detector, fullScale.data(), kBlockFrames, 2);
  EXPECT_EQ(detector.getDecimatedCount(), 11);
  BPMCounterFeed(detector, fullScale.data(), kBlockFrames, 2);
  EXPECT_EQ(detector.getDecimatedCount(), 23);
}

TEST(BPMDetect, StereoBlockIsFoldedToMonoInPlace) {
  BPMDetect detector(2, 44100);
  int16_t block[] = {100, 300, -5, 2, 32767, 32767};
  detector.inputSamples(block, 3);
  EXPECT_EQ(block[0], 200);
  EXPECT_EQ(block[1], -1);  // integer division truncates toward zero
  EXPECT_EQ(block[2], 32767);
}

TEST(BPMDetect, UnusableDetectorIgnoresItsInput) {
  BPMDetect detector(2, 4000);
  ASSERT_FALSE(detector.isUsable());
  EXPECT_EQ(detector.scratchBlock(), nullptr);
  const auto clicks = testsupport::clickTrack(4000, 120.0, 10.0);
  feedStereo(detector, clicks, 256);
  std::vector<int16_t> raw(512, 1000);
  detector.inputSamples(raw.data(), 256);
  EXPECT_EQ(detector.getDecimatedCount(), 0);
  EXPECT_EQ(detector.getBpm(), 0.0f);
}

TEST(BPMDetect, SilenceAndConstantInputFindNoTempo) {
  struct Case {
    const char *what;
    float value;
  } cases[] = {{"silence", 0.0f}, {"quiet constant", 0.2f}, {"full-scale constant", 1.0f}};
  for (const Case &c : cases) {
    BPMDetect detector(2, 44100);
    const std::vector<float> audio(static_cast<size_t>(2 * 44100 * 30), c.value);
    const auto tempos = feedStereo(detector, audio);
    EXPECT_EQ(tempos.back(), 0.0f) << c.what;
    EXPECT_EQ(detector.getDecimatedCount(), static_cast<int64_t>(tempos.size()) * kBlockFrames / 88) << c.what;
  }
}

TEST(BPMDetect, ClickTrackFedBlockByBlockGivesItsTempoWithinFifteenSeconds) {
  struct Case {
    int rate;
    double bpm;
  } cases[] = {{44100, 120.0}, {48000, 120.0}, {44100, 90.0}, {44100, 128.0}, {44100, 140.0}};
  for (const Case &c : cases) {
    BPMDetect detector(2, c.rate);
    const auto clicks = testsupport::clickTrack(c.rate, c.bpm, 15.0);
    const auto tempos = feedStereo(detector, clicks);
    ASSERT_FALSE(tempos.empty());
    // Within half a beat per minute by the end of the 15 s, and it stays
    // there over the last five seconds instead of wandering through it.
    EXPECT_NEAR(tempos.back(), c.bpm, 0.5) << c.rate << " Hz, " << c.bpm << " BPM";
    const size_t lastFiveSeconds = static_cast<size_t>(5.0 * c.rate / kBlockFrames);
    for (size_t i = tempos.size() - lastFiveSeconds; i < tempos.size(); ++i) {
      ASSERT_NEAR(tempos[i], c.bpm, 0.5) << c.rate << " Hz, " << c.bpm << " BPM, block " << i;
    }
  }
}

TEST(BPMDetect, NoAllocationOnceRunning) {
  BPMDetect detector(2, 44100);
  const auto clicks = testsupport::clickTrack(44100, 120.0, 12.0);
  const size_t frames = clicks.size() / 2;
  // The first block settles nothing that the later ones need; count from the
  // second on, through a full history window and well past it.
  BPMCounterFeed(detector, clicks.data(), kBlockFrames, 2);
  testsupport::startCountingAllocations();
  for (size_t start = kBlockFrames; start + kBlockFrames <= frames; start += kBlockFrames) {
    BPMCounterFeed(detector, clicks.data() + 2 * start, kBlockFrames, 2);
  }
  EXPECT_EQ(testsupport::stopCountingAllocations(), 0);
  EXPECT_GT(detector.getBpm(), 0.0f);
}

}  // namespace

// The autocorrelation sums eight products at a time: every sum must be the
// exact one, at the envelope's full range and at every tail length.
TEST(BPMDetect, EnvelopeCorrelationIsExact) {
  std::vector<int16_t> env(700);
  uint32_t seed = 5;
  for (int16_t &v : env) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<int16_t>(seed >> 17);  // 0..32767
  }
  for (size_t i = 0; i < 40; ++i) env[i] = 32767;  // the largest products
  for (int count : {0, 1, 7, 8, 9, 63, 130, 200})
    for (int lag : {0, 1, 5, 130, 499}) {
      int64_t expected = 0;
      for (int i = 0; i < count; ++i) expected += static_cast<int64_t>(env[i]) * env[i + lag];
      EXPECT_EQ(envelopeCorrelation(env.data(), lag, count), expected) << "count " << count << " lag " << lag;
    }
}
