// Devices: the virtual devices of DECKENGINE_VIRTUAL_DEVICES as the engine
// enumerates them, speaker modes that cannot be opened, the capture file,
// the no-sound outputs, and ALSA's unpaced `null` device.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "devices/output_device.hpp"
#include "probe_units.hpp"
#include "realtime_fixture.hpp"

namespace {

struct Listed {
  std::string name;
  FMOD_CAPS caps;
  int minRate, maxRate;
  FMOD_SPEAKERMODE mode;
};

std::vector<Listed> listDevices(FMOD_OUTPUTTYPE output, const char *spec) {
  setenv("DECKENGINE_VIRTUAL_DEVICES", spec, 1);
  FMOD::System *system = nullptr;
  EXPECT_EQ(FMOD_System_Create(&system), FMOD_OK);
  EXPECT_EQ(system->setOutput(output), FMOD_OK);
  int count = 0;
  EXPECT_EQ(system->getNumDrivers(&count), FMOD_OK);
  std::vector<Listed> out;
  for (int i = 0; i < count; ++i) {
    char name[256] = {};
    Listed l{};
    EXPECT_EQ(system->getDriverInfo(i, name, sizeof name, nullptr), FMOD_OK);
    EXPECT_EQ(system->getDriverCaps(i, &l.caps, &l.minRate, &l.maxRate, &l.mode), FMOD_OK);
    l.name = name;
    out.push_back(l);
  }
  system->release();
  unsetenv("DECKENGINE_VIRTUAL_DEVICES");
  return out;
}

const Listed *find(const std::vector<Listed> &list, const std::string &name) {
  for (const Listed &l : list)
    if (l.name == name) return &l;
  return nullptr;
}

TEST(VirtualDevices, EnumerateWithModeRangeAndCapabilities) {
  auto alsa = listDevices(FMOD_OUTPUTTYPE_ALSA, "surround:5.1:rate=8000-48000;emu:stereo:emulated;pair:raw4;hidden:stereo:oss");
  const Listed *surround = find(alsa, "surround");
  ASSERT_NE(surround, nullptr);
  EXPECT_EQ(surround->mode, FMOD_SPEAKERMODE_5POINT1);
  EXPECT_EQ(surround->minRate, 8000);
  EXPECT_EQ(surround->maxRate, 48000);
  EXPECT_FALSE(surround->caps & FMOD_CAPS_HARDWARE_EMULATED);
  const Listed *emu = find(alsa, "emu");
  ASSERT_NE(emu, nullptr);
  EXPECT_TRUE(emu->caps & FMOD_CAPS_HARDWARE_EMULATED);
  EXPECT_EQ(emu->minRate, 0);
  EXPECT_EQ(emu->maxRate, 0);
  ASSERT_NE(find(alsa, "pair"), nullptr);
  EXPECT_EQ(find(alsa, "pair")->mode, FMOD_SPEAKERMODE_RAW);
  EXPECT_EQ(find(alsa, "hidden"), nullptr) << "an oss device is not listed under ALSA";
  // Virtual devices come after the real ones.
  EXPECT_EQ(alsa[alsa.size() - 3].name, "surround");

  auto oss = listDevices(FMOD_OUTPUTTYPE_AUTODETECT, "surround:5.1;hidden:stereo:oss");
  EXPECT_NE(find(oss, "hidden"), nullptr);
  EXPECT_EQ(find(oss, "surround"), nullptr);
  EXPECT_TRUE(listDevices(FMOD_OUTPUTTYPE_ASIO, "surround:5.1").empty());
}

TEST(VirtualDevices, MalformedEntriesAreReportedAndSkipped) {
  struct Case {
    const char *entry;
    bool valid;
  } cases[] = {
      {"ok:7.1:capture=/tmp/x.wav:speed=4", true},
      {"nomode", false},
      {"bad:9.1", false},
      {"bad:stereo:rate=48000-8000", false},
      {"bad:stereo:rate=abc", false},
      {"bad:stereo:speed=0", false},
      {"bad:stereo:loud", false},
      {":stereo", false},
  };
  for (const Case &c : cases) {
    std::string errors;
    auto devices = soundlib::parseVirtualDevices(c.entry, &errors);
    EXPECT_EQ(devices.size(), c.valid ? 1u : 0u) << c.entry;
    EXPECT_EQ(errors.empty(), c.valid) << c.entry;
  }
  testing::internal::CaptureStderr();
  auto listed = listDevices(FMOD_OUTPUTTYPE_ALSA, "good:stereo;broken:nine;other:quad");
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(find(listed, "good"), nullptr);
  EXPECT_NE(find(listed, "other"), nullptr);
  EXPECT_EQ(find(listed, "broken"), nullptr);
  EXPECT_NE(said.find("broken:nine"), std::string::npos) << said;
}

using DeviceTest = RealtimeTest;

TEST_F(DeviceTest, SpeakerModeWiderThanTheDeviceCannotBeOpened) {
  setenv("DECKENGINE_VIRTUAL_DEVICES", "small:stereo", 1);
  ASSERT_EQ(FMOD_System_Create(&system_), FMOD_OK);
  ASSERT_EQ(system_->setOutput(FMOD_OUTPUTTYPE_ALSA), FMOD_OK);
  int count = 0;
  system_->getNumDrivers(&count);
  ASSERT_EQ(system_->setDriver(count - 1), FMOD_OK);
  ASSERT_EQ(system_->setSpeakerMode(FMOD_SPEAKERMODE_5POINT1), FMOD_OK);
  EXPECT_EQ(system_->init(64, FMOD_INIT_NORMAL, nullptr), FMOD_ERR_OUTPUT_CREATEBUFFER);
  // The engine falls back to stereo on the same system.
  ASSERT_EQ(system_->setSpeakerMode(FMOD_SPEAKERMODE_STEREO), FMOD_OK);
  EXPECT_EQ(system_->init(64, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
}

TEST_F(DeviceTest, RateZeroIsTheDevicesOwnDefaultWithinItsRange) {
  setenv("DECKENGINE_VIRTUAL_DEVICES", "ranged:stereo:rate=8000-44100", 1);
  ASSERT_EQ(FMOD_System_Create(&system_), FMOD_OK);
  ASSERT_EQ(system_->setOutput(FMOD_OUTPUTTYPE_ALSA), FMOD_OK);
  int count = 0;
  system_->getNumDrivers(&count);
  ASSERT_EQ(system_->setDriver(count - 1), FMOD_OK);
  ASSERT_EQ(system_->setSoftwareFormat(0, FMOD_SOUND_FORMAT_PCM16, 0, 6, FMOD_DSP_RESAMPLER_LINEAR), FMOD_OK);
  ASSERT_EQ(system_->init(64, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
  int rate = 0, bits = 0;
  ASSERT_EQ(system_->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, &bits), FMOD_OK);
  EXPECT_EQ(rate, 44100);
  EXPECT_EQ(bits, 16);
}

// The capture holds exactly the blocks the device played, in the software
// format, with a finished header once the system is closed.
TEST_F(DeviceTest, CaptureIsFinishedAtClose) {
  DeviceSpec spec;
  spec.mode = "5.1";
  spec.speakerMode = FMOD_SPEAKERMODE_5POINT1;
  spec.format = FMOD_SOUND_FORMAT_PCM16;
  spec.blockFrames = 512;
  openSystem(spec);
  play(0.5);
  ASSERT_EQ(system_->close(), FMOD_OK);
  soundlib_diagnostics::MixerStats stats;
  soundlib_diagnostics::getMixerStats(system_, &stats);
  SF_INFO info{};
  SNDFILE *file = sf_open(capturePath_.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  sf_close(file);
  EXPECT_EQ(info.channels, 6);
  EXPECT_EQ(info.samplerate, 48000);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_EQ(static_cast<uint64_t>(info.frames), stats.blocksMixed * 512);
}

TEST_F(DeviceTest, NoSoundOutputMixesInRealTime) {
  ASSERT_EQ(FMOD_System_Create(&system_), FMOD_OK);
  ASSERT_EQ(system_->setOutput(FMOD_OUTPUTTYPE_NOSOUND), FMOD_OK);
  ASSERT_EQ(system_->setDSPBufferSize(256, 2), FMOD_OK);
  ASSERT_EQ(system_->init(64, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  soundlib_diagnostics::MixerStats stats;
  soundlib_diagnostics::getMixerStats(system_, &stats);
  EXPECT_GT(stats.blocksMixed, 2u);
  EXPECT_LT(stats.blocksMixed, 100u) << "no faster than its clock";
}

// When the mixer hands each block to the device, in steady-clock
// nanoseconds: stamped by a unit at the head of the network.
struct BlockTimes {
  static constexpr int kMax = 64;
  std::atomic<int> count{0};
  std::atomic<int64_t> at[kMax];
  static FMOD_RESULT read(FMOD_DSP_STATE *state, float *in, float *out, unsigned int length, int inch, int) {
    auto *self = static_cast<BlockTimes *>(unitUserData(state));
    std::memcpy(out, in, sizeof(float) * length * static_cast<unsigned>(inch));
    const int i = self->count.load();
    if (i < kMax) {
      self->at[i] = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
      self->count = i + 1;
    }
    return FMOD_OK;
  }
};

// A real-time device with a buffer of four blocks or more is written two
// blocks per wake of the mixer once half of it is free: every second block
// is mixed right after the one before. With two blocks, one per wake.
TEST_F(DeviceTest, RealTimeDeviceTakesHalfItsBufferPerWakeOfTheMixer) {
  struct Case {
    int blockCount;
    bool inPairs;
  };
  for (const Case c : {Case{4, true}, Case{8, true}, Case{2, false}}) {
    SCOPED_TRACE(c.blockCount);
    DeviceSpec spec;
    spec.speed = 1.0;
    spec.rate = 44100;
    spec.blockFrames = 512;
    spec.blockCount = c.blockCount;
    openSystem(spec);
    FMOD::Sound *sound =
        memorySound(sines(44100, {440.0, 440.0}, 44100, 0.5), 2, 44100, FMOD_LOOP_NORMAL);
    ASSERT_EQ(system_->playSound(FMOD_CHANNEL_FREE, sound, false, nullptr), FMOD_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // past the first fill
    BlockTimes times;
    FMOD::DSP *stamp = makeUnit(system_, "stamp", BlockTimes::read, &times);
    ASSERT_EQ(system_->addDSP(stamp, nullptr), FMOD_OK);
    const auto start = std::chrono::steady_clock::now();
    while (times.count.load() < BlockTimes::kMax && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(times.count.load(), BlockTimes::kMax);
    // Gaps well under a block's 11.6 ms: a block mixed in the same wake.
    int together = 0;
    for (int i = 1; i < BlockTimes::kMax; ++i) together += times.at[i] - times.at[i - 1] < 3000000;
    const double share = static_cast<double>(together) / (BlockTimes::kMax - 1);
    if (c.inPairs) {
      EXPECT_GT(share, 0.35) << together << " of " << BlockTimes::kMax - 1 << " blocks mixed in the wake before theirs";
    } else {
      EXPECT_LT(share, 0.2) << together << " of " << BlockTimes::kMax - 1 << " blocks mixed in the wake before theirs";
    }
    stamp->release();
    system_->close();
    system_->release();
    system_ = nullptr;
  }
}

// ALSA's `null` swallows samples at once; it must be paced by the clock.
// Only an upper bound on the blocks is checked: a spinning mixer would
// produce thousands in this time.
TEST_F(DeviceTest, AlsaNullDeviceDoesNotSpin) {
  ASSERT_EQ(FMOD_System_Create(&system_), FMOD_OK);
  ASSERT_EQ(system_->setOutput(FMOD_OUTPUTTYPE_ALSA), FMOD_OK);
  int count = 0, null = -1;
  system_->getNumDrivers(&count);
  for (int i = 0; i < count; ++i) {
    char name[256] = {};
    system_->getDriverInfo(i, name, sizeof name, nullptr);
    if (std::string(name) == "null") null = i;
  }
  if (null < 0) GTEST_SKIP() << "no ALSA null device here";
  ASSERT_EQ(system_->setDriver(null), FMOD_OK);
  ASSERT_EQ(system_->setDSPBufferSize(1024, 4), FMOD_OK);
  ASSERT_EQ(system_->init(64, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  soundlib_diagnostics::MixerStats stats;
  soundlib_diagnostics::getMixerStats(system_, &stats);
  EXPECT_GT(stats.blocksMixed, 3u);
  EXPECT_LT(stats.blocksMixed, 60u);  // about 14 blocks of 21 ms plus the buffer
}

}  // namespace
