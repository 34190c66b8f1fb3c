// Master-bus effects shared by the engine core and the decks.
//
// Threads: control threads, under the core's lock (a deck's load holds it).
#pragma once

// Brings every system group's master units in line with its use: the
// equaliser bands of idle groups are flattened and, like flat bands and
// bands switched off, taken out of the network; the other bands are in it.
// The master gain unit of an idle group is bypassed, and its normaliser
// plays only while switched on and in use. Always 1.
int RefreshMasterEffects();
