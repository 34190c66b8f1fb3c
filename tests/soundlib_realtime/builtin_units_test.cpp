// The built-in units on their own, fed block by block as the mixer feeds
// them: EQ gain at the centre, filter corners, flanger and normaliser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "dsp/biquad.hpp"
#include "dsp/builtin_unit.hpp"
#include "dsp/filter_units.hpp"

namespace {

constexpr int kRate = 48000;
constexpr size_t kBlock = 512;

// Steady-state gain of `unit` for a sine at `hz`: one second to settle,
// then the level of a whole number of cycles (Goertzel, mono).
double gainAt(soundlib::BuiltinUnit &unit, double hz) {
  const size_t settle = kRate, measure = kRate / 2;
  std::vector<float> in(kBlock), out(kBlock);
  double re = 0, im = 0;
  size_t n = 0;
  const double w = 2.0 * M_PI * hz / kRate;
  for (size_t start = 0; start < settle + measure; start += kBlock) {
    for (size_t i = 0; i < kBlock; ++i) in[i] = static_cast<float>(0.25 * std::sin(w * static_cast<double>(start + i)));
    unit.process(in.data(), out.data(), kBlock, 1, kRate);
    if (start < settle) continue;
    for (size_t i = 0; i < kBlock; ++i, ++n) {
      re += out[i] * std::cos(w * static_cast<double>(start + i));
      im += out[i] * std::sin(w * static_cast<double>(start + i));
    }
  }
  return 2.0 * std::hypot(re, im) / static_cast<double>(n) / 0.25;
}

double dB(double gain) { return 20.0 * std::log10(gain); }

std::unique_ptr<soundlib::BuiltinUnit> make(FMOD_DSP_TYPE type, std::vector<float> params) {
  auto unit = soundlib::makeBuiltinUnit(type);
  for (size_t i = 0; i < params.size(); ++i) EXPECT_TRUE(unit->setParameter(static_cast<int>(i), params[i]));
  return unit;
}

TEST(ParamEq, GainAtTheCentreMatchesTheSetting) {
  for (float centre : {100.0f, 700.0f, 10000.0f})
    for (float gain : {0.05f, 0.5f, 1.0f, 2.0f, 3.0f}) {
      auto eq = make(FMOD_DSP_TYPE_PARAMEQ, {centre, 1.0f, gain});
      EXPECT_NEAR(dB(gainAt(*eq, centre)), dB(gain), 0.5) << "centre " << centre << " gain " << gain;
    }
}

TEST(ParamEq, FarFromTheCentreItIsFlat) {
  auto eq = make(FMOD_DSP_TYPE_PARAMEQ, {100.0f, 1.0f, 3.0f});
  EXPECT_NEAR(dB(gainAt(*eq, 8000.0)), 0.0, 0.1);
}

// At resonance 1 the -3 dB point lies at the cut-off: within 5 % the gain
// is above -3 dB on the pass side and below it on the stop side.
TEST(PassFilters, MinusThreeDecibelsAtTheCutOff) {
  for (float cutoff : {100.0f, 1000.0f, 5000.0f, 15000.0f}) {
    auto lowPass = make(FMOD_DSP_TYPE_LOWPASS, {cutoff, 1.0f});
    auto highPass = make(FMOD_DSP_TYPE_HIGHPASS, {cutoff, 1.0f});
    EXPECT_GT(dB(gainAt(*lowPass, cutoff * 0.95)), -3.0) << cutoff;
    EXPECT_LT(dB(gainAt(*make(FMOD_DSP_TYPE_LOWPASS, {cutoff, 1.0f}), cutoff * 1.05)), -3.0) << cutoff;
    EXPECT_GT(dB(gainAt(*highPass, cutoff * 1.05)), -3.0) << cutoff;
    EXPECT_LT(dB(gainAt(*make(FMOD_DSP_TYPE_HIGHPASS, {cutoff, 1.0f}), cutoff * 0.95)), -3.0) << cutoff;
  }
}

TEST(PassFilters, ResonanceRaisesAPeakBelowTheCutOff) {
  auto flat = make(FMOD_DSP_TYPE_LOWPASS, {1000.0f, 1.0f});
  auto resonant = make(FMOD_DSP_TYPE_LOWPASS, {1000.0f, 10.0f});
  EXPECT_LT(gainAt(*flat, 1000.0), 0.75);
  EXPECT_GT(dB(gainAt(*resonant, 1000.0)), 15.0);
  EXPECT_NEAR(dB(gainAt(*make(FMOD_DSP_TYPE_LOWPASS, {1000.0f, 10.0f}), 100.0)), 0.0, 0.5);
}

TEST(BuiltinUnits, ParametersAreClampedAndIndexed) {
  struct Case {
    FMOD_DSP_TYPE type;
    int index;
    float set, get;
  } cases[] = {
      {FMOD_DSP_TYPE_PARAMEQ, 2, 0.0f, 0.05f},   {FMOD_DSP_TYPE_PARAMEQ, 2, 10.0f, 3.0f},
      {FMOD_DSP_TYPE_LOWPASS, 0, 22113.0f, 22000.0f}, {FMOD_DSP_TYPE_HIGHPASS, 1, 0.0f, 1.0f},
      {FMOD_DSP_TYPE_FLANGE, 3, 50.0f, 20.0f},   {FMOD_DSP_TYPE_NORMALIZE, 1, 0.5f, 0.5f},
  };
  for (const Case &c : cases) {
    auto unit = soundlib::makeBuiltinUnit(c.type);
    ASSERT_TRUE(unit->setParameter(c.index, c.set));
    float v = -1;
    ASSERT_TRUE(unit->parameter(c.index, &v));
    EXPECT_FLOAT_EQ(v, c.get) << c.type << "/" << c.index;
    EXPECT_FALSE(unit->setParameter(unit->numParameters(), 1.0f));
  }
  EXPECT_EQ(soundlib::makeBuiltinUnit(FMOD_DSP_TYPE_ECHO), nullptr);
}

TEST(Flange, DryOnlyIsTransparentAndTheWetSweepMovesNotches) {
  auto dry = make(FMOD_DSP_TYPE_FLANGE, {1.0f, 0.0f, 1.0f, 0.5f});
  EXPECT_NEAR(gainAt(*dry, 1000.0), 1.0, 1e-3);

  // Half dry, half wet with the delay sweeping 0..10 ms at 2 Hz: a 1 kHz tone
  // passes through notches and peaks, block level swinging by far more than
  // 6 dB, never above the input's level.
  auto flanger = make(FMOD_DSP_TYPE_FLANGE, {0.5f, 0.5f, 1.0f, 2.0f});
  std::vector<float> in(kBlock), out(kBlock);
  double lo = 1e9, hi = 0;
  for (size_t start = 0; start < static_cast<size_t>(kRate); start += kBlock) {
    for (size_t i = 0; i < kBlock; ++i) in[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000.0 * (start + i) / kRate));
    flanger->process(in.data(), out.data(), kBlock, 1, kRate);
    double peak = 0;
    for (float v : out) peak = std::max(peak, static_cast<double>(std::fabs(v)));
    if (start >= 4096) lo = std::min(lo, peak), hi = std::max(hi, peak);
  }
  EXPECT_GT(dB(hi / lo), 6.0);
  EXPECT_LE(hi, 0.5 + 1e-4);
}

TEST(Normalize, RaisesQuietSignalsWithoutClippingLoudOnes) {
  auto normalize = make(FMOD_DSP_TYPE_NORMALIZE, {100.0f, 0.01f, 20.0f});
  std::vector<float> in(kBlock), out(kBlock);
  auto run = [&](double amplitude, double seconds) {
    double peak = 0;
    for (size_t start = 0; start < static_cast<size_t>(seconds * kRate); start += kBlock) {
      for (size_t i = 0; i < kBlock; ++i)
        in[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * 440.0 * (start + i) / kRate));
      normalize->process(in.data(), out.data(), kBlock, 1, kRate);
      for (float v : out) peak = std::max(peak, static_cast<double>(std::fabs(v)));
    }
    return peak;
  };
  EXPECT_NEAR(run(0.1, 1.0), 1.0, 0.02);  // 0.1 brought up to full scale
  EXPECT_LE(run(0.9, 0.2), 1.0 + 1e-6);   // a loud burst never overshoots
  run(0.1, 0.05);                          // right after it, the gain is still low...
  EXPECT_LT(run(0.1, 0.02), 0.5);
  EXPECT_NEAR(run(0.1, 2.0), 1.0, 0.02);  // ...and recovers over the fade time
  EXPECT_NEAR(run(0.001, 3.0), 0.02, 0.002);  // below the threshold: at most maxamp (20 x)
}

}  // namespace

namespace {

std::vector<float> stereoNoise(size_t frames, uint32_t seed) {
  std::vector<float> x(frames * 2);
  for (float &v : x) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>(static_cast<int32_t>(seed) / 2147483648.0 * 0.5);
  }
  return x;
}

}  // namespace

// Stereo blocks run both channels in one SIMD register: the result must be
// the scalar section's, bit for bit, for every kind of section.
TEST(BiquadUnits, StereoGivesTheScalarSectionsBitsExactly) {
  struct Case {
    FMOD_DSP_TYPE type;
    std::vector<float> params;
    soundlib::BiquadCoefficients k;
  } cases[] = {
      {FMOD_DSP_TYPE_LOWPASS, {3000.0f, 2.0f}, soundlib::BiquadCoefficients::lowPass(3000.0, 2.0 / std::sqrt(2.0), kRate)},
      {FMOD_DSP_TYPE_HIGHPASS, {150.0f, 1.0f}, soundlib::BiquadCoefficients::highPass(150.0, 1.0 / std::sqrt(2.0), kRate)},
      {FMOD_DSP_TYPE_PARAMEQ, {700.0f, 1.0f, 2.5f}, soundlib::BiquadCoefficients::peaking(700.0, 1.0, 2.5f, kRate)},
  };
  for (const Case &c : cases) {
    auto unit = make(c.type, c.params);
    soundlib::BiquadState left, right;
    const std::vector<float> in = stereoNoise(kBlock * 8, 7);
    std::vector<float> out(in.size());
    for (size_t start = 0; start < in.size(); start += 2 * kBlock)
      unit->process(in.data() + start, out.data() + start, kBlock, 2, kRate);
    size_t differing = 0;
    for (size_t f = 0; f < in.size() / 2; ++f) {
      differing += out[2 * f] != left.run(c.k, in[2 * f]);
      differing += out[2 * f + 1] != right.run(c.k, in[2 * f + 1]);
    }
    EXPECT_EQ(differing, 0u) << "unit type " << c.type;
  }
}

// A channel's filters and EQ bands run side by side frame by frame: for every
// length of run the mixer forms (two units up to eight), the result and each
// unit's state afterwards must be what the units give one after the other,
// bit for bit, over several blocks and with a setting changed between them.
TEST(BiquadUnits, SideBySideGiveTheUnitsOneAfterTheOther) {
  const std::vector<std::pair<FMOD_DSP_TYPE, std::vector<float>>> settings = {
      {FMOD_DSP_TYPE_PARAMEQ, {100.0f, 1.0f, 2.5f}},  {FMOD_DSP_TYPE_PARAMEQ, {1000.0f, 1.0f, 0.3f}},
      {FMOD_DSP_TYPE_PARAMEQ, {8000.0f, 1.0f, 1.7f}}, {FMOD_DSP_TYPE_LOWPASS, {9000.0f, 3.0f}},
      {FMOD_DSP_TYPE_HIGHPASS, {120.0f, 1.0f}},       {FMOD_DSP_TYPE_LOWPASS, {15000.0f, 1.0f}},
      {FMOD_DSP_TYPE_PARAMEQ, {300.0f, 2.0f, 0.5f}},  {FMOD_DSP_TYPE_HIGHPASS, {40.0f, 6.0f}},
  };
  for (size_t count = 2; count <= soundlib::BiquadUnit::kMaxCascade; ++count) {
    std::vector<std::unique_ptr<soundlib::BuiltinUnit>> alone, together;
    std::vector<soundlib::BiquadUnit *> run;
    for (size_t k = 0; k < count; ++k) {
      alone.push_back(make(settings[k].first, settings[k].second));
      together.push_back(make(settings[k].first, settings[k].second));
      run.push_back(dynamic_cast<soundlib::BiquadUnit *>(together.back().get()));
      ASSERT_NE(run.back(), nullptr);
    }
    const std::vector<float> in = stereoNoise(kBlock * 6, 11);
    std::vector<float> expected(in.size()), got(in.size()), a(2 * kBlock), b(2 * kBlock);
    for (size_t block = 0; block < 6; ++block) {
      if (block == 3) {
        ASSERT_TRUE(alone[0]->setParameter(0, 2500.0f));
        ASSERT_TRUE(together[0]->setParameter(0, 2500.0f));
      }
      const float *src = in.data() + block * 2 * kBlock;
      for (size_t k = 0; k < count; ++k) {
        alone[k]->process(k == 0 ? src : a.data(), b.data(), kBlock, 2, kRate);
        std::swap(a, b);
      }
      std::copy(a.begin(), a.end(), expected.begin() + static_cast<std::ptrdiff_t>(block * 2 * kBlock));
      soundlib::BiquadUnit::processStereoCascade(run.data(), count, src, got.data() + block * 2 * kBlock, kBlock,
                                                 kRate);
    }
    size_t differing = 0;
    for (size_t i = 0; i < in.size(); ++i) differing += expected[i] != got[i];
    EXPECT_EQ(differing, 0u) << count << " units side by side";
    // Their states match too: one more block through each alone agrees.
    std::vector<float> x(2 * kBlock), y(2 * kBlock);
    alone.back()->process(in.data(), x.data(), kBlock, 2, kRate);
    together.back()->process(in.data(), y.data(), kBlock, 2, kRate);
    EXPECT_EQ(x, y) << count << " units: the last unit's state";
  }
}

// An EQ band at unity gives out its input exactly, so the mixer may skip it;
// one turned back to unity is not skipped while its old setting still rings.
TEST(ParamEq, AtUnityItPassesThroughOnceNothingRings) {
  auto fresh = make(FMOD_DSP_TYPE_PARAMEQ, {100.0f, 1.0f, 1.0f});
  EXPECT_TRUE(fresh->passesThrough(kRate));
  auto lowPass = make(FMOD_DSP_TYPE_LOWPASS, {22000.0f, 1.0f});
  EXPECT_FALSE(lowPass->passesThrough(kRate)) << "a filter passes through only when bypassed";

  auto eq = make(FMOD_DSP_TYPE_PARAMEQ, {100.0f, 1.0f, 3.0f});
  const std::vector<float> loud = stereoNoise(kBlock, 3);
  std::vector<float> out(loud.size());
  eq->process(loud.data(), out.data(), kBlock, 2, kRate);
  EXPECT_FALSE(eq->passesThrough(kRate));
  ASSERT_TRUE(eq->setParameter(2, 1.0f));
  EXPECT_FALSE(eq->passesThrough(kRate)) << "the boost's tail still rings";
  // The tail decays in silence; the unit becomes skippable within a second.
  const std::vector<float> silence(2 * kBlock, 0.0f);
  bool rang = false;
  size_t blocks = 0;
  while (!eq->passesThrough(kRate) && blocks < kRate / kBlock) {
    eq->process(silence.data(), out.data(), kBlock, 2, kRate);
    for (float v : out) rang = rang || v != 0.0f;
    ++blocks;
  }
  EXPECT_TRUE(rang) << "the tail was cut instead of played";
  EXPECT_TRUE(eq->passesThrough(kRate)) << "still ringing after " << blocks << " blocks";
  // Processed anyway, it gives out its input exactly, and stays skippable.
  const std::vector<float> music = stereoNoise(kBlock, 11);
  eq->process(music.data(), out.data(), kBlock, 2, kRate);
  EXPECT_EQ(out, music);
  EXPECT_TRUE(eq->passesThrough(kRate));
}
