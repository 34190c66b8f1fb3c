// soundlib_dsp.h: the card timeline seen from a unit's read callback.
#include <cmath>

#include "channel_slot.hpp"
#include "dsp/dsp_impl.hpp"
#include "soundlib_dsp.h"
#include "system_impl.hpp"

namespace soundlib_dsp {

// Mixer thread, inside a read callback: the mixer counts a block once it is
// mixed, so during the block the count is that of the blocks before it.
FMOD_RESULT blockFrame(FMOD_DSP_STATE *state, unsigned long long *frame) {
  if (!state || !state->instance || !frame) return FMOD_ERR_INVALID_PARAM;
  const soundlib::DspImpl *unit = soundlib::DspImpl::from(reinterpret_cast<FMOD::DSP *>(state->instance));
  const soundlib::SystemImpl *system = unit->system();
  if (!system) return FMOD_ERR_INVALID_PARAM;
  *frame = system->blocksMixed.load(std::memory_order_relaxed) * system->dspBufferLength;
  return FMOD_OK;
}

// Mixer thread, inside the unit's read callback: the mixer holds the graph
// lock that guards the slot, and read this block's step before it called.
FMOD_RESULT setSourceFrequency(FMOD_DSP_STATE *state, float frequency) {
  if (!state || !state->instance || !std::isfinite(frequency) || frequency <= 0.0f) return FMOD_ERR_INVALID_PARAM;
  soundlib::DspImpl *unit = soundlib::DspImpl::from(reinterpret_cast<FMOD::DSP *>(state->instance));
  if (unit->place != soundlib::DspImpl::Place::Source || !unit->slot) return FMOD_ERR_INVALID_PARAM;
  unit->slot->frequency = frequency;
  return FMOD_OK;
}

}  // namespace soundlib_dsp
