// CAutoGainControl: the deck's automatic gain. It measures the mean square of
// the blocks it is given and ramps its gain, one block at a time, towards the
// gain that brings that mean square to the output level (dB, where 0 dB is a
// mean square of 1.0, a full-scale square wave): up over the attack time,
// down over the delay time. Off by default.
//
// Threads: the settings (enable, Reset, output level, attack and delay) are
// written by control threads as single atomic words. The measuring state is
// written by the mixer thread only (computeBlockGain, Apply), which allocates
// nothing and takes no lock; a reset asked for by a control thread is carried
// out by the mixer thread at the start of its next block.
#pragma once

#include <atomic>
#include <cstdint>

class CAutoGainControl {
 public:
  // The gain never goes above +24 dB: a quiet passage (a fade-in, near
  // silence) must not leave a huge gain behind for the loud music after it.
  static constexpr float kMaxGain = 16.0f;

  CAutoGainControl() = default;
  CAutoGainControl(const CAutoGainControl &) = delete;
  CAutoGainControl &operator=(const CAutoGainControl &) = delete;

  // Control threads.
  // Restarts the measurement: count and sum 0, gain 1.0, no ramp.
  void Reset();
  // Switches the automatic gain on or off and resets it; returns 1.
  int enable(bool on);
  bool isEnabled() const { return m_bEnabled.load(std::memory_order_acquire); }
  // Target level in dB; values that are not finite are ignored.
  void setOutputLevel(float dB);
  float outputLevel() const { return m_fOutputLevel.load(std::memory_order_relaxed); }
  // Attack and delay from milliseconds, as sample counts of interleaved
  // stereo at baseFrequency (see msToSamples).
  void setAttackDelay(uint32_t attackMs, uint32_t delayMs, double baseFrequency);
  uint32_t attackSamples() const { return m_nAttack.load(std::memory_order_relaxed); }
  uint32_t delaySamples() const { return m_nDelay.load(std::memory_order_relaxed); }
  // ms x baseFrequency / 1000 x 2, truncated, kept within 0..UINT32_MAX.
  static uint32_t msToSamples(uint32_t ms, double baseFrequency);

  // Mixer thread.
  // Gain for a block of n samples: 1.0 while off. Otherwise the block's
  // squares are added to the measurement; while a ramp runs, the gain moves
  // one step; else, once attack samples have been measured, the wanted gain
  // is worked out and a ramp towards it starts (over delay samples when
  // lower, attack samples when higher, in steps of one block of this size),
  // and this block keeps the current gain.
  float computeBlockGain(const float *samples, unsigned int n);
  // Multiplies n interleaved samples in place by the block gain, ramping
  // frame by frame from the gain that ended the previous block so that a
  // change of gain (including switching off) never clicks.
  void Apply(float *samples, unsigned int n, unsigned int channels = 1);
  // The measuring gain as the mixer thread last left it.
  float currentGain() const { return m_fGain; }

 private:
  void resetState();

  // Mixer thread only.
  uint32_t m_nCount = 0;
  float m_fSum = 0.0f;
  float m_fGain = 1.0f;
  float m_fGainStep = 0.0f;
  int32_t m_nSteps = 0;
  // Control threads write, the mixer thread reads.
  std::atomic<bool> m_bEnabled{false};
  std::atomic<float> m_fOutputLevel{0.0f};
  std::atomic<uint32_t> m_nAttack{0};
  std::atomic<uint32_t> m_nDelay{0};
  std::atomic<bool> m_bResetPending{false};
  // Mixer thread only: the gain at the end of the last block Apply wrote.
  float m_fAppliedGain = 1.0f;

  static_assert(std::atomic<float>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free &&
                    std::atomic<bool>::is_always_lock_free,
                "settings reach the mixer thread without a lock");
};
