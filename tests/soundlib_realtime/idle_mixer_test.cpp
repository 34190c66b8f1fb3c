// A system with nothing to play: its mixer sleeps instead of mixing silence
// once a block, its device's clock and capture run on as if silent blocks
// were written, and whatever starts the mixer again is heard within the
// output's normal latency. Real-time clocks: the timing is the point.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "probe_units.hpp"
#include "realtime_fixture.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = 48000;
constexpr unsigned kBlock = 512;
constexpr int kBlocks = 4;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

class IdleMixerTest : public RealtimeTest {
 protected:
  void open(double speed = 1.0) {
    DeviceSpec spec;
    spec.speed = speed;
    spec.rate = kRate;
    spec.blockFrames = kBlock;
    spec.blockCount = kBlocks;
    openSystem(spec);
  }
  soundlib_diagnostics::MixerStats stats() {
    soundlib_diagnostics::MixerStats s;
    soundlib_diagnostics::getMixerStats(system_, &s);
    return s;
  }
  // Whether the mixer stops mixing within `seconds`: its mixing time stands
  // still for a tenth of a second.
  bool becomesIdle(double seconds) {
    const auto start = Clock::now();
    while (secondsSince(start) < seconds) {
      const uint64_t before = stats().mixNanoseconds;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (stats().mixNanoseconds == before) return true;
    }
    return false;
  }
  FMOD::Sound *tone(double seconds, double hz) {
    return memorySound(sines(static_cast<size_t>(seconds * kRate), {hz, hz}, kRate), 2, kRate);
  }
};

// First frame at or after `from` whose left sample is not exactly 0.
size_t firstSound(const Capture &c, size_t from) {
  for (size_t f = from; f < c.frames(); ++f)
    if (c.samples[f * 2] != 0.0f) return f;
  return c.frames();
}

TEST_F(IdleMixerTest, SleepsWhileSilentAndKeepsTheCapturesTimeline) {
  open();
  const auto opened = Clock::now();
  const std::vector<int16_t> second = sines(static_cast<size_t>(0.2 * kRate), {750.0, 750.0}, kRate);
  FMOD::Channel *channel = nullptr;
  ASSERT_EQ(system_->playSound(FMOD_CHANNEL_FREE, tone(0.1, 480.0), false, &channel), FMOD_OK);
  ASSERT_TRUE(becomesIdle(3.0)) << "the mixer kept mixing with nothing to play";

  // Asleep: no mixing at all, while the device's clock runs on.
  const auto asleep = stats();
  const auto asleepAt = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto later = stats();
  const double slept = secondsSince(asleepAt);
  EXPECT_EQ(later.mixNanoseconds, asleep.mixNanoseconds);
  EXPECT_EQ(later.mixCpuNanoseconds, asleep.mixCpuNanoseconds);
  EXPECT_NEAR(static_cast<double>(later.blocksMixed - asleep.blocksMixed), slept * kRate / kBlock, 3.0);

  // A sound started now lands where the clock says, within the latency of
  // a running output (the device's buffer), whole from its first sample.
  const double startedAt = secondsSince(opened);
  ASSERT_EQ(system_->playSound(FMOD_CHANNEL_FREE, memorySound(second, 2, kRate), false, &channel), FMOD_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const double closedAt = secondsSince(opened);
  const uint64_t blocks = stats().blocksMixed;
  const Capture c = closeAndCapture();
  ASSERT_EQ(c.channels, 2);
  // Every block the device played is in the capture, silent ones included.
  EXPECT_GE(static_cast<uint64_t>(c.frames()), blocks * kBlock);
  EXPECT_NEAR(static_cast<double>(c.frames()) / kRate, closedAt, 0.1);

  const size_t first = firstSound(c, 0);
  ASSERT_LT(first, c.frames());
  const size_t firstEnd = first + static_cast<size_t>(0.1 * kRate);
  const size_t again = firstSound(c, firstEnd);
  ASSERT_LT(again, c.frames()) << "the second sound is missing";
  const double lateBy = static_cast<double>(again) / kRate - startedAt;
  const double block = static_cast<double>(kBlock) / kRate;
  EXPECT_GT(lateBy, -2 * block) << "the capture lost time while the mixer slept";
  EXPECT_LT(lateBy, (kBlocks + 1) * block) << "the second sound started late";
  // A sine starts at 0: its first sample is the frame before the first sound.
  const size_t secondAt = again - 1;
  ASSERT_LE(secondAt + second.size() / 2, c.frames());
  size_t differing = 0;
  for (size_t i = 0; i < second.size(); ++i)
    differing += c.samples[secondAt * 2 + i] != static_cast<float>(second[i]) / 32768.0f ? 1 : 0;
  EXPECT_EQ(differing, 0u) << "the first sound after the sleep is not played whole";
}

// Each way of giving a sleeping mixer work wakes it.
TEST_F(IdleMixerTest, WakesForAPlayAPauseEndingAndAHeadUnit) {
  open();
  ProbeState probe;
  FMOD::DSP *head = makeUnit(system_, "head probe", probeRead, &probe);
  ASSERT_NE(head, nullptr);
  ASSERT_EQ(head->setBypass(true), FMOD_OK);
  ASSERT_EQ(system_->addDSP(head, nullptr), FMOD_OK);
  FMOD::Channel *paused = nullptr;
  ASSERT_EQ(system_->playSound(FMOD_CHANNEL_FREE, tone(0.2, 480.0), true, &paused), FMOD_OK);

  struct Case {
    const char *what;
    std::function<void()> act, undo;
  } cases[] = {
      {"play",
       [&] {
         FMOD::Channel *c = nullptr;
         ASSERT_EQ(system_->playSound(FMOD_CHANNEL_FREE, tone(0.1, 600.0), false, &c), FMOD_OK);
       },
       [] {}},
      {"pause ended", [&] { ASSERT_EQ(paused->setPaused(false), FMOD_OK); }, [] {}},
      // A caller's unit at the head may be recording: it hears silence in
      // real time for as long as it runs.
      {"head unit", [&] { ASSERT_EQ(head->setBypass(false), FMOD_OK); },
       [&] { ASSERT_EQ(head->setBypass(true), FMOD_OK); }},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_TRUE(becomesIdle(3.0));
    const uint64_t mixed = stats().mixNanoseconds;
    const int heard = probe.blocks.load();
    k.act();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_GT(stats().mixNanoseconds, mixed) << "the mixer slept on";
    if (std::string(k.what) == "head unit") {
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      EXPECT_GT(probe.blocks.load() - heard, 0.6 * 0.75 * kRate / kBlock) << "the head unit was not fed in real time";
    }
    k.undo();
  }
  ASSERT_TRUE(becomesIdle(3.0));
  head->remove();
  head->release();
}

// Tests and tools pace themselves by the block count (play so many blocks,
// judge the capture's end): it never goes back, not even while a woken
// mixer hands the silence it slept through to the capture. On a fast clock
// that is seconds of silence per wake.
TEST_F(IdleMixerTest, BlockCountNeverGoesBackAcrossAWake) {
  open(25.0);
  std::atomic<bool> done{false};
  std::atomic<uint64_t> reads{0}, wentBack{0}, worstDrop{0};
  std::thread watcher([&] {
    uint64_t last = 0;
    while (!done.load(std::memory_order_relaxed)) {
      const uint64_t now = stats().blocksMixed;
      if (now < last) {
        wentBack.fetch_add(1);
        worstDrop.store(std::max(worstDrop.load(), last - now));
      }
      last = now;
      reads.fetch_add(1, std::memory_order_relaxed);
    }
  });
  bool slept = true;
  for (int wake = 0; wake < 6 && slept; ++wake) {
    slept = becomesIdle(3.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30 * wake));  // the silence piles up
    FMOD::Channel *channel = nullptr;
    EXPECT_EQ(system_->playSound(FMOD_CHANNEL_FREE, tone(0.05, 480.0), false, &channel), FMOD_OK);
  }
  done.store(true);
  watcher.join();
  ASSERT_TRUE(slept) << "the mixer kept mixing with nothing to play";
  EXPECT_GT(reads.load(), 100u);
  EXPECT_EQ(wentBack.load(), 0u) << "the count went back by up to " << worstDrop.load() << " blocks";
}

}  // namespace
