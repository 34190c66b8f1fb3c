// After a clear (or a reset) the first frames read are the source from where
// the pull resumes: a deck that seeks sees the new place at once and nothing
// of the old one.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "test_source.hpp"
#include "vt_ts.h"

using namespace vtts_test;

namespace {

constexpr int kRate = 44100;
constexpr int64_t kSeekTo = 30 * kRate;

struct ClearCase {
  float tempo, key;
};

// Source: noise, except silence from kSeekTo on for the silent variant.
class ClearTest : public ::testing::TestWithParam<ClearCase> {
 protected:
  std::vector<float> playThenSeek(TestSource &src, Stretcher &ts, int64_t to) {
    ts.load(kRate, 2);
    const ClearCase c = GetParam();
    vt_ts_setparam(ts.get(), VT_TS_PARAM_TEMPO, c.tempo);
    vt_ts_setparam(ts.get(), VT_TS_PARAM_KEY, c.key);
    std::vector<float> out(2 * 1024);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(vt_ts_read(ts.get(), out.data(), 1024, 2, 2), 1);
    // The deck's order: clear, then move the source.
    vt_ts_setparam(ts.get(), VT_TS_PARAM_CLEAR, 0.0f);
    src.seek(to);
    std::vector<float> after(2 * 2048);
    EXPECT_EQ(vt_ts_read(ts.get(), after.data(), 2048, 2, 2), 1);
    return after;
  }
};

// At the original key the stretcher's first sequence is the source itself,
// so the first frames after the clear are the new position's frames exactly
// (with or without a tempo change).
TEST_P(ClearTest, FirstFramesFollowTheNewPosition) {
  const ClearCase c = GetParam();
  TestSource src(lowPassedNoise(0.5, kRate, 40.0, 2, 3), 2);
  Stretcher ts(src);
  const std::vector<float> after = playThenSeek(src, ts, kSeekTo);

  if (c.key == 1.0f) {
    for (int i = 0; i < 512; ++i) {
      for (int ch = 0; ch < 2; ++ch) {
        ASSERT_FLOAT_EQ(after[2 * i + ch], src.quantised(kSeekTo + i, ch)) << "frame " << i;
      }
    }
  } else {
    // A changed key reads the new position at `key` frames per frame; compare
    // with that by linear interpolation (good enough for this dark noise).
    double dot = 0, ea = 0, eb = 0;
    for (int i = 0; i < 1024; ++i) {
      const double at = kSeekTo + i * static_cast<double>(c.key);
      const int64_t f = static_cast<int64_t>(at);
      const double w = at - f;
      const double expected = (1 - w) * src.quantised(f, 0) + w * src.quantised(f + 1, 0);
      dot += after[2 * i] * expected;
      ea += after[2 * i] * after[2 * i];
      eb += expected * expected;
    }
    EXPECT_GT(dot / std::sqrt(ea * eb), 0.98);
  }
}

// Seeking into silence: every frame after the clear is silent, so nothing
// from before the clear leaks out.
TEST_P(ClearTest, NothingFromBeforeTheClearComesOut) {
  Signal s = lowPassedNoise(0.5, kRate, 40.0, 2, 4);
  std::fill(s.samples.begin() + kSeekTo * 2, s.samples.end(), 0.0f);
  TestSource src(std::move(s), 2);
  Stretcher ts(src);
  const std::vector<float> after = playThenSeek(src, ts, kSeekTo);
  for (std::size_t i = 0; i < after.size(); ++i) ASSERT_EQ(after[i], 0.0f) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(TempoAndKey, ClearTest,
                         ::testing::Values(ClearCase{1.0f, 1.0f}, ClearCase{1.08f, 1.0f},
                                           ClearCase{0.5f, 1.0f}, ClearCase{2.0f, 1.0f},
                                           ClearCase{1.0f, 1.5f}, ClearCase{0.92f, 0.8f}),
                         [](const ::testing::TestParamInfo<ClearCase> &info) {
                           return "tempo" + ratioName(info.param.tempo) + "_key" + ratioName(info.param.key);
                         });

// A reset forgets the settings: after it the source passes through untouched.
TEST(ResetTest, ForgetsAudioAndSettings) {
  TestSource src(lowPassedNoise(0.5, kRate, 20.0, 2, 5), 2);
  Stretcher ts(src);
  ts.load(kRate, 2);
  vt_ts_setparam(ts.get(), VT_TS_PARAM_TEMPO, 1.5f);
  vt_ts_setparam(ts.get(), VT_TS_PARAM_KEY, 1.2f);
  std::vector<float> out(2 * 1024);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(vt_ts_read(ts.get(), out.data(), 1024, 2, 2), 1);

  ASSERT_EQ(vt_ts_reset(ts.get()), 1);
  src.seek(5 * kRate);
  for (int b = 0; b < 10; ++b) {
    ASSERT_EQ(vt_ts_read(ts.get(), out.data(), 1024, 2, 2), 1);
    for (int i = 0; i < 1024; ++i) {
      ASSERT_EQ(out[2 * i], src.quantised(5 * kRate + b * 1024 + i, 0)) << b << ":" << i;
    }
  }
}

}  // namespace
