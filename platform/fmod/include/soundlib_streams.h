// User streams beyond the sound-library API: replacing the audio a playing
// user stream has queued, for a creator whose audio changes at once (a
// deck's cue jump) and must be heard at once, not after the stream's ring
// has played out.
//
// A playing stream's ring holds up to its whole size of audio ahead of
// what the device plays (4096 frames for the engine's user streams). A
// cut, asked for by the read callback, makes the audio that read returns
// follow what is heard now, after a short crossfade, instead of following
// the queue; a read request makes the stream thread run that callback at
// once. The channel's position jumps with the cut, at the block that
// plays it.
#pragma once

#include "fmod.hpp"

namespace soundlib_streams {

// Control thread (never a callback of this library): the stream thread
// calls the read callback of `channel`'s user stream at once, even while
// its ring is full (its ring keeps a reserve for this), instead of when
// the mixer next takes a chunk from it. The callback sees whatever the
// caller changed before the call. Takes the graph lock for a few field
// writes and wakes the stream thread; never waits for it.
// FMOD_ERR_INVALID_HANDLE for a channel that no longer plays; FMOD_OK and
// nothing happens for a channel that plays no stream (the sound is read
// by the mixer itself).
FMOD_RESULT requestRead(FMOD::Channel *channel);

// Stream thread, from inside `sound`'s read callback (the one exception to
// the rule that a callback calls nothing else of this library: this takes
// no lock and allocates nothing): the audio this read returns replaces
// everything the stream's ring holds beyond the next `fadeFrames` frames
// the mixer plays. Those fade out while the new audio fades in (gains that
// sum to one, a raised cosine), and the channel's position jumps to the
// new audio's stream position at the block that plays it. A fade longer
// than this read or than what is left of the queued audio is shortened to
// it. A channel seek (Channel::setPosition) not yet played wins: its flush
// drops a cut asked for before it was served.
// FMOD_ERR_INVALID_PARAM for a null sound; FMOD_ERR_UNSUPPORTED for a
// sound that is not a user stream. Asked outside a read callback, it
// applies to nothing: every read starts without one.
FMOD_RESULT replaceQueuedAudio(FMOD::Sound *sound, unsigned int fadeFrames);

}  // namespace soundlib_streams
