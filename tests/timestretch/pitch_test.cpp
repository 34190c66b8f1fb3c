// Key and tempo are independent: a key ratio moves the frequency, a tempo
// ratio leaves it where it was.
#include <gtest/gtest.h>

#include <vector>

#include "test_source.hpp"
#include "vt_ts.h"

using namespace vtts_test;

namespace {

constexpr int kRate = 44100;

struct PitchCase {
  float tempo, key;
  int channels;
};

class Pitch : public ::testing::TestWithParam<PitchCase> {};

TEST_P(Pitch, SineComesOutAtSourceFrequencyTimesKey) {
  const PitchCase p = GetParam();
  TestSource src(sine(440.0, 0.5, kRate, 30.0, p.channels), 2);
  Stretcher ts(src);
  ts.load(kRate, p.channels);
  vt_ts_setparam(ts.get(), VT_TS_PARAM_TEMPO, p.tempo);
  vt_ts_setparam(ts.get(), VT_TS_PARAM_KEY, p.key);

  // Half a second to settle, then two seconds measured.
  std::vector<float> out(static_cast<std::size_t>(2 * kRate * p.channels));
  ASSERT_EQ(vt_ts_read(ts.get(), out.data(), kRate / 2, p.channels, 2), 1);
  ASSERT_EQ(vt_ts_read(ts.get(), out.data(), 2 * kRate, p.channels, 2), 1);
  const double expected = 440.0 * p.key;
  for (int c = 0; c < p.channels; ++c) {
    EXPECT_NEAR(zeroCrossingHz(out, p.channels, c, kRate), expected, expected * 0.01)
        << "tempo " << p.tempo << " key " << p.key << " channel " << c;
  }
}

INSTANTIATE_TEST_SUITE_P(
    KeyAndTempo, Pitch,
    ::testing::Values(PitchCase{1.0f, 2.0f, 2}, PitchCase{1.08f, 1.0f, 2}, PitchCase{1.0f, 0.5f, 1},
                      PitchCase{0.92f, 1.06f, 2}, PitchCase{2.0f, 1.0f, 1}, PitchCase{0.5f, 2.0f, 1},
                      PitchCase{1.0f, 1.0f, 2}),
    [](const ::testing::TestParamInfo<PitchCase> &info) {
      return "tempo" + ratioName(info.param.tempo) + "_key" + ratioName(info.param.key) + "_ch" +
             std::to_string(info.param.channels);
    });

// Raising the key must not fold content above the new Nyquist back down:
// a 15 kHz tone an octave up would alias to 14.1 kHz if it were not filtered.
TEST(Pitch, RaisingTheKeyDoesNotAlias) {
  TestSource src(sine(15000.0, 0.5, kRate, 5.0, 1), 2);
  Stretcher ts(src);
  ts.load(kRate, 1);
  vt_ts_setparam(ts.get(), VT_TS_PARAM_KEY, 2.0f);
  std::vector<float> out(kRate);
  ASSERT_EQ(vt_ts_read(ts.get(), out.data(), kRate / 2, 1, 2), 1);
  ASSERT_EQ(vt_ts_read(ts.get(), out.data(), kRate, 1, 2), 1);
  double energy = 0.0;
  for (float v : out) energy += v * v;
  const double rms = std::sqrt(energy / kRate);
  // The tone's RMS is 0.35; -60 dB of it is 0.00035.
  EXPECT_LT(rms, 0.00035);
}

}  // namespace
