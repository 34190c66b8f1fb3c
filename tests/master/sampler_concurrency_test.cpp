// GetSamplePosition is called without the lock "global": a thread polling a
// slot's position must stay safe while another loads, plays and unloads
// that very slot. Run under the sanitizers as well.
#include <atomic>
#include <thread>

#include "engine/jni/jni_args.hpp"
#include "sampler_fixture.hpp"

using namespace mastertest;

namespace {

class SamplerConcurrencyTest : public SamplerOnVirtualDevices {};

}  // namespace

TEST_F(SamplerConcurrencyTest, PositionReadsMeetLoadsPlaysAndUnloadsOfTheSameSlot) {
  startEngine();
  ASSERT_EQ(t_core.SetupSampler(mainCard_), 1);
  const std::string shortSample = sample("short.wav", 2205);
  const std::string longSample = sample("long.wav", 44100);

  std::atomic<bool> stop{false};
  std::atomic<long> answered{0}, withoutSound{0};
  std::thread poller([&] {
    while (!stop.load()) {
      uint32_t position = 0;
      const int result = t_core.GetSamplePosition(12, &position);
      if (result == 1) {
        ++answered;
        EXPECT_LE(position, 1000u);
      } else {
        EXPECT_EQ(result, -24);
        ++withoutSound;
      }
    }
  });

  // The application's calls, each under "global" as the native methods take it.
  auto locked = [](auto &&call) {
    CritSectScope global(g_GlobalLock, "SamplerConcurrencyTest", __FILE__, __LINE__);
    return call();
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int round = 0;
  while (std::chrono::steady_clock::now() < until) {
    const std::string &path = (round++ % 2) ? shortSample : longSample;
    EXPECT_EQ(locked([&] { return t_core.LoadSample(12, path.c_str(), false); }), 1);
    EXPECT_EQ(locked([&] { return t_core.PlaySample(12, round % 3 == 0); }), 1);
    std::this_thread::sleep_for(std::chrono::microseconds(200 * (round % 7)));
    if (round % 5 == 0) {
      EXPECT_EQ(locked([&] { return t_core.PlaySample(12, false); }), 1);
    }
    EXPECT_EQ(locked([&] { return t_core.UnloadSample(12); }), 1);
  }
  stop.store(true);
  poller.join();
  EXPECT_GT(answered.load(), 0) << "the poller met loaded slots";
  EXPECT_GT(withoutSound.load(), 0) << "and unloaded ones";
  EXPECT_GT(round, 100);
}
