// The reading side's real-time promises: no allocation after set-up, and
// settings from another thread while reads run.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "test_source.hpp"
#include "vt_ts.h"

namespace {
std::atomic<long> g_allocations{0};
}

// Every operator new in the process goes through here, including those made
// inside vt_ts64.so, SoundTouch and Rubber Band. The replacements pair malloc with free on
// purpose, which GCC cannot see through.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void *p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void *operator new[](std::size_t n) { return operator new(n); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

// Rubber Band allocates through the C library (posix_memalign, malloc), so
// the C allocation functions are counted too, handed on to glibc's own. Not
// under AddressSanitizer or ThreadSanitizer, which must own them themselves.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#include <cerrno>
extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void *__libc_memalign(std::size_t, std::size_t);
void __libc_free(void *);

void *malloc(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
void *calloc(std::size_t count, std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, n);
}
void *realloc(void *p, std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}
void *memalign(std::size_t alignment, std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_memalign(alignment, n);
}
void *aligned_alloc(std::size_t alignment, std::size_t n) { return memalign(alignment, n); }
int posix_memalign(void **out, std::size_t alignment, std::size_t n) {
  void *p = memalign(alignment, n);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
void free(void *p) { __libc_free(p); }
}
#endif

using namespace vtts_test;

namespace {

constexpr int kRate = 44100;

class RealTimeEngines : public ::testing::TestWithParam<int> {};

TEST_P(RealTimeEngines, ReadsDoNotAllocateWhateverTheSettings) {
  TestSource src(lowPassedNoise(0.5, kRate, 60.0, 2, 13), 2);
  Stretcher ts(src);
  ASSERT_EQ(vt_ts_setparam(ts.get(), VT_TS_PARAM_ENGINE, static_cast<float>(GetParam())), 1);
  ts.load(kRate, 2);
  std::vector<float> out(2 * 1024);
  const long beforeSetUp = g_allocations.load();
  ASSERT_EQ(vt_ts_read(ts.get(), out.data(), 1024, 2, 2), 1);  // the format and engine are set up here
  // The counters see what the engine allocates (Rubber Band through the C
  // library), or the zero below would prove nothing.
  if (GetParam() != VT_TS_ENGINE_SOUNDTOUCH) {
    ASSERT_GT(g_allocations.load() - beforeSetUp, 0);
  }

  std::mt19937 gen(5);
  std::uniform_real_distribution<float> any(0.0f, 2.5f);
  // Includes the jumps between the extremes both ways.
  const float settings[][2] = {{1.08f, 1.0f}, {1.0f, 1.0f},  {1.0f, 2.0f},   {0.05f, 2.0f},
                               {2.0f, 0.5f},  {0.05f, 2.0f}, {0.5f, 0.5f},   {2.0f, 1.5f},
                               {0.0f, 0.0f},  {1e9f, 1e9f},  {0.92f, 1.06f}, {1.0f, 1.0f}};
  const long before = g_allocations.load();
  for (int round = 0; round < 3; ++round) {
    for (const auto &s : settings) {
      vt_ts_setparam(ts.get(), VT_TS_PARAM_TEMPO, s[0]);
      vt_ts_setparam(ts.get(), VT_TS_PARAM_KEY, s[1]);
      for (int r = 0; r < 12; ++r) ASSERT_EQ(vt_ts_read(ts.get(), out.data(), 1024, 2, 2), 1);
      if (round == 1) vt_ts_setparam(ts.get(), VT_TS_PARAM_CLEAR, 0.0f);
    }
    for (int r = 0; r < 40; ++r) {
      vt_ts_setparam(ts.get(), VT_TS_PARAM_TEMPO, any(gen));
      vt_ts_setparam(ts.get(), VT_TS_PARAM_KEY, any(gen));
      ASSERT_EQ(vt_ts_read(ts.get(), out.data(), 1024, 2, 2), 1);
    }
    // Odd block sizes too.
    for (int frames : {1, 7, 128, 129, 1000}) {
      ASSERT_EQ(vt_ts_read(ts.get(), out.data(), frames, 2, 2), 1);
    }
  }
  EXPECT_EQ(g_allocations.load() - before, 0);
  // A reset with the engine unchanged (the next song of the same format)
  // does not allocate either.
  vt_ts_reset(ts.get());
  const long beforeReset = g_allocations.load();
  for (int r = 0; r < 8; ++r) ASSERT_EQ(vt_ts_read(ts.get(), out.data(), 1024, 2, 2), 1);
  vt_ts_setparam(ts.get(), VT_TS_PARAM_TEMPO, 0.92f);
  for (int r = 0; r < 8; ++r) ASSERT_EQ(vt_ts_read(ts.get(), out.data(), 1024, 2, 2), 1);
  EXPECT_EQ(g_allocations.load() - beforeReset, 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, RealTimeEngines,
                         ::testing::Values(VT_TS_ENGINE_SOUNDTOUCH, VT_TS_ENGINE_RUBBERBAND,
                                           VT_TS_ENGINE_RUBBERBAND_FINER),
                         [](const ::testing::TestParamInfo<int> &info) {
                           return std::string(info.param == VT_TS_ENGINE_SOUNDTOUCH  ? "soundtouch"
                                              : info.param == VT_TS_ENGINE_RUBBERBAND ? "rubberband"
                                                                                      : "rubberbandfine");
                         });

// Settings hammered from a control thread while the reader runs: every read
// succeeds with sane audio. (Under the sanitizer build this also checks the
// hand-off for memory errors.)
TEST(RealTime, SettingsFromAnotherThreadWhileReading) {
  TestSource src(lowPassedNoise(0.5, kRate, 120.0, 2, 17), 2);
  Stretcher ts(src);
  ts.load(kRate, 2);
  std::atomic<bool> stop{false};
  std::thread control([&] {
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> ratio(0.5f, 2.0f);
    int i = 0;
    while (!stop.load()) {
      const int pick = i++ % 7;
      if (pick == 6) {
        vt_ts_setparam(ts.get(), VT_TS_PARAM_CLEAR, 0.0f);
      } else if (pick == 5) {
        vt_ts_setparam(ts.get(), VT_TS_PARAM_TEMPO, 1.0f);
        vt_ts_setparam(ts.get(), VT_TS_PARAM_KEY, 1.0f);
      } else {
        vt_ts_setparam(ts.get(), pick % 2 ? VT_TS_PARAM_TEMPO : VT_TS_PARAM_KEY, ratio(gen));
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::vector<float> out(2 * 512);
  bool ok = true;
  for (int r = 0; r < 3000 && ok; ++r) {
    ok = vt_ts_read(ts.get(), out.data(), 512, 2, 2) == 1;
    for (float v : out) ok = ok && std::isfinite(v) && v >= -1.0f && v <= 1.0f;
  }
  stop.store(true);
  control.join();
  EXPECT_TRUE(ok);
}

}  // namespace
