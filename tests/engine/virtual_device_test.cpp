// InitPlayer on the sound library's virtual devices (DECKENGINE_VIRTUAL_DEVICES):
// the same device situations as the scripted enumeration tests, end to end
// through the real library, and the master gain unit in the signal path.
// Real devices of the machine are listed first, so cards are found by name.
#include <sndfile.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/player_list.hpp"
#include "engine_test_support.hpp"
#include "test_audio.hpp"

namespace {

// Whether the library offers real-time outputs at all (it answered
// FMOD_ERR_UNSUPPORTED for device queries before they were built).
bool realtimeOutputsAvailable() {
  FMOD::System *probe = nullptr;
  if (FMOD_System_Create(&probe) != FMOD_OK) return false;
  probe->setOutput(FMOD_OUTPUTTYPE_ALSA);
  int drivers = 0;
  const FMOD_RESULT result = probe->getNumDrivers(&drivers);
  probe->release();
  return result != FMOD_ERR_UNSUPPORTED;
}

// The first card whose name contains "[device]" followed by `suffix`, or -1.
int findCard(const std::string &device, const std::string &suffix) {
  const std::string part = "[" + device + "]" + suffix;
  for (int k = 0; k < g_soundcardcount; ++k) {
    const std::string name = g_soundcards[k];
    if (name.find(part) != std::string::npos && name.rfind(std::to_string(k) + part, 0) == 0) return k;
  }
  return -1;
}

class VirtualDevices : public DebugLogDirTest {
 protected:
  void SetUp() override {
    DebugLogDirTest::SetUp();
    if (!realtimeOutputsAvailable()) GTEST_SKIP() << "the sound library has no real-time outputs yet";
  }
  void TearDown() override {
    t_core.CleanUp();
    unsetenv("DECKENGINE_VIRTUAL_DEVICES");
    DebugLogDirTest::TearDown();
  }
  int init(const std::string &devices, uint32_t outputType = 2, uint32_t rate = 44100) {
    setenv("DECKENGINE_VIRTUAL_DEVICES", devices.c_str(), 1);
    testing::internal::CaptureStdout();
    const int result = t_core.InitPlayer(outputType, 1, rate);
    stdout_ = testing::internal::GetCapturedStdout();
    return result;
  }
  std::string stdout_;
};

}  // namespace

TEST_F(VirtualDevices, FiveOneDeviceGivesFourCardsOnOneSystem) {
  ASSERT_EQ(init("v51:5.1"), 1);
  const int k = findCard("v51", "front-ALSA");
  ASSERT_GE(k, 0) << stdout_;
  const std::string suffixes[] = {"front", "center", "rear", "all"};
  const int32_t routing[] = {1, 3, 2, 5};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(std::string(g_soundcards[k + i]), std::to_string(k + i) + "[v51]" + suffixes[i] + "-ALSA");
    EXPECT_EQ(g_outputstate[k + i], routing[i]);
    EXPECT_EQ(g_Systems[k + i], g_Systems[k]);
    EXPECT_EQ(g_masterGainList[k + i], g_masterGainList[k]);
  }
  ASSERT_EQ(g_masterGainList[k].size(), 1u);
  FMOD_SPEAKERMODE mode = FMOD_SPEAKERMODE_STEREO;
  EXPECT_EQ(g_Systems[k]->getSpeakerMode(&mode), FMOD_OK);
  EXPECT_EQ(mode, FMOD_SPEAKERMODE_5POINT1);
  EXPECT_EQ(k + 4, g_soundcardcount) << "nothing after the last virtual device";
}

TEST_F(VirtualDevices, RawDeviceFourCardsAfterItsFirstNeighbour) {
  ASSERT_EQ(init("p1:stereo;p2:stereo;p3:stereo;p4:stereo;booth:raw4"), 1);
  const int first = findCard("p1", "-ALSA");
  ASSERT_GE(first, 0);
  const int k = first + 4;
  ASSERT_LT(k + 1, g_soundcardcount);
  EXPECT_EQ(std::string(g_soundcards[k]), std::to_string(k) + "[booth] 1/2-ALSA");
  EXPECT_EQ(std::string(g_soundcards[k + 1]), std::to_string(k + 1) + "[booth] 3/4-ALSA");
  EXPECT_EQ(g_outputstate[k], 10);
  EXPECT_EQ(g_outputstate[k + 1], 11);
}

TEST_F(VirtualDevices, RateIsClampedToTheReportedRange) {
  struct Case {
    uint32_t requested;
    int expected;
  };
  for (const Case &c : {Case{44100, 44100}, Case{96000, 48000}, Case{4000, 8000}}) {
    ASSERT_EQ(init("ranged:stereo:rate=8000-48000", 2, c.requested), 1);
    const int k = findCard("ranged", "-ALSA");
    ASSERT_GE(k, 0);
    int rate = 0;
    ASSERT_EQ(g_Systems[k]->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr), FMOD_OK);
    EXPECT_EQ(rate, c.expected) << "requested " << c.requested;
    t_core.CleanUp();
  }
}

TEST_F(VirtualDevices, EmulatedDeviceStopsTheEnumeration) {
  EXPECT_EQ(init("before:stereo;emu:stereo:emulated;after:stereo"), -31);
  EXPECT_GE(findCard("before", "-ALSA"), 0);
  EXPECT_LT(findCard("emu", "-ALSA"), 0);
  EXPECT_LT(findCard("after", "-ALSA"), 0);
  EXPECT_TRUE(CPlayerList::isInitialized());
}

TEST_F(VirtualDevices, OssDevicesComeFromTheOssPass) {
  ASSERT_EQ(init("alsadev:stereo;ossdev:stereo:oss", 1), 1);
  EXPECT_GE(findCard("ossdev", "-OSS"), 0);
  EXPECT_LT(findCard("alsadev", "-ALSA"), 0);
  t_core.CleanUp();
  ASSERT_EQ(init("alsadev:stereo;ossdev:stereo:oss", 0), 1);
  const int alsa = findCard("alsadev", "-ALSA");
  const int oss = findCard("ossdev", "-OSS");
  ASSERT_GE(alsa, 0);
  EXPECT_GT(oss, alsa) << "ALSA cards first, then OSS";
}

TEST_F(VirtualDevices, DeviceThatCannotOpenIsSkipped) {
  // The capture file cannot be created, so the device cannot be opened.
  ASSERT_EQ(init("good1:stereo;bad:stereo:capture=/nonexistent-folder/x.wav;good2:stereo"), 1);
  const int good1 = findCard("good1", "-ALSA");
  ASSERT_GE(good1, 0);
  EXPECT_LT(findCard("bad", "-ALSA"), 0);
  EXPECT_EQ(findCard("good2", "-ALSA"), good1 + 1);
}

TEST_F(VirtualDevices, SecondInitAndRepeatedCyclesKeepTheCards) {
  const std::string devices = "a:5.1;b:raw4;c:stereo";
  ASSERT_EQ(init(devices), 1);
  std::vector<std::string> first;
  for (int k = 0; k < g_soundcardcount; ++k) first.push_back(g_soundcards[k]);
  FMOD::System *system = g_Systems[0];
  EXPECT_EQ(init(devices, 0, 8000), 1);
  EXPECT_EQ(g_Systems[0], system);
  EXPECT_EQ(g_soundcardcount, static_cast<int>(first.size()));
  t_core.CleanUp();
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(init(devices), 1);
    std::vector<std::string> now;
    for (int k = 0; k < g_soundcardcount; ++k) now.push_back(g_soundcards[k]);
    ASSERT_EQ(now, first) << "cycle " << i;
    t_core.CleanUp();
  }
}

TEST_F(VirtualDevices, TablesStopAt200CardsWithRealSystems) {
  std::string devices;
  for (int i = 0; i < 41; ++i) devices += "s" + std::to_string(i) + ":7.1;";
  CVTCore::g_bDebug.store(true);
  ASSERT_EQ(init(devices), 1);
  EXPECT_EQ(g_soundcardcount, kMaxLogicalCards);
  EXPECT_NE(log().find("left out: all 200 logical cards are taken\n"), std::string::npos);
  std::set<FMOD::System *> systems(g_Systems, g_Systems + kMaxLogicalCards);
  EXPECT_EQ(systems.count(nullptr), 0u);
}

namespace {

// A 441 Hz sine at half of full scale, stereo 16-bit, from a user stream.
// Thread: the system's stream thread, the only caller of this stream.
FMOD_RESULT toneReader(FMOD_SOUND *, void *data, unsigned int bytes) {
  static uint64_t frame = 0;
  auto *out = static_cast<int16_t *>(data);
  for (unsigned int i = 0; i < bytes / 4; ++i, ++frame) {
    const double phase = 2.0 * M_PI * 441.0 * static_cast<double>(frame) / 44100.0;
    out[2 * i] = out[2 * i + 1] = static_cast<int16_t>(16384.0 * std::sin(phase));
  }
  return FMOD_OK;
}

}  // namespace

// The master gain unit sits on the mix of its card: a tone plays through it
// at the master gain, and silence follows when the gain drops to 0.
TEST_F(VirtualDevices, MasterGainScalesTheCardsMix) {
  const std::string capture = dir_.file("capture.wav");
  t_core.SetBufferSizes(8192, 512, 2);
  ASSERT_EQ(init("cap:stereo:rate=44100-44100:capture=" + capture), 1);
  const int k = findCard("cap", "-ALSA");
  ASSERT_GE(k, 0);
  FMOD::System *system = g_Systems[k];
  FMOD_CREATESOUNDEXINFO info{};
  info.cbsize = sizeof info;
  info.length = 0xFFFFFFFFu;
  info.numchannels = 2;
  info.defaultfrequency = 44100;
  info.format = FMOD_SOUND_FORMAT_PCM16;
  info.pcmreadcallback = toneReader;
  FMOD::Sound *sound = nullptr;
  ASSERT_EQ(system->createStream(nullptr, FMOD_OPENUSER | FMOD_CREATESTREAM | FMOD_SOFTWARE | FMOD_2D, &info, &sound),
            FMOD_OK);
  FMOD::Channel *channel = nullptr;
  g_fMasterGain.store(1.0f);
  ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  g_fMasterGain.store(0.0f);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  t_core.CleanUp();  // closes the device, which finalises the capture
  g_fMasterGain.store(1.0f);

  SF_INFO format{};
  SNDFILE *file = sf_open(capture.c_str(), SFM_READ, &format);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  std::vector<float> samples(static_cast<size_t>(format.frames * format.channels));
  sf_readf_float(file, samples.data(), format.frames);
  sf_close(file);
  ASSERT_EQ(format.samplerate, 44100);
  ASSERT_GE(format.frames, 44100 * 2) << "the device ran for about 2.4 s";

  auto rms = [&](double fromSeconds, double toSeconds) {
    const size_t from = static_cast<size_t>(fromSeconds * 44100) * static_cast<size_t>(format.channels);
    const size_t to = static_cast<size_t>(toSeconds * 44100) * static_cast<size_t>(format.channels);
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(to - from));
  };
  const double end = static_cast<double>(format.frames) / 44100.0;
  // A sine at half of full scale has an RMS of about 0.35. The windows keep
  // 0.3 s away from start, gain change and end for block latency.
  EXPECT_GT(rms(0.4, 0.9), 0.25);
  EXPECT_LT(rms(end - 0.6, end - 0.1), 0.001);
}
