// Argument handling of the C interface: null handles and pointers, bad
// arguments, failing pulls and values at and past the edges.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "test_source.hpp"
#include "vt_ts.h"

using namespace vtts_test;

namespace {

// Drives each vt_ts call with arguments a deck could get wrong and pins down both the result code
// and what happens to the output buffer. Success is 1, a null handle gives -5, a bad argument -4,
// and a failing pull hands its own code through. Buffers are filled with 0.5 before a call that
// may fail, so silence written by the library can be told from samples it left alone. The later
// tests pull a sine through a Stretcher and check the sound and the number of source frames
// consumed.
constexpr int kRate = 44100;

// Reports success without writing through its pointers, so it suits only tests that never read
// audio.
int pullNothing(void *, unsigned int, unsigned int *, void *) { return 1; }

TEST(VtTsApi, NullHandleIsRefusedEverywhere) {
  float buf[8] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  EXPECT_EQ(vt_ts_reset(nullptr), -5);
  EXPECT_EQ(vt_ts_setparam(nullptr, VT_TS_PARAM_TEMPO, 1.0f), -5);
  EXPECT_EQ(vt_ts_read(nullptr, buf, 4, 2, 2), -5);
  EXPECT_EQ(vt_ts_release(nullptr), -5);
  for (float v : buf) EXPECT_EQ(v, 0.5f) << "a null handle must not touch the buffer";
}

TEST(VtTsApi, CreateChecksItsPointers) {
  EXPECT_EQ(vt_ts_create(&pullNothing, nullptr, nullptr), -4);

  // Starts as a junk non-null value, so the null check below proves that a refused create clears
  // the handle itself.
  vt_ts_handle h = reinterpret_cast<vt_ts_handle>(0x1);
  EXPECT_EQ(vt_ts_create(nullptr, nullptr, &h), -4);
  EXPECT_EQ(h, nullptr);

  // A null user pointer is the callback's business, not create's.
  EXPECT_EQ(vt_ts_create(&pullNothing, nullptr, &h), 1);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(vt_ts_release(h), 1);
}

TEST(VtTsApi, NullUserPointerGivesTheCallbacksCodeAndSilence) {
  // The deck's callback answers -5 for a null user pointer.
  Stretcher ts(&TestSource::pull, nullptr);
  ASSERT_EQ(ts.createResult(), 1);
  ts.load(kRate, 2);
  // The code and the silence must be the same at the original tempo and at a changed one.
  for (float tempo : {1.0f, 1.08f}) {
    vt_ts_setparam(ts.get(), VT_TS_PARAM_TEMPO, tempo);
    std::vector<float> out(2048, 0.5f);
    EXPECT_EQ(vt_ts_read(ts.get(), out.data(), 1024, 2, 2), -5) << "tempo " << tempo;
    for (float v : out) ASSERT_EQ(v, 0.0f) << "tempo " << tempo;
  }
}

TEST(VtTsApi, ReadRecoversAfterFailedPulls) {
  TestSource src(sine(441.0, 0.5, kRate, 5.0, 2), 2);
  Stretcher ts(src);
  ts.load(kRate, 2);
  std::vector<float> out(2048, 0.5f);
  src.failNextPulls(1, -7);
  EXPECT_EQ(vt_ts_read(ts.get(), out.data(), 1024, 2, 2), -7);
  for (float v : out) ASSERT_EQ(v, 0.0f);

  // The failed pull delivered nothing, so the source continues from frame 0.
  EXPECT_EQ(vt_ts_read(ts.get(), out.data(), 1024, 2, 2), 1);
  // Neither tempo nor key is set here, so the output has to equal the source sample for sample.
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(out[2 * i], src.quantised(i, 0)) << i;
}

TEST(VtTsApi, BadReadArguments) {
  TestSource src(sine(441.0, 0.5, kRate, 1.0, 2), 2);
  Stretcher ts(src);
  ts.load(kRate, 2);
  struct Case {
    const char *what;
    bool nullBuffer;
    int frames, channels, bytes;
    int result;
    bool zeroed;  // else untouched
  };
  // Silence is written only when buffer, frame count and channel count are usable as a size but
  // the format is refused. Zero frames is a success that does nothing.
  const Case cases[] = {
      {"null buffer", true, 16, 2, 2, -4, false},
      {"negative frames", false, -1, 2, 2, -4, false},
      {"zero frames", false, 0, 2, 2, 1, false},
      {"zero channels", false, 16, 0, 2, -4, false},
      {"negative channels", false, 16, -3, 2, -4, false},
      {"too many channels", false, 16, VT_TS_MAX_CHANNELS + 1, 2, -4, true},
      {"3 bytes per sample", false, 16, 2, 3, -4, true},
      {"0 bytes per sample", false, 16, 2, 0, -4, true},
  };
  for (const Case &c : cases) {
    // Room for 16 frames of 32 channels. The too-many-channels case has 16 * (VT_TS_MAX_CHANNELS +
    // 1) samples zeroed, so a maximum above 31 needs a larger buffer here.
    std::vector<float> buf(16 * 32, 0.5f);
    EXPECT_EQ(vt_ts_read(ts.get(), c.nullBuffer ? nullptr : buf.data(), c.frames, c.channels, c.bytes),
              c.result)
        << c.what;
    // With 3 bytes per sample, 16 * 2 = 32 samples must be 0.0 and the other 480 still 0.5.
    const std::size_t touched = c.zeroed ? static_cast<std::size_t>(c.frames * c.channels) : 0;
    for (std::size_t i = 0; i < buf.size(); ++i) {
      ASSERT_EQ(buf[i], i < touched ? 0.0f : 0.5f) << c.what << " at " << i;
    }
  }
  EXPECT_EQ(src.pulls(), 0) << "refused reads must not consume source audio";
}

TEST(VtTsApi, SetParamResults) {
  Stretcher ts(&pullNothing, nullptr);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    int id;
    float value;
    int result;
  };
  // Out-of-range numbers are accepted for tempo, while NaN is refused. A clear succeeds even with
  // NaN, the reserved id answers 0, and an engine value need not be whole: 2.2 passes, 3.0 does
  // not. All cases share one handle, so settings carry over from row to row.
  const Case cases[] = {
      {VT_TS_PARAM_TEMPO, 1.08f, 1},     {VT_TS_PARAM_TEMPO, nan, -4},
      {VT_TS_PARAM_TEMPO, 1e30f, 1},     {VT_TS_PARAM_RESERVED, 1.0f, 0},
      {VT_TS_PARAM_KEY, 0.0f, 1},        {VT_TS_PARAM_KEY, nan, -4},
      {VT_TS_PARAM_CLEAR, 0.0f, 1},      {VT_TS_PARAM_CLEAR, nan, 1},
      {VT_TS_PARAM_SAMPLE_RATE, 48000.0f, 1}, {VT_TS_PARAM_SAMPLE_RATE, -1.0f, 1},
      {VT_TS_PARAM_CHANNELS, 1.0f, 1},   {VT_TS_PARAM_CHANNELS, nan, -4},
      {VT_TS_PARAM_ENGINE, 1.0f, 1},     {VT_TS_PARAM_ENGINE, 2.2f, 1},
      {VT_TS_PARAM_ENGINE, 0.0f, 1},     {VT_TS_PARAM_ENGINE, 3.0f, -4},
      {VT_TS_PARAM_ENGINE, -1.0f, -4},   {VT_TS_PARAM_ENGINE, nan, -4},
      {-1, 1.0f, -4},                    {7, 1.0f, -4},
      {1000, 1.0f, -4},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(vt_ts_setparam(ts.get(), c.id, c.value), c.result) << "id " << c.id << " value " << c.value;
  }
}

// Edge values are clamped, never divided by: the output stays finite and in
// range, something plays, and the source is consumed at the clamped tempo.
TEST(VtTsApi, EdgeValuesPlaySomethingSensible) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float tempo, key;
    double effectiveTempo;  // after clamping; NaN leaves 1.0 in place
  };
  // Tempo is held to 0.05..2.0, so 1e30 plays at 2.0 and -3 at 0.05. The key never changes the
  // expected consumption.
  const Case cases[] = {
      {0.05f, 1.0f, 0.05},  {0.0f, 1.0f, 0.05},  {-3.0f, 1.0f, 0.05}, {1e30f, 1.0f, 2.0},
      {inf, 1.0f, 2.0},     {-inf, 1.0f, 0.05},  {nan, 1.0f, 1.0},    {1.0f, 0.0f, 1.0},
      {1.0f, -2.0f, 1.0},   {1.0f, inf, 1.0},    {1.0f, nan, 1.0},    {0.05f, 0.0f, 0.05},
      {4.0f, 0.0f, 2.0},    {0.0f, 1e30f, 0.05},
  };
  for (const Case &c : cases) {
    TestSource src(sine(441.0, 0.5, kRate, 40.0, 2), 2);
    Stretcher ts(src);
    ts.load(kRate, 2);
    // The result is ignored on purpose: NaN is refused with -4, which leaves the tempo at 1.0.
    vt_ts_setparam(ts.get(), VT_TS_PARAM_TEMPO, c.tempo);
    vt_ts_setparam(ts.get(), VT_TS_PARAM_KEY, c.key);
    std::vector<float> out(2048);
    double energy = 0.0;
    const int blocks = 200;
    for (int b = 0; b < blocks; ++b) {
      ASSERT_EQ(vt_ts_read(ts.get(), out.data(), 1024, 2, 2), 1) << c.tempo << "/" << c.key;
      for (float v : out) {
        ASSERT_TRUE(std::isfinite(v) && v >= -1.0f && v <= 1.0f) << c.tempo << "/" << c.key;
        energy += v * v;
      }
    }
    // A sine of amplitude 0.5 has a mean square of 0.125, so 0.01 catches silence without judging
    // the level closely.
    EXPECT_GT(energy / (blocks * 2048.0), 0.01) << "silent at " << c.tempo << "/" << c.key;
    // 200 blocks of 1024 frames at tempo 0.05 consume about 10240 source frames, at 2.0 about
    // 409600. The margin leaves room for audio pulled ahead of what has been played.
    const double expected = blocks * 1024 * c.effectiveTempo;
    EXPECT_NEAR(static_cast<double>(src.pulledFrames()), expected, VT_TS_LATENCY_FRAMES * 2.0)
        << c.tempo << "/" << c.key;
  }
}

// A key ratio of 0.0 (the deck's -100 %) plays one octave down.
TEST(VtTsApi, KeyZeroPlaysAnOctaveDown) {
  TestSource src(sine(441.0, 0.5, kRate, 20.0, 1), 2);
  Stretcher ts(src);
  ts.load(kRate, 1);
  vt_ts_setparam(ts.get(), VT_TS_PARAM_KEY, 0.0f);
  std::vector<float> out(kRate * 2);
  // Two reads of one second each are thrown away, so the start-up is not part of the measurement.
  for (int i = 0; i < 2; ++i) ASSERT_EQ(vt_ts_read(ts.get(), out.data(), kRate, 1, 2), 1);
  ASSERT_EQ(vt_ts_read(ts.get(), out.data(), 2 * kRate, 1, 2), 1);
  // Half of 441 Hz is 220.5 Hz, with 1 % (about 2.2 Hz) allowed either way.
  EXPECT_NEAR(zeroCrossingHz(out, 1, 0, kRate), 441.0 / 2, 441.0 / 2 * 0.01);
}

}  // namespace
