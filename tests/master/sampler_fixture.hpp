// The sampler on the virtual devices of the master tests, with samples
// generated at test time.
#pragma once

#include "master/sampler.hpp"
#include "master_fixture.hpp"

namespace mastertest {

// A sample of `frames` frames at 44.1 kHz: a first frame at 0.5 (so that
// its start is found exactly in a capture), then a deterministic mix of two
// tones and a little noise at about 0.3, different in every frame.
inline std::vector<int16_t> samplePcm(size_t frames, int channels) {
  std::vector<int16_t> pcm(frames * static_cast<size_t>(channels));
  uint32_t noise = 12345;
  for (size_t f = 0; f < frames; ++f) {
    noise = noise * 1664525u + 1013904223u;
    const double n = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.05;
    const double t = static_cast<double>(f) / kRate;
    double v = f == 0 ? 0.5 : 0.2 * std::sin(2 * M_PI * 523.25 * t) + 0.1 * std::sin(2 * M_PI * 1318.5 * t) + n;
    for (int c = 0; c < channels; ++c)
      pcm[f * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
          static_cast<int16_t>(std::lround((c == 0 ? v : -v) * 32767.0));
  }
  return pcm;
}

class SamplerOnVirtualDevices : public MasterBusOnVirtualDevices {
 protected:
  void SetUp() override { g_bSamplerFirstSetup = true; }
  void TearDown() override {
    MasterBusOnVirtualDevices::TearDown();
    for (SamplerSlot &slot : g_samplerSlots) slot = SamplerSlot();
    g_iSamplerSoundcard = 0;
    g_bSamplerFirstSetup = true;
  }

  std::string sample(const std::string &name, size_t frames, int channels = 2) {
    const std::string path = dir_.file(name);
    testaudio::writeWav16(path, samplePcm(frames, channels), channels, kRate);
    return path;
  }

  static FMOD::System *systemOf(int slot) {
    FMOD::Sound *sound = g_samplerSlots[static_cast<size_t>(slot)].sound;
    FMOD::System *system = nullptr;
    if (sound) {
      EXPECT_EQ(sound->getSystemObject(&system), FMOD_OK);
    }
    return system;
  }

  static bool playing(int slot) {
    FMOD::Channel *channel = g_samplerSlots[static_cast<size_t>(slot)].channel;
    bool on = false;
    return channel && channel->isPlaying(&on) == FMOD_OK && on;
  }

  // Waits (wall time) until the slot's play has ended, or fails.
  static void waitUntilFinished(int slot) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (playing(slot)) {
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "slot " << slot << " never finished";
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // Lets `deviceSeconds` of the devices' time pass.
  static void deviceTime(double deviceSeconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(deviceSeconds / kSpeed));
  }
};

}  // namespace mastertest
