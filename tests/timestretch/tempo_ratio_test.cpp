// The source consumed follows the tempo ratio: after n output frames the pull
// has taken n * ratio source frames, give or take what the stretcher holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "test_source.hpp"
#include "vt_ts.h"

using namespace vtts_test;

namespace {

constexpr int kRate = 44100;

// Something music-like: a few tones over a noise bed.
Signal musicLike(double seconds) {
  Signal s = lowPassedNoise(0.2, kRate, seconds, 2, 7, 0.9);
  for (int64_t i = 0; i < s.frames(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double v = 0.2 * std::sin(2 * M_PI * 110.0 * t) + 0.15 * std::sin(2 * M_PI * 329.6 * t) +
                     0.1 * std::sin(2 * M_PI * 1318.5 * t);
    for (int c = 0; c < 2; ++c) s.samples[static_cast<std::size_t>(i * 2 + c)] += static_cast<float>(v);
  }
  return s;
}

class TempoRatio : public ::testing::TestWithParam<float> {};

TEST_P(TempoRatio, PulledFramesMatchOutputTimesRatio) {
  const float ratio = GetParam();
  const double seconds = 60.0;
  TestSource src(musicLike(seconds), 2);
  Stretcher ts(src);
  ts.load(kRate, 2);
  vt_ts_setparam(ts.get(), VT_TS_PARAM_TEMPO, ratio);

  std::vector<float> out(2048);
  int64_t outFrames = 0;
  double maxLead = 0.0, minLead = 1e30;
  while (src.pulledFrames() < static_cast<int64_t>(seconds * kRate)) {
    ASSERT_EQ(vt_ts_read(ts.get(), out.data(), 1024, 2, 2), 1);
    outFrames += 1024;
    const double lead = static_cast<double>(src.pulledFrames()) - outFrames * static_cast<double>(ratio);
    maxLead = std::max(maxLead, lead);
    minLead = std::min(minLead, lead);
    ASSERT_LE(lead, VT_TS_LATENCY_FRAMES) << "after " << outFrames << " output frames";
    // The pull may trail the ideal position only by the splice jitter, which
    // is far below the latency bound.
    ASSERT_GE(lead, -VT_TS_LATENCY_FRAMES / 4) << "after " << outFrames << " output frames";
  }
  std::printf("tempo %.2f: pull lead over output x ratio %.0f..%.0f frames\n", ratio, minLead, maxLead);
}

INSTANTIATE_TEST_SUITE_P(DeckTempos, TempoRatio, ::testing::Values(0.5f, 0.92f, 1.0f, 1.08f, 2.0f),
                         [](const ::testing::TestParamInfo<float> &info) {
                           return "tempo" + ratioName(info.param);
                         });

// At tempo and key 1.0 nothing is held back beyond one pull block.
TEST(TempoRatioPassThrough, PullsOnlyWhatItOutputs) {
  TestSource src(musicLike(5.0), 2);
  Stretcher ts(src);
  ts.load(kRate, 2);
  std::vector<float> out(2 * 1000);
  for (int64_t outFrames = 1000; outFrames <= 100000; outFrames += 1000) {
    ASSERT_EQ(vt_ts_read(ts.get(), out.data(), 1000, 2, 2), 1);
    ASSERT_GE(src.pulledFrames(), outFrames);
    ASSERT_LT(src.pulledFrames(), outFrames + 1024);
  }
}

}  // namespace
