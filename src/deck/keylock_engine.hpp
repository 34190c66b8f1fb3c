// Which time-stretch engine keeps the key of a deck: SoundTouch (the
// default), or Rubber Band's R2 or R3 engine. A deck's own choice
// (SetKeyLockEngine, stored in its CConfig) wins; a deck without one plays
// on the engine-wide default that InitPlayer reads from the environment
// variable DECKENGINE_KEYLOCK, so that an unchanged application can run on
// Rubber Band. Either takes effect at the deck's next load.
//
// Threads: control threads only.
#pragma once

#include <string_view>

namespace deck {

// The deck's own choice is unset.
constexpr int kKeyLockEngineUnset = -1;

// "soundtouch", "rubberband", "rubberband-fine" to VT_TS_ENGINE_*, or -4.
int keyLockEngineFromWord(std::string_view word);
// The word of a VT_TS_ENGINE_* value; "soundtouch" for anything else.
const char *keyLockEngineWord(int engine);

// Reads DECKENGINE_KEYLOCK into the engine-wide default (SoundTouch when it
// is unset or not one of the words).
void readKeyLockEngineFromEnvironment();
// The engine a deck whose own choice is `deckChoice` loads with.
int effectiveKeyLockEngine(int deckChoice);

}  // namespace deck
