// The "BPMCounter" unit: it never alters the sound, survives a missing unit,
// and feeds the detector the same 16-bit magnitudes whatever the mixer's
// channel layout and block length.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "deck/tempo/bpm_counter.hpp"
#include "deck/tempo/bpm_detect.hpp"
#include "test_support.hpp"

namespace {

TEST(BPMCounter, WithoutUnitStateReportsMemoryError) {
  std::vector<float> in(8, 0.5f), out(8, 0.0f);
  EXPECT_EQ(BPMCounter(nullptr, in.data(), out.data(), 4, 2, 2), FMOD_ERR_MEMORY);
}

TEST(BPMCounter, WithoutUnitLogsAndStillPassesTheSoundOn) {
  testsupport::takeDebugLines();
  FMOD_DSP_STATE state{};
  const std::vector<float> in = {0.1f, -0.2f, 0.3f, -0.4f};
  std::vector<float> out(4, 9.0f);
  EXPECT_EQ(BPMCounter(&state, const_cast<float *>(in.data()), out.data(), 2, 2, 2), FMOD_OK);
  EXPECT_EQ(out, in);
  const auto lines = testsupport::takeDebugLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "NO fdsp!\n");
}

TEST(BPMCounter, PassThroughMatchesChannelLayouts) {
  struct Case {
    int inChannels, outChannels;
    std::vector<float> in, expected;
  };
  const Case cases[] = {
      {2, 2, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {1, 2, {1, 2}, {1, 0, 2, 0}},
      {2, 1, {1, 2, 3, 4}, {1, 3}},
      {3, 2, {1, 2, 3, 4, 5, 6}, {1, 2, 4, 5}},
  };
  for (const Case &c : cases) {
    std::vector<float> out(c.expected.size(), 9.0f);
    const auto frames = static_cast<unsigned int>(c.in.size() / static_cast<size_t>(c.inChannels));
    BPMCounterPassThrough(c.in.data(), out.data(), frames, c.inChannels, c.outChannels);
    EXPECT_EQ(out, c.expected) << c.inChannels << " -> " << c.outChannels;
  }
  std::vector<float> inPlace = {0.25f, -0.5f};
  BPMCounterPassThrough(inPlace.data(), inPlace.data(), 1, 2, 2);
  EXPECT_EQ(inPlace, (std::vector<float>{0.25f, -0.5f}));
}

// Magnitudes the unit must hand over: |x| x 16384 truncated, capped.
int16_t expectedMagnitude(float x) {
  if (std::isnan(x)) return 0;
  const double scaled = std::fabs(static_cast<double>(x)) * 16384.0;
  return static_cast<int16_t>(std::min(scaled, 32767.0));
}

TEST(BPMCounter, FeedsTruncatedMagnitudesLikeDirectInput) {
  // The same clicks through the unit's float path and as precomputed 16-bit
  // magnitudes straight into inputSamples must leave two detectors alike.
  auto audio = testsupport::clickTrack(44100, 120.0, 12.0);
  audio[10] = 2.5f;  // beyond full scale: capped, not wrapped
  audio[11] = -std::numeric_limits<float>::infinity();
  audio[12] = std::numeric_limits<float>::quiet_NaN();
  BPMDetect throughUnit(2, 44100), direct(2, 44100);
  constexpr unsigned int kFrames = 1024;
  std::vector<int16_t> block(2 * kFrames);
  for (size_t start = 0; start + kFrames <= audio.size() / 2; start += kFrames) {
    BPMCounterFeed(throughUnit, audio.data() + 2 * start, kFrames, 2);
    for (size_t i = 0; i < block.size(); ++i) block[i] = expectedMagnitude(audio[2 * start + i]);
    direct.inputSamples(block.data(), static_cast<int>(kFrames));
    ASSERT_EQ(throughUnit.getBpm(), direct.getBpm()) << "block at frame " << start;
  }
  EXPECT_EQ(throughUnit.getDecimatedCount(), direct.getDecimatedCount());
  EXPECT_NEAR(throughUnit.getBpm(), 120.0f, 0.5f);
}

TEST(BPMCounter, FindsTheTempoForEveryChannelLayoutAndBlockLength) {
  struct Case {
    const char *what;
    int detectorChannels, mixerChannels;
    unsigned int blockFrames;
  } cases[] = {
      {"stereo song on a stereo mixer", 2, 2, 1024},
      {"mono song on a stereo mixer", 1, 2, 1024},
      {"stereo song on a mono mixer", 2, 1, 1024},
      {"stereo song on a 5.1 mixer", 2, 6, 1024},
      {"blocks longer than the scratch block", 2, 2, 10000},
      {"small blocks", 2, 2, 64},
  };
  const auto stereo = testsupport::clickTrack(44100, 120.0, 15.0);
  const size_t frames = stereo.size() / 2;
  for (const Case &c : cases) {
    // The clicks on the first two mixer channels, the others silent.
    std::vector<float> mixed(frames * static_cast<size_t>(c.mixerChannels), 0.0f);
    for (size_t f = 0; f < frames; ++f) {
      for (int ch = 0; ch < std::min(c.mixerChannels, 2); ++ch) {
        mixed[f * static_cast<size_t>(c.mixerChannels) + static_cast<size_t>(ch)] = stereo[2 * f + static_cast<size_t>(ch)];
      }
    }
    BPMDetect detector(c.detectorChannels, 44100);
    for (size_t start = 0; start + c.blockFrames <= frames; start += c.blockFrames) {
      BPMCounterFeed(detector, mixed.data() + start * static_cast<size_t>(c.mixerChannels), c.blockFrames,
                     c.mixerChannels);
    }
    EXPECT_NEAR(detector.getBpm(), 120.0f, 0.5f) << c.what;
  }
}

}  // namespace
