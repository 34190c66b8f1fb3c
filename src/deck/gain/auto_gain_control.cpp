/*
 * Brings a stream of samples towards a set output level by measuring its mean square and moving a
 * gain in small steps. Control threads only store settings and a reset request in atomics; the
 * mixer thread alone changes the measuring state, picking the request up at its next block. For
 * each block, Apply gets one gain from computeBlockGain and slides to it from the gain it applied
 * last.
 */
#include "deck/gain/auto_gain_control.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

void CAutoGainControl::Reset() { m_bResetPending.store(true, std::memory_order_release); }

int CAutoGainControl::enable(bool on) {
  // The flag first: a mixer that sees the reset request also sees the flag.
  m_bEnabled.store(on, std::memory_order_release);
  Reset();
  return 1;
}

void CAutoGainControl::setOutputLevel(float dB) {
  if (std::isfinite(dB)) m_fOutputLevel.store(dB, std::memory_order_relaxed);
}

uint32_t CAutoGainControl::msToSamples(uint32_t ms, double baseFrequency) {
  // 100 ms at 44100 gives 100 * 44100 / 1000 * 2 = 8820.
  const double samples = std::trunc(ms * baseFrequency / 1000.0 * 2.0);
  // Written as a negation so that NaN also ends up as 0.
  if (!(samples > 0.0)) return 0;
  if (samples >= static_cast<double>(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(samples);
}

void CAutoGainControl::setAttackDelay(uint32_t attackMs, uint32_t delayMs, double baseFrequency) {
  m_nAttack.store(msToSamples(attackMs, baseFrequency), std::memory_order_relaxed);
  m_nDelay.store(msToSamples(delayMs, baseFrequency), std::memory_order_relaxed);
}

// Leaves m_fAppliedGain alone, so after a reset Apply slides back to 1.0 over one block instead of
// jumping.
void CAutoGainControl::resetState() {
  m_nCount = 0;
  m_fSum = 0.0f;
  m_fGain = 1.0f;
  m_fGainStep = 0.0f;
  m_nSteps = 0;
}

// Mixer thread.
float CAutoGainControl::computeBlockGain(const float *samples, unsigned int n) {
  if (m_bResetPending.exchange(false, std::memory_order_acq_rel)) resetState();
  if (!m_bEnabled.load(std::memory_order_acquire)) {
    // Kept fresh while off, so that switching on always starts from 1.0.
    resetState();
    return 1.0f;
  }
  if (samples == nullptr || n == 0) return m_fGain;

  double squares = 0.0;
  for (unsigned int i = 0; i < n; ++i) squares += static_cast<double>(samples[i]) * samples[i];
  if (!std::isfinite(squares)) return m_fGain;  // a broken block does not count
  m_fSum += static_cast<float>(squares);
  m_nCount = n > std::numeric_limits<uint32_t>::max() - m_nCount ? std::numeric_limits<uint32_t>::max() : m_nCount + n;

  // While a ramp runs, blocks are still measured but no new target is chosen.
  if (m_nSteps > 0) {
    --m_nSteps;
    m_fGain += m_fGainStep;
    return m_fGain;
  }
  if (m_nCount < m_nAttack.load(std::memory_order_relaxed) || !(m_fSum > 0.0f)) return m_fGain;

  const float blockGain = m_fGain;  // the deciding block keeps the current gain
  const double target = std::pow(10.0, m_fOutputLevel.load(std::memory_order_relaxed) / 10.0);
  // The root of target over mean square: at -20 dB the target is 0.01, and a mean square of 0.04
  // gives sqrt(0.25) = 0.5.
  double wanted = std::sqrt(static_cast<double>(m_nCount) * target / m_fSum);
  if (!std::isfinite(wanted)) wanted = kMaxGain;
  wanted = std::min(wanted, static_cast<double>(kMaxGain));
  // Shrinks the history to its mean with the weight of one sample, so new audio soon outweighs it.
  m_fSum /= static_cast<float>(m_nCount);
  m_nCount = 1;

  // Falling gain uses the delay time, rising gain the attack time. One step is one block: 8820
  // samples in blocks of 2048 make 4 steps.
  const uint32_t rampSamples =
      wanted < m_fGain ? m_nDelay.load(std::memory_order_relaxed) : m_nAttack.load(std::memory_order_relaxed);
  const uint32_t steps = std::min<uint32_t>(rampSamples / n, std::numeric_limits<int32_t>::max());
  if (steps == 0) {
    // A ramp shorter than one block: the next block starts at the wanted gain.
    m_fGain = static_cast<float>(wanted);
    m_fGainStep = 0.0f;
    m_nSteps = 0;
  } else {
    m_nSteps = static_cast<int32_t>(steps);
    m_fGainStep = static_cast<float>((wanted - m_fGain) / steps);
  }
  return blockGain;
}

// Mixer thread.
void CAutoGainControl::Apply(float *samples, unsigned int n, unsigned int channels) {
  if (samples == nullptr || n == 0) return;
  const float target = computeBlockGain(samples, n);
  const float start = m_fAppliedGain;
  m_fAppliedGain = target;
  if (start == target) {
    if (target != 1.0f) {
      for (unsigned int i = 0; i < n; ++i) samples[i] *= target;
    }
    return;
  }
  if (channels == 0) channels = 1;
  const unsigned int frames = n / channels;
  const float delta = target - start;
  unsigned int i = 0;
  for (unsigned int frame = 0; frame < frames; ++frame) {
    // Counting from frame + 1 makes the last frame land on the target: from 1.0 to 2.0 over 4
    // frames gives 1.25, 1.5, 1.75, 2.0.
    const float gain = start + delta * static_cast<float>(frame + 1) / static_cast<float>(frames);
    for (unsigned int c = 0; c < channels; ++c) samples[i++] *= gain;
  }
  for (; i < n; ++i) samples[i] *= target;  // a partial frame at the end
}
