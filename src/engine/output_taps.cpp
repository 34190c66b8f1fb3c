#include "engine/output_taps.hpp"

#include <algorithm>
#include <vector>

#include "engine/errcheck.hpp"

namespace {

// Under the core lock; a handful at most.
std::vector<FMOD::DSP *> &taps() {
  static std::vector<FMOD::DSP *> units;
  return units;
}

}  // namespace

void addOutputTap(FMOD::DSP *unit) {
  if (unit && std::find(taps().begin(), taps().end(), unit) == taps().end()) taps().push_back(unit);
}

void removeOutputTap(FMOD::DSP *unit) { taps().erase(std::remove(taps().begin(), taps().end(), unit), taps().end()); }

FMOD_RESULT addDSPBelowOutputTaps(FMOD::System *system, FMOD::DSP *unit) {
  if (!system || !unit) return FMOD_ERR_INVALID_PARAM;
  // The mixer is held so that no block is mixed with the unit past a tap,
  // nor with a tap out of the network.
  ERRCHECK_AS("addDSPBelowOutputTaps", system->lockDSP());
  const FMOD_RESULT added = system->addDSP(unit, nullptr);
  for (FMOD::DSP *tap : taps()) {
    FMOD::System *owner = nullptr;
    if (tap == unit || tap->getSystemObject(&owner) != FMOD_OK || owner != system) continue;
    ERRCHECK_AS("addDSPBelowOutputTaps", tap->remove());
    ERRCHECK_AS("addDSPBelowOutputTaps", system->addDSP(tap, nullptr));
  }
  ERRCHECK_AS("addDSPBelowOutputTaps", system->unlockDSP());
  return added;
}
