// The master equaliser bands: FMOD_DSP_TYPE_PARAMEQ units per system group
// and band. A band's unit is either out of the network and bypassed, or at
// the head of the system's network and un-bypassed; g_masterEQAddedDSP
// (kept at the group's first card) records which. Keeping the two together
// is what lets a band that a refresh took out come back when the DJ sets it
// again, and keeps idle and flat bands from costing anything.
//
// Threads: control threads, under the core's lock.
#pragma once

#include "fmod.hpp"

// Puts the band's unit at the head of the system's network, un-bypassed.
void connectMasterBand(FMOD::System *system, FMOD::DSP *unit, int first, int band);
// Takes the band's unit out of the network and bypasses it.
void disconnectMasterBand(FMOD::DSP *unit, int first, int band);
// The gain band `band` was last asked for, or 1.0 (flat) when it was
// switched off or never set: what the band applies once its card is in use.
float masterBandRequest(int band);
