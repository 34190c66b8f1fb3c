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
// the detector as the mean of its channels.
void BPMCounterFeed(BPMDetect &detector, const float *in, unsigned int length, int inchannels);

// Stream thread of the deck's card. Hands `frames` frames of the song's own
// PCM (16-bit or 8-bit signed, interleaved, `channels` channels) to the
// detector as the mean of its channels, for its next getBpm to analyse.
void BPMSongFeed(BPMDetect &detector, const void *pcm, unsigned int frames, int channels, int bytesPerSample);
