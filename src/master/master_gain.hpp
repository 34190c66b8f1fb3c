// The master gain stage: one custom unit "MasterGain" on the master channel
// group of every output system, scaling the system's mix by g_fMasterGain
// and, while the global normaliser is on, by its make-up gain.
#pragma once

#include "fmod.hpp"

// DSP read callback of the "MasterGain" unit; its user data is the address
// of the gain (a std::atomic<float>).
// Thread: the mixer thread of the system that holds the unit. Takes no lock,
// allocates nothing and does no I/O.
FMOD_RESULT MasterGainFactor(FMOD_DSP_STATE *state, float *inbuffer, float *outbuffer, unsigned int length,
                             int inchannels, int outchannels);

// Control thread, before any gain unit exists (engine initialisation): every
// unit created from now on starts its ramp at unity.
void resetMasterGainRamps();

// Control thread: a resting unit plays at unity without the make-up gain,
// as a bypassed one would, but glides there instead of stepping. A unit of
// a card in use rests instead of being bypassed; one of an idle card, where
// nothing plays, is bypassed.
void setMasterGainUnitResting(FMOD::DSP *unit, bool resting);
