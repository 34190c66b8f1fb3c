#include "master/master_gain.hpp"

#include <algorithm>
#include <atomic>

#include "deck/gain/gain_ramp.hpp"
#include "engine/engine_state.hpp"
#include "engine/vt_core.hpp"
#include "fmod.hpp"

namespace {

// The ramp of each gain unit, found by the unit: every system group has one
// unit, and each unit's ramp is used by its own system's mixer thread only.
// A slot is claimed by the first block the unit mixes.
struct UnitRamp {
  std::atomic<FMOD_DSP *> unit{nullptr};
  std::atomic<bool> resting{false};  // written by control threads
  deck::GainRamp ramp{1.0f};         // mixer thread
};
UnitRamp g_unitRamps[kMaxLogicalCards];

// Any thread: the unit's slot, claimed on first use.
UnitRamp *slotOf(FMOD_DSP *unit) {
  for (UnitRamp &slot : g_unitRamps) {
    FMOD_DSP *owner = slot.unit.load(std::memory_order_acquire);
    if (!owner && slot.unit.compare_exchange_strong(owner, unit, std::memory_order_acq_rel)) return &slot;
    if (owner == unit) return &slot;
  }
  return nullptr;
}

}  // namespace

void resetMasterGainRamps() {
  for (UnitRamp &slot : g_unitRamps) {
    slot.unit.store(nullptr, std::memory_order_relaxed);
    slot.resting.store(false, std::memory_order_relaxed);
    slot.ramp = deck::GainRamp(1.0f);
  }
}

void setMasterGainUnitResting(FMOD::DSP *unit, bool resting) {
  if (!unit) return;
  if (UnitRamp *slot = slotOf(reinterpret_cast<FMOD_DSP *>(unit))) slot->resting.store(resting, std::memory_order_relaxed);
}

// Thread: mixer thread of the unit's system. Its two odd situations (no
// gain, no buffers) are not written to the debug log as they would be on a
// control thread: this thread does no file I/O and takes no lock.
FMOD_RESULT MasterGainFactor(FMOD_DSP_STATE *state, float *inbuffer, float *outbuffer, unsigned int length,
                             int inchannels, int /*outchannels*/) {
  if (!state || !state->instance || length == 0 || inchannels == 0) return FMOD_ERR_MEMORY;

  void *userData = nullptr;
  reinterpret_cast<FMOD::DSP *>(state->instance)->getUserData(&userData);
  if (!inbuffer || !outbuffer) return FMOD_OK;
  const size_t samples = static_cast<size_t>(length) * static_cast<size_t>(inchannels);
  const auto *gainSource = static_cast<const std::atomic<float> *>(userData);
  if (!gainSource) {
    std::copy(inbuffer, inbuffer + samples, outbuffer);
    return FMOD_OK;
  }

  // Each value is read once per block; the stage glides to it from there.
  float gain = gainSource->load(std::memory_order_relaxed);
  if (CVTCore::m_bEnableNormalizer.load(std::memory_order_relaxed))
    gain *= CVTCore::m_fNormalizerGain.load(std::memory_order_relaxed);
  if (UnitRamp *slot = slotOf(state->instance)) {
    if (slot->resting.load(std::memory_order_relaxed)) gain = 1.0f;
    slot->ramp.apply(inbuffer, outbuffer, length, static_cast<size_t>(inchannels), gain);
  } else {
    for (size_t i = 0; i < samples; ++i) outbuffer[i] = inbuffer[i] * gain;
  }
  return FMOD_OK;
}
