// "BPMCounter": the read callback of the unit at the head of a deck's effect
// chain. It passes the sound through untouched and feeds every block to the
// deck's live tempo detector (the unit's user data, a BPMDetect*).
#pragma once

#include "fmod.hpp"

class BPMDetect;

// Mixer thread of the deck's card. Allocates nothing and takes no lock; it
// writes to the debug log only when the unit or its detector is missing,
// which a correctly built chain never shows. Returns FMOD_ERR_MEMORY without
// a unit state, FMOD_OK otherwise.
FMOD_RESULT BPMCounter(FMOD_DSP_STATE *dsp_state, float *inbuffer, float *outbuffer, unsigned int length,
                       int inchannels, int outchannels);

// Mixer thread. Copies length frames from in to out; output channels the
// input does not have are silent, input channels the output does not have are
// dropped.
void BPMCounterPassThrough(const float *in, float *out, unsigned int length, int inchannels, int outchannels);

// Mixer thread. Feeds length frames of the mixer's interleaved float audio to
// the detector as 16-bit magnitudes (|x| x 16384, truncated, capped at 32767),
// through the detector's scratch block in pieces of at most
// BPMDetect::kScratchFrames frames. A 2-channel detector gets the mixer's
// first two channels (the first one twice on a mono mixer); any other
// detector gets their mean as mono.
void BPMCounterFeed(BPMDetect &detector, const float *in, unsigned int length, int inchannels);
