// Tracker modules: a module written by the test, opened in every mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "format_writers.hpp"
#include "pcm_compare.hpp"
#include "sound_fixture.hpp"

namespace {

// Writes a small tracker module to disk, opens it through the sound system and checks what comes
// out against the frame counts and row length published by the module writer. The fixture puts a
// fresh song file in place before each test, and the tests read it back as interleaved 16-bit
// stereo, so sample counts are halved to get frames. Length, loudness per row and seeking are
// checked on the intact song; damaged variants are written beside it to separate files that must
// be refused with a format error or, if only sample data is lost, play at full length.
constexpr FMOD_MODE kAllModes[] = {kAccurateStream, kQuickStream, kInMemory, kCompressed};

class ModuleTest : public SilentSystemTest {
 protected:
  void SetUp() override {
    SilentSystemTest::SetUp();
    path_ = dir_.file("song.mod");
    testaudio::writeBytes(path_, formats::protrackerModule());
  }
  std::string path_;
};

TEST_F(ModuleTest, SongLengthFormatAndDeliveredFramesAgreeInEveryMode) {
  for (FMOD_MODE mode : kAllModes) {
    SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << mode);
    FMOD::Sound *sound = open(path_, mode);
    ASSERT_NE(sound, nullptr);
    // Both units must describe the same song: 1920 ms at 44100 Hz is 84672 frames.
    EXPECT_EQ(lengthIn(sound, FMOD_TIMEUNIT_PCM), formats::kModuleFrames);
    EXPECT_EQ(lengthIn(sound, FMOD_TIMEUNIT_MS), 1920u);

    FMOD_SOUND_TYPE type;
    FMOD_SOUND_FORMAT format;
    int channels = 0, bits = 0;
    float rate = 0;
    sound->getFormat(&type, &format, &channels, &bits);
    sound->getDefaults(&rate, nullptr, nullptr, nullptr);
    EXPECT_EQ(type, FMOD_SOUND_TYPE_MOD);
    EXPECT_EQ(format, FMOD_SOUND_FORMAT_PCM16);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(rate, 44100.0f);

    // Plays once through: the whole song, then the end, no loop back to row 0.
    std::vector<int16_t> pcm = readFrames(sound, formats::kModuleFrames + 5000, 2);
    EXPECT_EQ(pcm.size() / 2, formats::kModuleFrames);
    sound->release();
  }
}

TEST_F(ModuleTest, NotesSoundOnTheirRows) {
  FMOD::Sound *sound = open(path_, kAccurateStream);
  ASSERT_NE(sound, nullptr);
  std::vector<int16_t> pcm = readFrames(sound, formats::kModuleFrames, 2);
  ASSERT_EQ(pcm.size() / 2, formats::kModuleFrames);
  const size_t row = formats::kModuleFramesPerRow;
  // Row 0 starts the first note at once; rows 4 and 8 add two more voices,
  // so the level rises row by row; row 12 silences the first voice.
  double firstRow = pcmcmp::rms(pcm, 0, row);
  // The window starts one row after the new voice enters and stops before row 8 adds the next, so
  // it holds a steady mix. The later window likewise ends where row 12 silences a voice.
  double rowsFourToEight = pcmcmp::rms(pcm, 5 * row, 8 * row);
  double rowsEightToTwelve = pcmcmp::rms(pcm, 9 * row, 12 * row);
  EXPECT_GT(firstRow, 500.0);
  EXPECT_GT(rowsFourToEight, firstRow * 1.2);
  EXPECT_GT(rowsEightToTwelve, rowsFourToEight * 1.1);
}

TEST_F(ModuleTest, SeeksLandOnTheExactFrame) {
  FMOD::Sound *reference = open(path_, kAccurateStream);
  ASSERT_NE(reference, nullptr);
  const std::vector<int16_t> whole = readFrames(reference, formats::kModuleFrames, 2);
  ASSERT_EQ(whole.size() / 2, formats::kModuleFrames);

  for (FMOD_MODE mode : {kAccurateStream, kCompressed}) {
    // One sound serves all the targets, so going from 5292 to 777 also tests a backward seek.
    FMOD::Sound *sound = open(path_, mode);
    ASSERT_NE(sound, nullptr);
    // Row starts, frames inside rows and inside ticks, and the very end.
    for (uint64_t target : {uint64_t{0}, uint64_t{5292}, uint64_t{777}, uint64_t{30001}, uint64_t{52919},
                            formats::kModuleFrames - 100, formats::kModuleFrames}) {
      // The hex flag is sticky, so std::dec is needed to print the target in decimal.
      SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << mode << std::dec << " seek to " << target);
      ASSERT_EQ(sound->seekData(static_cast<unsigned>(target)), FMOD_OK);
      std::vector<int16_t> got = readFrames(sound, 4096, 2);
      // Near the end the read comes up short: 100 frames for the target 100 before the end, and
      // none for the end itself.
      size_t expected = std::min<size_t>(4096, formats::kModuleFrames - target);
      ASSERT_EQ(got.size() / 2, expected);
      // Offsets here count samples, not frames, so frame 5292 compares from sample 10584. The
      // tolerance is 0, which demands identical output.
      EXPECT_TRUE(pcmcmp::sameWithin(got, whole, target * 2, pcmcmp::kModuleSeekTolerance))
          << pcmcmp::firstDifference(got, whole, target * 2);
    }
    sound->release();
  }
}

TEST_F(ModuleTest, BadModulesAreRefusedWithFormat) {
  const std::vector<uint8_t> good = formats::protrackerModule();
  // The fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<uint8_t> noise(4000);
  for (auto &b : noise) b = static_cast<uint8_t>(random());
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"noise.mod", noise},
      {"noise.xm", noise},
      {"noise.it", noise},
      {"noise.s3m", noise},
      {"cut-before-signature.mod", std::vector<uint8_t>(good.begin(), good.begin() + 1000)},
      {"signature-only.xm", {'E', 'x', 't', 'e', 'n', 'd', 'e', 'd', ' ', 'M', 'o', 'd', 'u', 'l', 'e', ':', ' '}},
  };
  for (const Case &c : cases) {
    std::string path = dir_.file(c.name);
    testaudio::writeBytes(path, c.bytes);
    for (FMOD_MODE mode : kAllModes) {
      FMOD::Sound *sound = nullptr;
      EXPECT_EQ(system_->createSound(path.c_str(), mode, nullptr, &sound), FMOD_ERR_FORMAT) << c.name;
      EXPECT_EQ(sound, nullptr);
    }
  }
}

TEST_F(ModuleTest, AModuleCutInsideItsSampleStillPlaysItsSong) {
  // The pattern is whole; only the sample's tail is missing. Trackers play
  // such files, and so do we: same song, same length.
  std::vector<uint8_t> bytes = formats::protrackerModule();
  // The sample data must be longer than 1500 bytes, or this cut would reach into the pattern.
  bytes.resize(bytes.size() - 1500);
  std::string path = dir_.file("cut.mod");
  testaudio::writeBytes(path, bytes);
  FMOD::Sound *sound = open(path, kAccurateStream);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(lengthIn(sound, FMOD_TIMEUNIT_PCM), formats::kModuleFrames);
  // Asking for 10 extra frames shows that the song also ends on time.
  EXPECT_EQ(readFrames(sound, formats::kModuleFrames + 10, 2).size() / 2, formats::kModuleFrames);
}

}  // namespace
