// The master normaliser: one FMOD_DSP_TYPE_NORMALIZE unit per system group,
// on the master channel group right after the "MasterGain" unit. It plays
// only while the master normaliser is switched on and the group is in use.
//
// Threads: control threads, under the core's lock.
#pragma once

// The switch of SetMasterNormalize; a refresh after a load applies it to
// groups that came into use since.
extern bool g_bMasterNormalize;

// Engine initialisation: a bypassed unit per system group in
// g_masterNormalizeList, and the switch off. Clean-up releases the units
// with the other master units.
void addMasterNormalizeUnits();

// Bypasses the group's normaliser unless the switch is on and the group is
// in use.
void applyMasterNormalizeBypass(int first, int end);
