// Tempo and key changes while playing: they glide without clicks, and once
// both are back at 1.0 the source passes through untouched again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "test_source.hpp"
#include "vt_ts.h"

using namespace vtts_test;

namespace {

constexpr int kRate = 44100;

struct Step {
  float tempo, key;
  int reads;
};

// The largest second difference of a channel: a click (a step in the
// waveform) shows up there as a spike, while a 441 Hz sine of amplitude 0.5
// stays near 0.5 * (2 pi 441 / 44100)^2 = 0.002 (0.0025 a few semitones up).
double largestSecondDifference(const std::vector<float> &x, int channels) {
  double worst = 0.0;
  for (std::size_t i = 2; i < x.size() / channels; ++i) {
    const double d = x[i * channels] - 2.0 * x[(i - 1) * channels] + x[(i - 2) * channels];
    worst = std::max(worst, std::fabs(d));
  }
  return worst;
}

TEST(Transitions, ChangesWhilePlayingDoNotClick) {
  TestSource src(sine(441.0, 0.5, kRate, 60.0, 2), 2);
  Stretcher ts(src);
  ts.load(kRate, 2);
  const Step steps[] = {{1.0f, 1.0f, 10},  {1.08f, 1.0f, 20}, {1.0f, 1.0f, 20},  {1.0f, 1.12f, 20},
                        {1.0f, 1.0f, 20},  {0.9f, 0.95f, 20}, {1.3f, 1.05f, 20}, {1.0f, 1.0f, 20},
                        {0.5f, 1.0f, 20},  {2.0f, 1.0f, 20},  {1.0f, 1.0f, 20}};
  std::vector<float> all, out(2 * 1024);
  for (const Step &s : steps) {
    vt_ts_setparam(ts.get(), VT_TS_PARAM_TEMPO, s.tempo);
    vt_ts_setparam(ts.get(), VT_TS_PARAM_KEY, s.key);
    for (int r = 0; r < s.reads; ++r) {
      ASSERT_EQ(vt_ts_read(ts.get(), out.data(), 1024, 2, 2), 1);
      all.insert(all.end(), out.begin(), out.end());
    }
  }
  const double worst = largestSecondDifference(all, 2);
  std::printf("largest second difference: %.5f\n", worst);
  // A click of even 1 % of full scale would show as 0.01 or more.
  EXPECT_LT(worst, 0.006);
}

// Where in the source a block of output sits exactly, or -1.
int64_t exactSourcePosition(const TestSource &src, const std::vector<float> &out, int frames) {
  const Signal &s = src.signal();
  for (int64_t q = 0; q + frames <= s.frames(); ++q) {
    bool same = true;
    for (int i = 0; i < frames && same; ++i) {
      same = out[static_cast<std::size_t>(2 * i)] == src.quantised(q + i, 0) &&
             out[static_cast<std::size_t>(2 * i + 1)] == src.quantised(q + i, 1);
    }
    if (same) return q;
  }
  return -1;
}

TEST(Transitions, BackAtOriginalTempoAndKeyPassesThroughAgain) {
  for (const Step detour : {Step{1.08f, 1.0f, 30}, Step{1.0f, 1.2f, 30}, Step{0.7f, 0.9f, 30},
                            Step{2.0f, 1.0f, 30}}) {
    TestSource src(lowPassedNoise(0.5, kRate, 20.0, 2, 9), 2);
    Stretcher ts(src);
    ts.load(kRate, 2);
    std::vector<float> out(2 * 1024);
    for (int r = 0; r < 5; ++r) ASSERT_EQ(vt_ts_read(ts.get(), out.data(), 1024, 2, 2), 1);
    vt_ts_setparam(ts.get(), VT_TS_PARAM_TEMPO, detour.tempo);
    vt_ts_setparam(ts.get(), VT_TS_PARAM_KEY, detour.key);
    for (int r = 0; r < detour.reads; ++r) ASSERT_EQ(vt_ts_read(ts.get(), out.data(), 1024, 2, 2), 1);
    vt_ts_setparam(ts.get(), VT_TS_PARAM_TEMPO, 1.0f);
    vt_ts_setparam(ts.get(), VT_TS_PARAM_KEY, 1.0f);
    // The glide back ends within this read and the cross-fade within the next.
    for (int r = 0; r < 2; ++r) ASSERT_EQ(vt_ts_read(ts.get(), out.data(), 1024, 2, 2), 1);

    ASSERT_EQ(vt_ts_read(ts.get(), out.data(), 1024, 2, 2), 1);
    const int64_t q = exactSourcePosition(src, out, 1024);
    ASSERT_GE(q, 0) << "not passing through after tempo " << detour.tempo << " key " << detour.key;
    // And it goes on from there, frame for frame.
    ASSERT_EQ(vt_ts_read(ts.get(), out.data(), 1024, 2, 2), 1);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(out[2 * i], src.quantised(q + 1024 + i, 0)) << i;
  }
}

}  // namespace
