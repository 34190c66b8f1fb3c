// Master-bus effects shared by the engine core and the decks.
//
// Threads: control threads, under the core's lock (a deck's load holds it).
#pragma once

// Takes the equaliser bands of idle system groups and flat bands out of the
// network, reconnects bands of groups in use that are out of it, and
// bypasses the master gain unit of every idle group. Always 1.
int RefreshMasterEffects();
