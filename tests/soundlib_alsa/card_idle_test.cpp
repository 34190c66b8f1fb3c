// A card while its mixer plays and sleeps: an in-process `ioplug` PCM with
// a clock of its own (its hardware pointer follows the time since it
// started), as a sound card's is. Playing, the mixer is let go once half
// the buffer is free and writes that much at once. Idle, the card is
// stopped; it starts again with its buffer filled with silence as far as a
// playing mixer keeps it, so the next block is heard no later than while
// playing, and nothing but silence and that block reaches it.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "devices/alsa_device.hpp"
#include "test_ioplug.hpp"

namespace {

constexpr unsigned kRate = 44100;

int64_t nowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct ClockedPcm {
  testpcm::Ioplug plug;
  bool running = false;
  int64_t startNs = 0;
  int starts = 0, stops = 0, prepares = 0;
  // What arrived since the latest prepare: the left channel's samples.
  std::vector<int16_t> left;
};

ClockedPcm *self(snd_pcm_ioplug_t *io) { return static_cast<ClockedPcm *>(io->private_data); }

int start(snd_pcm_ioplug_t *io) {
  ClockedPcm *p = self(io);
  p->running = true;
  p->startNs = nowNs();
  ++p->starts;
  return 0;
}
int stop(snd_pcm_ioplug_t *io) {
  ClockedPcm *p = self(io);
  p->running = false;
  ++p->stops;
  return 0;
}
// Played frames follow the clock, never past what was written.
snd_pcm_sframes_t pointer(snd_pcm_ioplug_t *io) {
  ClockedPcm *p = self(io);
  if (!p->running) return 0;
  const uint64_t played = static_cast<uint64_t>((nowNs() - p->startNs) * static_cast<int64_t>(kRate) / 1000000000);
  return static_cast<snd_pcm_sframes_t>(std::min<uint64_t>(played, static_cast<uint64_t>(io->appl_ptr)) % io->buffer_size);
}
snd_pcm_sframes_t transfer(snd_pcm_ioplug_t *io, const snd_pcm_channel_area_t *areas, snd_pcm_uframes_t offset,
                           snd_pcm_uframes_t size) {
  const auto *base = static_cast<const char *>(areas[0].addr) + areas[0].first / 8;
  for (snd_pcm_uframes_t f = 0; f < size; ++f)
    self(io)->left.push_back(*reinterpret_cast<const int16_t *>(base + (offset + f) * areas[0].step / 8));
  return static_cast<snd_pcm_sframes_t>(size);
}
int prepare(snd_pcm_ioplug_t *io) {
  ClockedPcm *p = self(io);
  ++p->prepares;
  p->running = false;
  p->left.clear();
  return 0;
}
int closePcm(snd_pcm_ioplug_t *io) {
  testpcm::closePipe(self(io)->plug);
  return 0;
}

snd_pcm_t *createClockedPcm(ClockedPcm &p) {
  p.plug.callbacks.start = start;
  p.plug.callbacks.stop = stop;
  p.plug.callbacks.pointer = pointer;
  p.plug.callbacks.transfer = transfer;
  p.plug.callbacks.prepare = prepare;
  p.plug.callbacks.close = closePcm;
  return testpcm::open(p.plug, "clocked test PCM", &p, kRate);
}

// The clocked PCM as a card of 512-frame blocks, four of them buffered.
std::unique_ptr<soundlib::OutputDevice> openClockedCard(ClockedPcm &clocked) {
  snd_pcm_t *pcm = createClockedPcm(clocked);
  if (!pcm) return nullptr;
  soundlib::DeviceFormat format;
  format.rate = static_cast<int>(kRate);
  format.blockFrames = 512;
  format.blockCount = 4;
  FMOD_RESULT why = FMOD_OK;
  return soundlib::adoptAlsaPcm(pcm, format, why);
}

// Four blocks of buffer: every second write returns at once (the mixer
// writes two blocks per wake), the other waits for two blocks of room, and
// the writes keep the card's pace.
TEST(AlsaCardIdle, PlayingCardTakesHalfItsBufferPerWakeOfTheMixer) {
  ClockedPcm clocked;
  std::unique_ptr<soundlib::OutputDevice> device = openClockedCard(clocked);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->blocksPerWake(), 2);
  const std::vector<float> silence(512 * 2, 0.0f);
  for (int i = 0; i < 6; ++i) device->write(silence.data());
  ASSERT_FALSE(device->pacedByClock()) << "the test PCM's clock was not seen";
  constexpr int kWrites = 24;
  int atOnce = 0, ending = 0;
  const int64_t from = nowNs();
  for (int i = 0; i < kWrites; ++i) {
    ending += device->nextWriteWaits();
    const int64_t before = nowNs();
    device->write(silence.data());
    atOnce += nowNs() - before < 2000000;  // well under a block's 11.6 ms
  }
  const double blocksOfTime = static_cast<double>(nowNs() - from) * 1e-9 * kRate / 512;
  EXPECT_EQ(ending, kWrites / 2) << "writes announced as ending a wake";
  EXPECT_GE(atOnce, kWrites / 2 - 2) << "writes that returned at once";
  EXPECT_NEAR(blocksOfTime, kWrites, 4.0) << "the writes did not keep the card's pace";
  device->close();
}

TEST(AlsaCardIdle, StopsWhileIdleAndRestartsWithTheRunningLatency) {
  ClockedPcm clocked;
  std::unique_ptr<soundlib::OutputDevice> device = openClockedCard(clocked);
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(device->canIdle());
  const std::vector<float> silence(512 * 2, 0.0f), sound(512 * 2, 0.5f);
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(device->write(silence.data()));
  ASSERT_FALSE(device->pacedByClock()) << "the test PCM's clock was not seen";

  device->beginIdle();
  EXPECT_EQ(clocked.stops, 1) << "the card was not stopped";
  const auto idleAt = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const int preparesBefore = clocked.prepares;
  const uint64_t blocks = device->endIdle(nowNs());
  const double idleBlocks =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - idleAt).count() * kRate / 512;
  EXPECT_NEAR(static_cast<double>(blocks), idleBlocks, 2.0) << "the silent blocks the card played while idle";
  EXPECT_EQ(clocked.prepares, preparesBefore + 1);

  // Restarted with the buffer less one block of silence: what a playing
  // mixer keeps queued ahead of the block it writes next.
  const snd_pcm_uframes_t queuedAhead = 3 * 512;
  EXPECT_EQ(clocked.left.size(), queuedAhead);
  EXPECT_TRUE(std::all_of(clocked.left.begin(), clocked.left.end(), [](int16_t v) { return v == 0; }));
  EXPECT_TRUE(device->write(sound.data())) << "the first block after the pause came late";
  ASSERT_EQ(clocked.left.size(), queuedAhead + 512);
  EXPECT_TRUE(std::all_of(clocked.left.begin() + queuedAhead, clocked.left.end(), [](int16_t v) { return v != 0; }));
  EXPECT_EQ(device->recoveries(), 0u);
  device->close();
}

}  // namespace
