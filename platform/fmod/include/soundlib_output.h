// A system's output beyond the sound-library API: how far what its mixer
// has mixed runs ahead of what its device plays.
//
// Channel::getPosition counts what the mixer has taken, which the device
// plays a buffer's worth later (up to the block length times the block
// count of setDSPBufferSize). A display that follows the sound subtracts
// the delay answered here.
#pragma once

#include <cstdint>

#include "fmod.hpp"

namespace soundlib_output {

// Any thread; takes no lock and never waits. `frames`: output frames (at
// the system's mixer rate) that the mixer has handed to the device and the
// device has not played yet, now; 0 while nothing is queued (the mixer
// sleeps) and for a system without a real-time output. A block counts
// from the moment the mixer has mixed it, together with the channels'
// positions: a clock read before and after Channel::getPosition that did
// not change belongs with that position.
// FMOD_ERR_INVALID_PARAM for a null argument.
FMOD_RESULT getOutputDelay(FMOD::System *system, unsigned int *frames);

// Any thread, as getOutputDelay: the output frames handed to the device
// since the system started (the silence it played while the mixer slept
// included), a clock that never goes back, and the delay with it. What the
// device plays now is mixedFrames - queuedFrames.
FMOD_RESULT getOutputClock(FMOD::System *system, uint64_t *mixedFrames, unsigned int *queuedFrames);

}  // namespace soundlib_output
