// CVTCore::AddMasterEq and CVTCore::SetMasterEq.
#include "master/master_eq.hpp"

#include <algorithm>

#include "engine/debug_log.hpp"
#include "engine/errcheck.hpp"
#include "engine/output_taps.hpp"
#include "engine/player_list.hpp"
#include "engine/vt_core.hpp"
#include "master/system_groups.hpp"

namespace {

// Also the answer when a group has no unit for the band.
constexpr int kBandOutOfRange = -12;
// The parametric unit's smallest gain: a band asked for 0 gets this.
constexpr float kSmallestBandGain = 0.05f;

// Whether each band was last switched on; with g_masterEQValues the band's
// whole request, kept for a card that is not in use yet.
bool g_bMasterBandOn[kMaxMasterEqBands] = {};

}  // namespace

float masterBandRequest(int band) {
  if (band < 0 || band >= kMaxMasterEqBands || static_cast<size_t>(band) >= g_masterEQValues.size()) return 1.0f;
  return g_bMasterBandOn[band] ? g_masterEQValues[static_cast<size_t>(band)] : 1.0f;
}

void connectMasterBand(FMOD::System *system, FMOD::DSP *unit, int first, int band) {
  unsigned char &inNetwork = g_masterEQAddedDSP[first][band];
  if (!inNetwork && system) {
    ERRCHECK_HERE(unit->remove());
    // Below the mix-down capture: a recording holds what the card plays.
    ERRCHECK_HERE(addDSPBelowOutputTaps(system, unit));
    inNetwork = 1;
  }
  ERRCHECK_HERE(unit->setBypass(false));
}

// Calling this for a band that is already out leaves it in the same state. Bypassing comes first,
// so the unit has no effect by the time it is unhooked.
void disconnectMasterBand(FMOD::DSP *unit, int first, int band) {
  ERRCHECK_HERE(unit->setBypass(true));
  ERRCHECK_HERE(unit->remove());
  g_masterEQAddedDSP[first][band] = 0;
}

int CVTCore::AddMasterEq(float centre, float bandwidth) {
  CRITSECT_SCOPE(core, m_coreLock);
  debugMsg("\n==========\nAddMasterEq(%f, %f)\n==========\n", centre, bandwidth);
  if (!CPlayerList::isInitialized()) CRITSECT_RETURN(core, kResultNotInitialised);
  int result = kResultOk;
  forEachSystemGroup([&](int first, int end) {
    if (result != kResultOk) return;
    FMOD::DSP *unit = nullptr;
    if (g_Systems[first]) ERRCHECK_HERE(g_Systems[first]->createDSPByType(FMOD_DSP_TYPE_PARAMEQ, &unit));
    if (!unit) {
      result = kResultOutOfMemory;
      return;
    }
    ERRCHECK_HERE(unit->setActive(true));
    ERRCHECK_HERE(unit->setBypass(true));
    ERRCHECK_HERE(unit->setParameter(FMOD_DSP_PARAMEQ_CENTER, centre));
    ERRCHECK_HERE(unit->setParameter(FMOD_DSP_PARAMEQ_BANDWIDTH, bandwidth));
    ERRCHECK_HERE(unit->setParameter(FMOD_DSP_PARAMEQ_GAIN, 1.0f));
    for (int card = first; card < end; ++card) g_masterEQList[card].push_back(unit);
  });
  if (result != kResultOk) CRITSECT_RETURN(core, result);
  if (g_masterEQValues.size() < kMaxMasterEqBands) g_bMasterBandOn[g_masterEQValues.size()] = false;
  g_masterEQValues.push_back(1.0f);
  CRITSECT_RETURN(core, kResultOk);
}

int CVTCore::SetMasterEq(int band, int value, bool enable) {
  CRITSECT_SCOPE(core, m_coreLock);
  debugMsg("\n==========\nSetMasterEq(%d, %d, %d)\n==========\n", band, value, enable);
  const int bands = std::min(static_cast<int>(g_masterEQValues.size()), kMaxMasterEqBands);
  if (band < 0 || band >= bands) CRITSECT_RETURN(core, kBandOutOfRange);
  value = std::clamp(value, 0, 10000);
  float gain = static_cast<float>(value) / 5000.0f;
  if (gain == 0.0f) gain = kSmallestBandGain;
  g_masterEQValues[static_cast<size_t>(band)] = gain;
  // The middle of the range is flat: such a band leaves the network.
  const bool on = enable && value != 5000;
  g_bMasterBandOn[band] = on;

  int result = kResultOk;
  forEachSystemGroup([&](int first, int end) {
    if (result != kResultOk) return;
    const DspList &units = g_masterEQList[first];
    if (static_cast<size_t>(band) >= units.size() || !units[static_cast<size_t>(band)]) {
      result = kBandOutOfRange;  // groups already visited keep their change
      return;
    }
    FMOD::DSP *unit = units[static_cast<size_t>(band)];
    if (systemGroupInUse(first, end)) {
      // A band glides to a new gain rather than stepping, under the music:
      // switched off it glides flat and stays in the network, where a flat
      // band is skipped, until the next refresh takes it out. Cut out at
      // once, it would step by its whole gain.
      if (on) connectMasterBand(g_Systems[first], unit, first, band);
      ERRCHECK_HERE(unit->setParameter(FMOD_DSP_PARAMEQ_GAIN, on ? gain : 1.0f));
    } else {
      // Nothing plays here: the band rests flat until the card is in use.
      disconnectMasterBand(unit, first, band);
      ERRCHECK_HERE(unit->setParameter(FMOD_DSP_PARAMEQ_GAIN, 1.0f));
    }
  });
  CRITSECT_RETURN(core, result);
}
