// Every engine keeps what the deck relies on: the key moves by exactly the
// key ratio and not with the tempo, the source is consumed at exactly the
// tempo ratio, and the first frame out after a reset is the first frame
// pulled (the engine's start-up delay hidden), so that song times computed
// from the output land where they did with SoundTouch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "test_source.hpp"
#include "vt_ts.h"

using namespace vtts_test;

namespace {

struct EngineCase {
  int engine;
  float tempo;
  int semitones;
  int channels;
  int rate;
};

const char *engineName(int engine) {
  return engine == VT_TS_ENGINE_SOUNDTOUCH ? "soundtouch" : engine == VT_TS_ENGINE_RUBBERBAND ? "rubberband" : "rubberbandfine";
}

// Tone bursts: 700 ms of tone, 300 ms of silence. Channel c plays
// 440 * (1 + c / 2) Hz, so a mixed-up or merged channel shows.
constexpr double kBurstSeconds = 0.7, kPeriodSeconds = 1.0, kFirstBurst = 0.25;
Signal toneBursts(int rate, int channels, double seconds) {
  Signal s;
  s.channels = channels;
  const int64_t n = static_cast<int64_t>(seconds * rate);
  s.samples.assign(static_cast<std::size_t>(n * channels), 0.0f);
  for (int64_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate - kFirstBurst;
    if (t < 0 || std::fmod(t, kPeriodSeconds) >= kBurstSeconds) continue;
    for (int c = 0; c < channels; ++c)
      s.samples[static_cast<std::size_t>(i * channels + c)] =
          static_cast<float>(0.5 * std::sin(2.0 * M_PI * 440.0 * (1.0 + 0.5 * c) * i / rate));
  }
  return s;
}

// Output frames at which the level of channel 0 (over 2 ms) first rises
// past half the tone's, after at least 50 ms below it.
std::vector<double> onsets(const std::vector<float> &x, int channels, int rate) {
  const int window = rate / 500;
  std::vector<double> found;
  double sum = 0;
  int quiet = 0;
  const std::size_t frames = x.size() / channels;
  for (std::size_t i = 0; i < frames; ++i) {
    sum += std::fabs(x[i * channels]);
    if (i >= static_cast<std::size_t>(window)) sum -= std::fabs(x[(i - window) * channels]);
    const double level = sum / window;  // a 0.5 sine averages 0.318
    if (level > 0.16) {
      if (quiet > rate / 20) found.push_back(static_cast<double>(i) - window / 2.0);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return found;
}

class Engines : public ::testing::TestWithParam<EngineCase> {};

TEST_P(Engines, KeyTempoAndTimingHoldForEveryEngine) {
  const EngineCase p = GetParam();
  const double key = std::pow(2.0, p.semitones / 12.0);
  const double seconds = 6.0;
  TestSource src(toneBursts(p.rate, p.channels, seconds), 2);
  Stretcher ts(src);
  ASSERT_EQ(vt_ts_setparam(ts.get(), VT_TS_PARAM_ENGINE, static_cast<float>(p.engine)), 1);
  ts.load(p.rate, p.channels);
  vt_ts_setparam(ts.get(), VT_TS_PARAM_TEMPO, p.tempo);
  vt_ts_setparam(ts.get(), VT_TS_PARAM_KEY, static_cast<float>(key));

  // Read as the deck does, a block at a time.
  const int block = 1024;
  const int64_t total = static_cast<int64_t>((seconds - 0.6) / p.tempo * p.rate) / block * block;
  std::vector<float> out(static_cast<std::size_t>(total * p.channels));
  for (int64_t at = 0; at < total; at += block)
    ASSERT_EQ(vt_ts_read(ts.get(), out.data() + at * p.channels, block, p.channels, 2), 1);

  // Timing: burst k starts at source time kFirstBurst + k * kPeriodSeconds,
  // which the output plays at that time / tempo. A straight line through
  // the onsets gives the rate at which the source is consumed (its slope)
  // and where the song time of the output starts (its offset, which an
  // unhidden start-up delay would move by 20 to 70 ms with Rubber Band).
  // SoundTouch places an onset where its splice falls, up to 14 ms off
  // (measured), which limits what the line resolves over five seconds to
  // about 1e-3 of the tempo and 8 ms of offset; Rubber Band stays within
  // 2.5 ms (measured).
  const std::vector<double> on = onsets(out, p.channels, p.rate);
  const int expectedBursts = static_cast<int>((total * p.tempo / p.rate - kFirstBurst) / kPeriodSeconds) + 1;
  ASSERT_GE(static_cast<int>(on.size()), expectedBursts - 1);
  ASSERT_GE(on.size(), 4u);
  double sx = 0, sy = 0, sxx = 0, sxy = 0, worstMs = 0;
  const double n = static_cast<double>(on.size());
  for (std::size_t k = 0; k < on.size(); ++k) {
    const double songFrame = (kFirstBurst + k * kPeriodSeconds) * p.rate;
    sx += songFrame, sy += on[k], sxx += songFrame * songFrame, sxy += songFrame * on[k];
    worstMs = std::max(worstMs, std::fabs(on[k] - songFrame / p.tempo) * 1000.0 / p.rate);
  }
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  const double offsetMs = ((sy - slope * sx) / n) * 1000.0 / p.rate;
  const double durationError = slope * p.tempo - 1.0;
  EXPECT_LT(std::fabs(durationError), 1e-3) << "the source is not consumed at the tempo";
  EXPECT_LT(std::fabs(offsetMs), 8.0) << "song time of the output does not start at the first frame pulled";
  EXPECT_LT(worstMs, 20.0) << "an onset strays from song time / tempo";

  // Key: the middle 400 ms of every burst, per channel, in cents.
  // SoundTouch and Rubber Band's R3 engine hold it within 0.3 cents
  // (measured). R2 wanders on a steady tone, burst by burst up to 12.3
  // cents and over all bursts up to 6.7 (measured): its phase vocoder's own
  // drift, which the benchmark shows beside the rubberband tool.
  double worstCents = 0, sumCents = 0;
  int measured = 0;
  for (int c = 0; c < p.channels; ++c) {
    const double want = 440.0 * (1.0 + 0.5 * c) * key;
    for (std::size_t k = 0; k < on.size(); ++k) {
      const int64_t from = static_cast<int64_t>(on[k] + 0.15 / p.tempo * p.rate);
      const int64_t len = static_cast<int64_t>(0.4 / p.tempo * p.rate);
      if ((from + len) * p.channels > static_cast<int64_t>(out.size())) break;
      const std::vector<float> part(out.begin() + from * p.channels, out.begin() + (from + len) * p.channels);
      const double hz = zeroCrossingHz(part, p.channels, c, p.rate);
      ASSERT_GT(hz, 0.0);
      const double cents = 1200.0 * std::log2(hz / want);
      worstCents = std::max(worstCents, std::fabs(cents));
      sumCents += cents;
      ++measured;
    }
  }
  ASSERT_GT(measured, 0);
  const double meanCents = sumCents / measured;
  const bool r2 = p.engine == VT_TS_ENGINE_RUBBERBAND;
  EXPECT_LT(std::fabs(meanCents), r2 ? 9.0 : 1.0) << "the key is off";
  EXPECT_LT(worstCents, r2 ? 16.0 : 1.0) << "the key wanders";
  std::printf("[ engine ] %s tempo %.2f key %+d st ch %d %d Hz: duration %+.1e, offset %+.2f ms, onsets within "
              "%.2f ms; pitch %+.2f cents on average, within %.2f\n",
              engineName(p.engine), p.tempo, p.semitones, p.channels, p.rate, durationError, offsetMs, worstMs,
              meanCents, worstCents);
}

// A clear drops what the engine holds: after a seek into silence nothing of
// the old place comes out, and a tone 200 ms of song after the new place
// starts 200 ms / tempo into the output, as right after a reset.
class EngineClear : public ::testing::TestWithParam<int> {};

TEST_P(EngineClear, ClearDropsBufferedOutput) {
  const int rate = 44100, channels = 2;
  const float tempo = 1.08f;
  Signal s = lowPassedNoise(0.5, rate, 20.0, channels, 21);
  const int64_t seekTo = 10 * rate, toneAt = seekTo + rate / 5;
  for (int64_t i = seekTo; i < s.frames(); ++i)
    for (int c = 0; c < channels; ++c)
      s.samples[static_cast<std::size_t>(i * channels + c)] =
          i < toneAt ? 0.0f : static_cast<float>(0.5 * std::sin(2.0 * M_PI * 440.0 * i / rate));
  TestSource src(std::move(s), 2);
  Stretcher ts(src);
  ASSERT_EQ(vt_ts_setparam(ts.get(), VT_TS_PARAM_ENGINE, static_cast<float>(GetParam())), 1);
  ts.load(rate, channels);
  vt_ts_setparam(ts.get(), VT_TS_PARAM_TEMPO, tempo);
  vt_ts_setparam(ts.get(), VT_TS_PARAM_KEY, std::pow(2.0f, 2.0f / 12.0f));
  std::vector<float> out(static_cast<std::size_t>(rate) * channels);
  for (int i = 0; i < 80; ++i) ASSERT_EQ(vt_ts_read(ts.get(), out.data(), 1024, channels, 2), 1);

  vt_ts_setparam(ts.get(), VT_TS_PARAM_CLEAR, 0.0f);
  src.seek(seekTo);
  for (int at = 0; at + 1024 <= rate; at += 1024)
    ASSERT_EQ(vt_ts_read(ts.get(), out.data() + static_cast<std::size_t>(at) * channels, 1024, channels, 2), 1);
  const std::vector<double> on = onsets(out, channels, rate);
  ASSERT_FALSE(on.empty()) << "the tone after the seek never came";
  const double expected = (toneAt - seekTo) / static_cast<double>(tempo);
  EXPECT_NEAR(on[0], expected, 0.008 * rate) << "the new place starts late or early";
  // Up to the tone's own pre-echo (a phase vocoder spreads an onset over
  // its window, measured 25 ms before it at -48 dB).
  float leak = 0.0f;
  for (std::size_t i = 0; i < static_cast<std::size_t>(expected - 0.04 * rate) * channels; ++i)
    leak = std::max(leak, std::fabs(out[i]));
  EXPECT_LT(leak, 1e-4f) << "audio from before the clear came out";
}

INSTANTIATE_TEST_SUITE_P(Engines, EngineClear,
                         ::testing::Values(VT_TS_ENGINE_SOUNDTOUCH, VT_TS_ENGINE_RUBBERBAND,
                                           VT_TS_ENGINE_RUBBERBAND_FINER),
                         [](const ::testing::TestParamInfo<int> &info) { return std::string(engineName(info.param)); });

std::vector<EngineCase> allCases() {
  std::vector<EngineCase> cases;
  for (int engine : {VT_TS_ENGINE_SOUNDTOUCH, VT_TS_ENGINE_RUBBERBAND, VT_TS_ENGINE_RUBBERBAND_FINER})
    for (float tempo : {0.92f, 1.0f, 1.08f})
      for (int semitones : {-2, 0, 2})
        for (int channels : {1, 2})
          for (int rate : {44100, 48000}) cases.push_back({engine, tempo, semitones, channels, rate});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EngineTempoKey, Engines, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<EngineCase> &info) {
                           const EngineCase &c = info.param;
                           return std::string(engineName(c.engine)) + "_tempo" + ratioName(c.tempo) + "_key" +
                                  (c.semitones < 0 ? "m" : "p") + std::to_string(std::abs(c.semitones)) + "_ch" +
                                  std::to_string(c.channels) + "_" + std::to_string(c.rate);
                         });

}  // namespace
