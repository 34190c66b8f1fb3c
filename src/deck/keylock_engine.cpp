/*
 * Translates key lock words to engine numbers and back, and holds the default engine used when a
 * deck's own choice is not in the engine range. That default is SoundTouch until the environment
 * is read.
 */
#include "deck/keylock_engine.hpp"

#include <atomic>
#include <cstdlib>

#include "vt_ts.h"

namespace deck {

namespace {

std::atomic<int> g_nKeyLockEngine{VT_TS_ENGINE_SOUNDTOUCH};

}  // namespace

int keyLockEngineFromWord(std::string_view word) {
  if (word == "soundtouch") return VT_TS_ENGINE_SOUNDTOUCH;
  if (word == "rubberband") return VT_TS_ENGINE_RUBBERBAND;
  if (word == "rubberband-fine") return VT_TS_ENGINE_RUBBERBAND_FINER;
  return -4;
}

const char *keyLockEngineWord(int engine) {
  switch (engine) {
    case VT_TS_ENGINE_RUBBERBAND:
      return "rubberband";
    case VT_TS_ENGINE_RUBBERBAND_FINER:
      return "rubberband-fine";
    default:
      return "soundtouch";
  }
}

void readKeyLockEngineFromEnvironment() {
  const char *word = std::getenv("DECKENGINE_KEYLOCK");
  const int engine = word ? keyLockEngineFromWord(word) : VT_TS_ENGINE_SOUNDTOUCH;
  // An unknown word arrives as -4 and fails this test, so the error code is never stored as an
  // engine.
  g_nKeyLockEngine.store(engine >= 0 ? engine : VT_TS_ENGINE_SOUNDTOUCH, std::memory_order_relaxed);
}

int effectiveKeyLockEngine(int deckChoice) {
  // An engine numbered outside these two ends would be passed over for the default.
  if (deckChoice >= VT_TS_ENGINE_SOUNDTOUCH && deckChoice <= VT_TS_ENGINE_RUBBERBAND_FINER) return deckChoice;
  return g_nKeyLockEngine.load(std::memory_order_relaxed);
}

}  // namespace deck
