// Units that must hear exactly what a card plays (the mix-down capture):
// they stay nearest the card's output, after every master unit, however and
// whenever the master units are connected.
//
// Threads: control threads, under the core lock. Network changes reach the
// mixer between blocks, all of one call in the same block.
#pragma once

#include "fmod.hpp"

// Marks a unit already at the head of its system's network as a tap.
void addOutputTap(FMOD::DSP *unit);
void removeOutputTap(FMOD::DSP *unit);

// Connects `unit` at the head of `system`'s network, as System::addDSP
// does, but below the system's taps.
FMOD_RESULT addDSPBelowOutputTaps(FMOD::System *system, FMOD::DSP *unit);
