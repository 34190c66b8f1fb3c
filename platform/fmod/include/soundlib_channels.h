// Channels beyond the sound-library API: ending a play without a click.
//
// Channel::stop ends a play between two blocks, at whatever level it had:
// a sustained sound stops with a step as large as itself. A fade-out stop
// lets the mixer take the channel's level to zero across its next block,
// as it ramps a volume change, and then end the play as if the sound had
// reached its end.
#pragma once

#include "fmod.hpp"

namespace soundlib_channels {

// Control thread: the channel's next mixed block fades it out and its play
// ends after it (until then the handle answers as playing). Returns at
// once. A paused channel, of which nothing is heard, is stopped at once.
// The sound (or unit) it plays must stay alive until isPlaying answers
// false: releasing it meanwhile stops the channel at once.
// FMOD_ERR_INVALID_HANDLE for a channel that no longer plays.
FMOD_RESULT fadeOutAndStop(FMOD::Channel *channel);

}  // namespace soundlib_channels
