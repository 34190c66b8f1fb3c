// The master gain stage: one custom unit "MasterGain" on the master channel
// group of every output system, scaling the system's mix by g_fMasterGain
// and, while the global normaliser is on, by its make-up gain.
#pragma once

#include "fmod_common.h"

// DSP read callback of the "MasterGain" unit; its user data is the address
// of the gain (a std::atomic<float>).
// Thread: the mixer thread of the system that holds the unit. Takes no lock,
// allocates nothing and does no I/O.
FMOD_RESULT MasterGainFactor(FMOD_DSP_STATE *state, float *inbuffer, float *outbuffer, unsigned int length,
                             int inchannels, int outchannels);
