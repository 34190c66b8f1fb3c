// The sound library's ALSA output through real libasound: PCMs defined in a
// test asoundrc (`file` over `null`, `multi`, `route`, `plug`) are listed
// with the shapes they accept, get the mix in their files, and are paced by
// the clock since they never block.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "asoundrc_home.hpp"
#include "capture.hpp"
#include "fmod.hpp"
#include "soundlib_diagnostics.h"
#include "test_audio.hpp"

namespace {

struct Listed {
  std::string name;
  FMOD_SPEAKERMODE mode = FMOD_SPEAKERMODE_STEREO;
};

std::vector<Listed> alsaDrivers() {
  FMOD::System *system = nullptr;
  EXPECT_EQ(FMOD_System_Create(&system), FMOD_OK);
  EXPECT_EQ(system->setOutput(FMOD_OUTPUTTYPE_ALSA), FMOD_OK);
  int count = 0;
  EXPECT_EQ(system->getNumDrivers(&count), FMOD_OK);
  std::vector<Listed> out;
  for (int i = 0; i < count; ++i) {
    char name[256] = {};
    Listed l;
    FMOD_CAPS caps = 0;
    int minRate = 0, maxRate = 0;
    EXPECT_EQ(system->getDriverInfo(i, name, sizeof name, nullptr), FMOD_OK);
    EXPECT_EQ(system->getDriverCaps(i, &caps, &minRate, &maxRate, &l.mode), FMOD_OK);
    l.name = name;
    out.push_back(l);
  }
  system->release();
  return out;
}

int driverIndex(const std::vector<Listed> &list, const std::string &name) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].name == name) return static_cast<int>(i);
  return -1;
}

double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// Amplitude of `hz` in one channel of a capture (Goertzel over [from, to)).
double toneLevel(const Capture &c, int channel, double hz, size_t from, size_t to) {
  const std::vector<float> x = c.channel(channel, from, to);
  const double w = 2 * M_PI * hz / c.rate;
  double s1 = 0, s2 = 0;
  for (float v : x) {
    const double s0 = v + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
  return x.empty() ? 0.0 : 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(x.size());
}

class AlsaPcmTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (system_) system_->release();
  }

  // Opens the ALSA PCM listed as `name` at `rate` in 16-bit stereo.
  void open(const std::string &name, int rate) {
    const int driver = driverIndex(alsaDrivers(), name);
    ASSERT_GE(driver, 0) << name << " is not listed";
    ASSERT_EQ(FMOD_System_Create(&system_), FMOD_OK);
    ASSERT_EQ(system_->setOutput(FMOD_OUTPUTTYPE_ALSA), FMOD_OK);
    ASSERT_EQ(system_->setDriver(driver), FMOD_OK);
    ASSERT_EQ(system_->setSoftwareFormat(rate, FMOD_SOUND_FORMAT_PCM16, 0, 0, FMOD_DSP_RESAMPLER_LINEAR), FMOD_OK);
    ASSERT_EQ(system_->setDSPBufferSize(1024, 4), FMOD_OK);
    ASSERT_EQ(system_->init(32, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
  }

  void close() {
    system_->release();
    system_ = nullptr;
  }

  // A looping stereo sound of `hz` left and `hz` x 1.5 right at half of
  // full scale, from a WAV file.
  FMOD::Sound *toneSound(FMOD::System *system, double hz, int rate) {
    const size_t frames = static_cast<size_t>(rate) * 2;
    std::vector<int16_t> pcm(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / rate;
      pcm[2 * i] = static_cast<int16_t>(16384 * std::sin(2 * M_PI * hz * t));
      pcm[2 * i + 1] = static_cast<int16_t>(16384 * std::sin(2 * M_PI * hz * 1.5 * t));
    }
    const std::string path = songs_.file("tone" + std::to_string(++songCount_) + ".wav");
    testaudio::writeWav16(path, pcm, 2, rate);
    FMOD::Sound *sound = nullptr;
    EXPECT_EQ(system->createSound(path.c_str(), FMOD_SOFTWARE | FMOD_2D | FMOD_LOOP_NORMAL, nullptr, &sound), FMOD_OK);
    return sound;
  }

  FMOD::System *system_ = nullptr;
  testaudio::TempDir songs_;
  int songCount_ = 0;
};

TEST_F(AlsaPcmTest, UserDefinedPcmsAreListedWithTheShapesTheyAccept) {
  AsoundrcHome home(filePcm("deckfile", "@DIR@/deck.wav") + multiPcm("pair", 2) + multiPcm("quad", 4) +
                    multiPcm("six", 6) + multiPcm("eight", 8) +
                    "pcm.swapped { type route slave.pcm \"pair\" ttable.0.1 1 ttable.1.0 1 }\n"
                    "pcm.resampled { type plug slave { pcm \"pair\" rate 48000 } }\n"
                    "pcm.missingslave { type file slave.pcm \"nosuchpcm\" file \"@DIR@/x.wav\" }\n"
                    "pcm.hiddenhelper { type null hint.show off }\n");
  const std::vector<Listed> list = alsaDrivers();
  struct Case {
    const char *name;
    FMOD_SPEAKERMODE mode;
  } cases[] = {{"deckfile", FMOD_SPEAKERMODE_STEREO}, {"pair", FMOD_SPEAKERMODE_STEREO},
               {"quad", FMOD_SPEAKERMODE_RAW},        {"six", FMOD_SPEAKERMODE_5POINT1},
               {"eight", FMOD_SPEAKERMODE_7POINT1},   {"swapped", FMOD_SPEAKERMODE_STEREO},
               {"resampled", FMOD_SPEAKERMODE_STEREO}};
  for (const Case &c : cases) {
    const int i = driverIndex(list, c.name);
    ASSERT_GE(i, 0) << c.name << " is not listed";
    EXPECT_EQ(list[static_cast<size_t>(i)].mode, c.mode) << c.name;
  }
  EXPECT_LT(driverIndex(list, "missingslave"), 0) << "a definition that cannot be opened is no card";
  EXPECT_LT(driverIndex(list, "hiddenhelper"), 0) << "hint.show off keeps a helper out of the list";
  EXPECT_LT(driverIndex(list, "quad_pair0"), 0);
  EXPECT_GE(driverIndex(list, "null"), 0);
}

// A file PCM takes writes at once; the mixer is paced by the clock all the
// same, and the file holds the mix for as long as it played.
TEST_F(AlsaPcmTest, FilePcmGetsTheMixAtTheClocksPace) {
  AsoundrcHome home(filePcm("deckfile", "@DIR@/deck.wav"));
  const auto opened = std::chrono::steady_clock::now();
  ASSERT_NO_FATAL_FAILURE(open("deckfile", 44100));
  FMOD::Channel *channel = nullptr;
  FMOD::Sound *sound = toneSound(system_, 441, 44100);
  ASSERT_EQ(system_->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
  soundlib_diagnostics::MixerStats before;
  ASSERT_EQ(soundlib_diagnostics::getMixerStats(system_, &before), FMOD_OK);
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = processCpuSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const double cpu = processCpuSeconds() - cpuStart;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  soundlib_diagnostics::MixerStats stats;
  ASSERT_EQ(soundlib_diagnostics::getMixerStats(system_, &stats), FMOD_OK);
  EXPECT_TRUE(stats.pacedByClock);
  // A second is 43 blocks of 1024 frames; a spinning mixer makes thousands.
  // Counted over that second only: the blocks of the start-up (making and
  // loading the song, several times slower under an emulator) are silence
  // played at the clock's pace as well.
  const uint64_t blocks = stats.blocksMixed - before.blocksMixed;
  EXPECT_LT(blocks, 70u);
  EXPECT_GT(blocks, 30u);
  EXPECT_LT(cpu / wall, 0.3) << "the process spun: " << cpu << " s of CPU in " << wall << " s";
  close();
  sound = nullptr;
  const double lived = std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();

  const Capture c = readCapture(home.file("deck.wav"));
  ASSERT_EQ(c.rate, 44100);
  ASSERT_EQ(c.channels, 2);
  // As long as the card was open, plus at most its 4 blocks of buffer.
  EXPECT_GT(c.frames(), c.framesOf(0.8));
  EXPECT_LT(c.frames(), c.framesOf(lived + 0.15)) << "the card was open " << lived << " s";
  // The tone plays from playSound to close, the file's last second, after
  // however long the start-up took: the window is counted from the end.
  const size_t from = c.frames() - c.framesOf(0.7), to = c.frames() - c.framesOf(0.3);
  EXPECT_NEAR(toneLevel(c, 0, 441, from, to), 0.5, 0.05);
  EXPECT_NEAR(toneLevel(c, 1, 661.5, from, to), 0.5, 0.05);
  EXPECT_LT(toneLevel(c, 0, 661.5, from, to), 0.02) << "channels stay apart";
}

// The engine at 44.1 kHz on a PCM whose slave takes 48 kHz only: the plug
// layer converts, the file holds the tone at 48 kHz at its own pitch. A
// route in front swaps the channels on the way.
TEST_F(AlsaPcmTest, PlugConvertsTheRateAndRouteSwapsChannels) {
  AsoundrcHome home(filePcm("file48", "@DIR@/out48.wav") +
                    "pcm.only48 { type plug slave { pcm \"file48\" rate 48000 } }\n"
                    "pcm.swapped48 { type route slave { pcm \"only48\" channels 2 } ttable.0.1 1 ttable.1.0 1 }\n");
  for (const char *name : {"only48", "swapped48"}) {
    SCOPED_TRACE(name);
    const bool swapped = std::string(name) == "swapped48";
    ASSERT_NO_FATAL_FAILURE(open(name, 44100));
    int rate = 0;
    ASSERT_EQ(system_->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr), FMOD_OK);
    EXPECT_EQ(rate, 44100) << "the mixer runs at the rate asked for";
    FMOD::Channel *channel = nullptr;
    ASSERT_EQ(system_->playSound(FMOD_CHANNEL_FREE, toneSound(system_, 441, 44100), false, &channel), FMOD_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    close();

    const Capture c = readCapture(home.file("out48.wav"));
    ASSERT_EQ(c.rate, 48000);
    ASSERT_GT(c.frames(), c.framesOf(0.6));
    // Counted from the end: the tone fills the last 0.8 s, after however
    // long the start-up took.
    const size_t from = c.frames() - c.framesOf(0.6), to = c.frames() - c.framesOf(0.2);
    EXPECT_NEAR(toneLevel(c, swapped ? 1 : 0, 441, from, to), 0.5, 0.06);
    EXPECT_NEAR(toneLevel(c, swapped ? 0 : 1, 661.5, from, to), 0.5, 0.06);
    EXPECT_LT(toneLevel(c, swapped ? 0 : 1, 441, from, to), 0.02);
  }
}

// Each stereo pair of a multi-channel PCM lands in its own file: the mixer's
// channel n reaches the PCM's channel n.
TEST_F(AlsaPcmTest, MultiChannelPcmsGetEveryChannelInPlace) {
  AsoundrcHome home(multiPcm("quad", 4) + multiPcm("six", 6) + multiPcm("eight", 8));
  struct Case {
    const char *name;
    int channels;
    FMOD_SPEAKERMODE mode;
  } cases[] = {{"quad", 4, FMOD_SPEAKERMODE_RAW}, {"six", 6, FMOD_SPEAKERMODE_5POINT1},
               {"eight", 8, FMOD_SPEAKERMODE_7POINT1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int driver = driverIndex(alsaDrivers(), c.name);
    ASSERT_GE(driver, 0);
    ASSERT_EQ(FMOD_System_Create(&system_), FMOD_OK);
    ASSERT_EQ(system_->setOutput(FMOD_OUTPUTTYPE_ALSA), FMOD_OK);
    ASSERT_EQ(system_->setDriver(driver), FMOD_OK);
    ASSERT_EQ(system_->setSpeakerMode(c.mode), FMOD_OK);
    ASSERT_EQ(system_->setSoftwareFormat(48000, FMOD_SOUND_FORMAT_PCM16, 0, 0, FMOD_DSP_RESAMPLER_LINEAR), FMOD_OK);
    ASSERT_EQ(system_->init(32, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
    // One tone per output channel, each its own frequency, all started
    // together once every sound is loaded.
    std::vector<FMOD::Sound *> sounds;
    for (int ch = 0; ch < c.channels; ++ch) sounds.push_back(toneSound(system_, 300 + 100 * ch, 48000));
    std::vector<FMOD::Channel *> plays;
    for (int ch = 0; ch < c.channels; ++ch) {
      FMOD::Channel *channel = nullptr;
      ASSERT_EQ(system_->playSound(FMOD_CHANNEL_FREE, sounds[static_cast<size_t>(ch)], true, &channel), FMOD_OK);
      // Levels per speaker are gains of the input channels: the left
      // input alone goes to speaker `ch`, nothing else anywhere.
      ASSERT_EQ(channel->setSpeakerMix(0, 0, 0, 0, 0, 0, 0, 0), FMOD_OK);
      float levels[2] = {1.0f, 0.0f};
      ASSERT_EQ(channel->setSpeakerLevels(static_cast<FMOD_SPEAKER>(ch), levels, 2), FMOD_OK);
      plays.push_back(channel);
    }
    for (FMOD::Channel *channel : plays) ASSERT_EQ(channel->setPaused(false), FMOD_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    close();
    for (int pair = 0; pair < c.channels / 2; ++pair) {
      const Capture cap = readCapture(home.file(std::string(c.name) + "-" + std::to_string(pair) + ".wav"));
      ASSERT_EQ(cap.channels, 2);
      ASSERT_GT(cap.frames(), cap.framesOf(0.5));
      // The end of the file: every tone plays there.
      const size_t from = cap.frames() - cap.framesOf(0.4), to = cap.frames() - cap.framesOf(0.1);
      for (int side = 0; side < 2; ++side) {
        const int ch = pair * 2 + side;
        EXPECT_GT(toneLevel(cap, side, 300 + 100 * ch, from, to), 0.2) << "channel " << ch;
        const int neighbour = ch ^ 1;
        EXPECT_LT(toneLevel(cap, side, 300 + 100 * neighbour, from, to), 0.02) << "channel " << ch;
      }
    }
  }
}

}  // namespace
