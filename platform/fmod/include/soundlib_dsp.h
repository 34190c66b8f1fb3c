// DSP units beyond the sound-library API: where the block a unit is given
// lies on its card's timeline, for a unit that carries audio from one card
// to another and must keep it in step.
#pragma once

#include "fmod.hpp"

namespace soundlib_dsp {

// Mixer thread, inside a custom unit's read callback, with the state the
// callback was given: the frame of the card's timeline at which the block
// being mixed starts. Every block the device played before it counts,
// mixed or silent while the mixer slept, so two calls for blocks that
// follow each other answer `length` frames apart, and a unit whose channel
// was paused meanwhile sees the silence the card played as a gap. Reads
// one atomic: no lock, no allocation. FMOD_ERR_INVALID_PARAM for a null
// state, unit or frame.
FMOD_RESULT blockFrame(FMOD_DSP_STATE *state, unsigned long long *frame);

// Mixer thread, inside the read callback of a unit played as a channel's
// source (System::playDSP): the frequency the channel plays the unit at
// from the next block on, as Channel::setFrequency would set it between
// blocks (a unit that follows another card's clock nudges its own rate
// each block). No lock, no allocation. FMOD_ERR_INVALID_PARAM for a null
// state, a frequency that is not positive and finite, or a unit that is
// not playing as a source.
FMOD_RESULT setSourceFrequency(FMOD_DSP_STATE *state, float frequency);

}  // namespace soundlib_dsp
