// Control calls from several threads while the mixer and the stream thread
// run: plays and stops, units added, changed, removed and released,
// positions and analyses. Its job is to give the sanitizer build something
// to find; it also checks that the system is consistent afterwards.
#include <atomic>
#include <thread>

#include "probe_units.hpp"
#include "realtime_fixture.hpp"

namespace {

constexpr int kRate = 48000;

using ConcurrencyTest = RealtimeTest;

TEST_F(ConcurrencyTest, ControlThreadsMeetTheMixer) {
  DeviceSpec spec;
  spec.speed = 4;
  spec.blockFrames = 256;
  openSystem(spec);
  FMOD::Sound *memory = memorySound(sines(kRate, {480.0, 750.0}, kRate, 0.3), 2, kRate, FMOD_LOOP_NORMAL);
  FMOD::Sound *stream = streamSound(sines(kRate, {480.0, 750.0}, kRate, 0.3), 2, kRate, FMOD_LOOP_NORMAL);
  ProbeState probe;
  std::atomic<bool> done{false};

  std::thread player([&] {
    FMOD::Channel *channel = nullptr;
    for (int i = 0; i < 150; ++i) {
      FMOD::Sound *sound = i % 2 ? stream : memory;
      system_->playSound(FMOD_CHANNEL_REUSE, sound, false, &channel);
      FMOD::DSP *eq = nullptr, *custom = nullptr;
      system_->createDSPByType(FMOD_DSP_TYPE_PARAMEQ, &eq);
      custom = makeUnit(system_, "probe", probeRead, &probe);
      channel->addDSP(eq, nullptr);
      channel->addDSP(custom, nullptr);
      eq->setParameter(2, 0.5f + 0.01f * static_cast<float>(i));
      channel->setPosition(static_cast<unsigned>(i * 7), FMOD_TIMEUNIT_MS);
      channel->setFrequency(static_cast<float>(kRate) * (i % 3 ? 1.0f : 1.5f));
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      eq->setBypass(i % 2 == 0);
      if (i % 3 == 0) channel->stop();
      eq->remove();
      eq->release();
      custom->disconnectAll(true, true);
      custom->release();
    }
    if (channel) channel->stop();
  });
  std::thread mastering([&] {
    float gain = 0.5f;
    for (int i = 0; i < 100; ++i) {
      FMOD::DSP *head = makeUnit(system_, "head gain", gainRead, &gain);
      FMOD::ChannelGroup *master = nullptr;
      system_->getMasterChannelGroup(&master);
      if (i % 2) system_->addDSP(head, nullptr); else master->addDSP(head, nullptr);
      master->setVolume(0.5f + 0.005f * static_cast<float>(i));
      std::this_thread::sleep_for(std::chrono::microseconds(700));
      head->setActive(i % 3 != 0);
      head->release();
    }
  });
  std::thread analyst([&] {
    std::vector<float> values(2048);
    while (!done.load()) {
      system_->getSpectrum(values.data(), 2048, 0, FMOD_DSP_FFT_WINDOW_HANNING);
      system_->getWaveData(values.data(), 512, 1);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  player.join();
  mastering.join();
  done = true;
  analyst.join();

  EXPECT_GT(probe.blocks.load(), 0);
  // Everything was stopped or released: a fresh play gets the first slot
  // again and the mixer still runs.
  FMOD::Channel *channel = nullptr;
  ASSERT_EQ(system_->playSound(0, memory, false, &channel), FMOD_OK);
  play(0.2);
  bool playing = false;
  EXPECT_EQ(channel->isPlaying(&playing), FMOD_OK);
  EXPECT_TRUE(playing);
}

}  // namespace
