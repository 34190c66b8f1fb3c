// Source formats: 16-bit and 8-bit, mono and stereo.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <algorithm>
#include <vector>

#include "test_source.hpp"
#include "vt_ts.h"

using namespace vtts_test;

namespace {

constexpr int kRate = 44100;

struct Format {
  int bytes, channels;
};

// At tempo and key 1.0 every float is the source sample over 32768 (or 128):
// scaling back gives the very same integers, for every possible value.
TEST(Format, PassThroughIsBitTransparent) {
  const Format formats[] = {{2, 1}, {2, 2}, {1, 1}, {1, 2}};
  for (const Format f : formats) {
    const int full = f.bytes == 2 ? 32768 : 128;
    Signal s;
    s.channels = f.channels;
    s.samples.resize(static_cast<std::size_t>(5 * kRate * f.channels));
    std::mt19937 gen(11);
    std::uniform_int_distribution<int> dist(-full, full - 1);
    for (float &v : s.samples) v = static_cast<float>(dist(gen)) / full;
    TestSource src(s, f.bytes);
    Stretcher ts(src);
    ts.load(kRate, f.channels);
    std::vector<float> out(static_cast<std::size_t>(777 * f.channels));
    int64_t frame = 0;
    for (int b = 0; b < 200; ++b) {
      ASSERT_EQ(vt_ts_read(ts.get(), out.data(), 777, f.channels, f.bytes), 1);
      for (int i = 0; i < 777; ++i, ++frame) {
        for (int c = 0; c < f.channels; ++c) {
          const float v = out[static_cast<std::size_t>(i * f.channels + c)];
          ASSERT_EQ(std::lrint(v * full), std::lrint(s.at(frame, c) * full))
              << f.bytes << " bytes " << f.channels << " ch, frame " << frame;
        }
      }
    }
  }
}

// Stretched and key-shifted, all four formats give the same audio as 16-bit
// stereo, apart from the 8-bit quantisation noise.
TEST(Format, AllFormatsGiveTheSameAudio) {
  // A chord, not noise: the stretcher's splice search picks among candidates
  // that noise makes nearly equal, so 8-bit rounding would tip it elsewhere
  // (still correct audio, but not comparable sample by sample). A chord has
  // clear winners.
  Signal mono = sine(220.0, 0.3, kRate, 10.0, 1);
  const Signal third = sine(277.2, 0.25, kRate, 10.0, 1);
  const Signal fifth = sine(329.6, 0.2, kRate, 10.0, 1);
  for (std::size_t i = 0; i < mono.samples.size(); ++i) {
    mono.samples[i] += third.samples[i] + fifth.samples[i];
  }
  Signal stereo;
  stereo.channels = 2;
  for (float v : mono.samples) {
    stereo.samples.push_back(v);
    stereo.samples.push_back(v);
  }
  struct Setting {
    float tempo, key;
  };
  for (const Setting st : {Setting{1.08f, 1.0f}, Setting{0.92f, 1.12f}, Setting{1.0f, 1.0f}}) {
    auto render = [&](const Format f) {
      TestSource src(f.channels == 2 ? stereo : mono, f.bytes);
      Stretcher ts(src);
      ts.load(kRate, f.channels);
      vt_ts_setparam(ts.get(), VT_TS_PARAM_TEMPO, st.tempo);
      vt_ts_setparam(ts.get(), VT_TS_PARAM_KEY, st.key);
      std::vector<float> all, out(static_cast<std::size_t>(1024 * f.channels));
      for (int b = 0; b < 300; ++b) {
        EXPECT_EQ(vt_ts_read(ts.get(), out.data(), 1024, f.channels, f.bytes), 1);
        for (int i = 0; i < 1024; ++i) all.push_back(out[static_cast<std::size_t>(i * f.channels)]);
      }
      return all;
    };
    const std::vector<float> reference = render({2, 2});
    double energy = 0.0;
    for (float v : reference) energy += v * v;
    ASSERT_GT(std::sqrt(energy / reference.size()), 0.1) << "the reference must not be silent";
    for (const Format f : {Format{2, 1}, Format{1, 2}, Format{1, 1}}) {
      const std::vector<float> other = render(f);
      ASSERT_EQ(other.size(), reference.size());
      // Compared in windows, each at its best alignment within +-kLag frames:
      // 8-bit rounding can tip a splice of the stretcher one frame over, and
      // from there on the output is the same audio a frame later. 16-bit mono
      // and stereo must agree exactly in place.
      const int kLag = f.bytes == 1 ? 3 : 0;
      // 8-bit rounding noise is 1/128/sqrt(12) = 0.0023 RMS; allow twice that.
      const double limit = f.bytes == 1 ? 0.0045 : 1e-5;
      constexpr int kWindow = 256;
      int windows = 0, matching = 0;
      double worst = 0.0;
      for (std::size_t w = kWindow; w + 2 * kWindow <= reference.size(); w += kWindow, ++windows) {
        double best = 1e30;
        for (int lag = -kLag; lag <= kLag; ++lag) {
          double diff = 0.0;
          for (std::size_t i = w; i < w + kWindow; ++i) {
            const double d = other[i] - reference[i + lag];
            diff += d * d;
          }
          best = std::min(best, std::sqrt(diff / kWindow));
        }
        worst = std::max(worst, best);
        if (best < limit) ++matching;
      }
      const std::string what = "tempo " + std::to_string(st.tempo) + " key " + std::to_string(st.key) +
                               ", " + std::to_string(f.bytes) + " bytes " + std::to_string(f.channels) + " ch";
      // Windows that hold the moment of a tipped splice mix two alignments.
      EXPECT_GE(matching, windows * 98 / 100) << what;
      EXPECT_LT(worst, f.bytes == 1 ? 0.03 : limit) << what;
    }
  }
}

}  // namespace
