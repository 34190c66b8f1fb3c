// The deck's automatic gain: attack and delay in samples, the block-by-block
// gain rule, convergence to the output level, and ramps that never click.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "allocation_counter.hpp"
#include "deck/gain/auto_gain_control.hpp"

namespace {

constexpr uint32_t kMaxSamples = std::numeric_limits<uint32_t>::max();

TEST(AutoGainControl, AttackAndDelayInSamples) {
  struct Case {
    uint32_t ms;
    double base;
    uint32_t samples;
  } cases[] = {
      {10, 44100.0, 882}, {0, 44100.0, 0},  {1, 48000.0, 96},   {3, 22050.0, 132},
      {4000000000u, 44100.0, kMaxSamples},  {10, std::nan(""), 0}, {10, -44100.0, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(CAutoGainControl::msToSamples(c.ms, c.base), c.samples) << c.ms << " ms at " << c.base;
  CAutoGainControl agc;
  agc.setAttackDelay(10, 500, 44100.0);
  EXPECT_EQ(agc.attackSamples(), 882u);
  EXPECT_EQ(agc.delaySamples(), 44100u);
}

TEST(AutoGainControl, OffByDefaultAndLeavesTheSoundAlone) {
  CAutoGainControl agc;
  EXPECT_FALSE(agc.isEnabled());
  std::vector<float> block = {0.001f, -0.002f, 0.5f, -0.7f};
  const std::vector<float> original = block;
  EXPECT_EQ(agc.computeBlockGain(block.data(), 4), 1.0f);
  agc.Apply(block.data(), 4, 2);
  EXPECT_EQ(block, original);
}

TEST(AutoGainControl, BlockGainRule) {
  // Attack 4 and delay 8 samples, target mean square 1.0 (0 dB), blocks of
  // two samples. At 0.5 the wanted gain is 2: decided on the second block
  // (which keeps 1.0), reached over 4 samples = 2 blocks of 0.5 each. At 1.0
  // it is 1 again, reached over the 8-sample delay = 4 blocks.
  CAutoGainControl agc;
  agc.setAttackDelay(10, 20, 200.0);
  ASSERT_EQ(agc.attackSamples(), 4u);
  ASSERT_EQ(agc.delaySamples(), 8u);
  agc.setOutputLevel(0.0f);
  EXPECT_EQ(agc.enable(true), 1);
  const float quiet[2] = {0.5f, -0.5f};
  const float loud[2] = {1.0f, -1.0f};
  struct Step {
    const float *block;
    float gain;
  } steps[] = {
      {quiet, 1.0f}, {quiet, 1.0f}, {quiet, 1.5f}, {quiet, 2.0f}, {quiet, 2.0f}, {quiet, 2.0f},
      // The fifth block decided again (gain 2 is still right) and started a
      // flat ramp; the first loud block finishes it before anything changes.
      {loud, 2.0f},
  };
  int index = 0;
  for (const Step &s : steps) {
    EXPECT_FLOAT_EQ(agc.computeBlockGain(s.block, 2), s.gain) << "block " << index;
    ++index;
  }
  // From here the measured mean square is dominated by the loud blocks: the
  // gain must come down monotonically to about 1 within the delay ramps.
  float previous = agc.currentGain();
  for (int i = 0; i < 40; ++i) {
    const float gain = agc.computeBlockGain(loud, 2);
    EXPECT_LE(gain, previous + 1e-6f) << "block " << index + i;
    previous = gain;
  }
  EXPECT_NEAR(previous, 1.0f, 0.05f);
}

// RMS of a sine of that RMS, block by block through Apply; returns the RMS of
// the output over the last `measureBlocks` blocks.
double runSine(CAutoGainControl &agc, double inputRms, int blocks, int measureBlocks, double *phase) {
  constexpr unsigned int kFrames = 512;
  std::vector<float> block(2 * kFrames);
  double sum = 0.0;
  size_t count = 0;
  for (int b = 0; b < blocks; ++b) {
    for (unsigned int f = 0; f < kFrames; ++f) {
      const auto v = static_cast<float>(inputRms * std::sqrt(2.0) * std::sin(*phase));
      *phase += 2.0 * M_PI * 441.0 / 44100.0;
      block[2 * f] = v;
      block[2 * f + 1] = v;
    }
    agc.Apply(block.data(), static_cast<unsigned int>(block.size()), 2);
    if (b >= blocks - measureBlocks) {
      for (float s : block) sum += static_cast<double>(s) * s;
      count += block.size();
    }
  }
  return std::sqrt(sum / static_cast<double>(count));
}

TEST(AutoGainControl, ConvergesToTheOutputLevelFromBothSides) {
  // Target -20 dB: an RMS of 0.1. Attack 10 ms, delay 200 ms at 44100 Hz,
  // blocks of 512 stereo frames (about 86 per second).
  CAutoGainControl agc;
  agc.setAttackDelay(10, 200, 44100.0);
  agc.setOutputLevel(-20.0f);
  agc.enable(true);
  double phase = 0.0;
  // Quiet input: the gain rises to 4 (within the +24 dB limit).
  EXPECT_NEAR(runSine(agc, 0.025, 172, 20, &phase), 0.1, 0.002);
  EXPECT_NEAR(agc.currentGain(), 4.0f, 0.08f);
  // Loud input: the gain falls to 0.5 over the longer delay.
  EXPECT_NEAR(runSine(agc, 0.2, 258, 20, &phase), 0.1, 0.002);
  EXPECT_NEAR(agc.currentGain(), 0.5f, 0.01f);
}

TEST(AutoGainControl, GainIsLimitedForNearSilence) {
  CAutoGainControl agc;
  agc.setAttackDelay(10, 200, 44100.0);
  agc.setOutputLevel(-20.0f);
  agc.enable(true);
  double phase = 0.0;
  runSine(agc, 1e-5, 200, 1, &phase);
  EXPECT_LE(agc.currentGain(), CAutoGainControl::kMaxGain);
  EXPECT_NEAR(agc.currentGain(), CAutoGainControl::kMaxGain, 0.01f);
}

// Largest change of gain between neighbouring frames of a constant input.
float largestGainJump(const std::vector<float> &out, float input, float *lastGain) {
  float jump = 0.0f;
  for (size_t i = 0; i < out.size(); i += 2) {
    const float gain = out[i] / input;
    jump = std::max(jump, std::fabs(gain - *lastGain));
    *lastGain = gain;
  }
  return jump;
}

TEST(AutoGainControl, GainChangesRampAcrossTheBlockWithoutClicks) {
  constexpr unsigned int kFrames = 256;
  constexpr float kInput = 0.05f;  // constant: the output shows the gain of each frame
  CAutoGainControl agc;
  agc.setAttackDelay(1, 1, 44100.0);  // ramps shorter than a block: each block jumps straight to its gain
  agc.setOutputLevel(-20.0f);         // wanted gain 2
  agc.enable(true);
  float lastGain = 1.0f;
  float largest = 0.0f;
  for (int b = 0; b < 8; ++b) {
    std::vector<float> block(2 * kFrames, kInput);
    agc.Apply(block.data(), static_cast<unsigned int>(block.size()), 2);
    largest = std::max(largest, largestGainJump(block, kInput, &lastGain));
  }
  EXPECT_NEAR(lastGain, 2.0f, 1e-4f);
  // A whole step of 1.0 spread over 256 frames.
  EXPECT_LE(largest, 1.0f / kFrames + 1e-4f);

  // Switching off returns to unity gain through one more ramp, not a jump.
  agc.enable(false);
  std::vector<float> block(2 * kFrames, kInput);
  agc.Apply(block.data(), static_cast<unsigned int>(block.size()), 2);
  EXPECT_LE(largestGainJump(block, kInput, &lastGain), 1.0f / kFrames + 1e-4f);
  EXPECT_NEAR(lastGain, 1.0f, 1e-6f);
}

TEST(AutoGainControl, EnablingAgainStartsOver) {
  CAutoGainControl agc;
  agc.setAttackDelay(10, 200, 44100.0);
  agc.setOutputLevel(-20.0f);
  agc.enable(true);
  double phase = 0.0;
  runSine(agc, 0.025, 172, 1, &phase);
  ASSERT_GT(agc.currentGain(), 3.0f);
  agc.enable(true);
  const std::vector<float> block(512, 0.025f);  // shorter than the attack: no decision yet
  EXPECT_EQ(agc.computeBlockGain(block.data(), 512), 1.0f);
  EXPECT_EQ(agc.currentGain(), 1.0f);
}

TEST(AutoGainControl, NoAllocationOnTheMixerPath) {
  CAutoGainControl agc;
  agc.setAttackDelay(10, 200, 44100.0);
  agc.setOutputLevel(-20.0f);
  agc.enable(true);
  std::vector<float> block(1024, 0.01f);
  testsupport::startCountingAllocations();
  for (int i = 0; i < 200; ++i) agc.Apply(block.data(), 1024, 2);
  EXPECT_EQ(testsupport::stopCountingAllocations(), 0);
}

}  // namespace
