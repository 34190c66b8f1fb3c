// The "BPMCounter" unit: it never alters the sound, survives a missing unit,
// feeds the detector whatever the mixer's channel layout and block length,
// and only when the detector is its to feed.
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

// Logged once, not once a block for as long as the fault lasts.
TEST(BPMCounter, WithoutUnitLogsOnceAndStillPassesTheSoundOn) {
  testsupport::takeDebugLines();
  FMOD_DSP_STATE state{};
  const std::vector<float> in = {0.1f, -0.2f, 0.3f, -0.4f};
  for (int block = 0; block < 3; ++block) {
    std::vector<float> out(4, 9.0f);
    EXPECT_EQ(BPMCounter(&state, const_cast<float *>(in.data()), out.data(), 2, 2, 2), FMOD_OK);
    EXPECT_EQ(out, in);
  }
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

TEST(BPMCounter, FindsTheTempoForEveryChannelLayoutAndBlockLength) {
  struct Case {
    const char *what;
    int mixerChannels;
    unsigned int blockFrames;
  } cases[] = {
      {"stereo mixer", 2, 1024},
      {"mono mixer", 1, 1024},
      {"5.1 mixer, song on the front pair", 6, 1024},
      {"long blocks", 2, 10000},
      {"small blocks", 2, 64},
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
    BPMDetect detector(2, 44100);
    for (size_t start = 0; start + c.blockFrames <= frames; start += c.blockFrames) {
      BPMCounterFeed(detector, mixed.data() + start * static_cast<size_t>(c.mixerChannels), c.blockFrames,
                     c.mixerChannels);
    }
    EXPECT_NEAR(detector.getBpm(), 120.0f, 0.5f) << c.what;
  }
}

// A deck that plays through its time stretcher feeds the detector from its
// song reader; its unit then only passes the sound on.
TEST(BPMCounter, FeedsOnlyADetectorThatItIsToFeed) {
  FMOD::System *system = nullptr;
  ASSERT_EQ(FMOD_System_Create(&system), FMOD_OK);
  ASSERT_EQ(system->setOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT), FMOD_OK);
  ASSERT_EQ(system->init(4, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
  for (bool fedByUnit : {true, false}) {
    BPMDetect detector(2, 44100);
    detector.setFedByUnit(fedByUnit);
    FMOD::DSP *unit = nullptr;
    FMOD_DSP_DESCRIPTION description{};
    description.read = BPMCounter;
    description.userdata = &detector;
    ASSERT_EQ(system->createDSP(&description, &unit), FMOD_OK);
    FMOD_DSP_STATE state{};
    state.instance = reinterpret_cast<FMOD_DSP *>(unit);
    auto clicks = testsupport::clickTrack(44100, 120.0, 2.0);
    std::vector<float> out(clicks.size());
    ASSERT_EQ(BPMCounter(&state, clicks.data(), out.data(), static_cast<unsigned int>(clicks.size() / 2), 2, 2), FMOD_OK);
    EXPECT_EQ(out, clicks);
    EXPECT_EQ(detector.getFrameCount() > 0, fedByUnit) << fedByUnit;
    unit->release();
  }
  system->close();
  system->release();
}

}  // namespace
