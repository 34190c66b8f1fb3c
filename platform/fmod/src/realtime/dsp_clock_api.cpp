// soundlib_dsp.h: the card timeline seen from a unit's read callback.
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

}  // namespace soundlib_dsp
