#include "master/master_effects.hpp"

#include "engine/debug_log.hpp"
#include "engine/engine_state.hpp"
#include "engine/errcheck.hpp"
#include "master/master_eq.hpp"
#include "master/master_gain.hpp"
#include "master/master_normalize.hpp"
#include "master/system_groups.hpp"

int RefreshMasterEffects() {
  forEachSystemGroup([](int first, int end) {
    const bool idle = !systemGroupInUse(first, end);
    debugMsg("Is soundcard %d unused:%s\n", end - 1, idle ? "true" : "false");

    const DspList &bands = g_masterEQList[first];
    for (size_t band = 0; band < bands.size() && band < kMaxMasterEqBands; ++band) {
      FMOD::DSP *unit = bands[band];
      if (!unit) continue;
      // Every band plays what was last asked for it, also when that was
      // asked while its card was idle (a saved EQ restored at start-up); an
      // idle group's bands and flat ones rest out of the network.
      const int b = static_cast<int>(band);
      const float gain = masterBandRequest(b);
      if (idle || gain == 1.0f) {
        ERRCHECK_HERE(unit->setParameter(FMOD_DSP_PARAMEQ_GAIN, 1.0f));
        disconnectMasterBand(unit, first, b);
      } else {
        connectMasterBand(g_Systems[first], unit, first, b);
        ERRCHECK_HERE(unit->setParameter(FMOD_DSP_PARAMEQ_GAIN, gain));
      }
    }
    if (FMOD::DSP *gainUnit = groupUnit(g_masterGainList, first)) {
      setMasterGainUnitResting(gainUnit, false);
      ERRCHECK_HERE(gainUnit->setBypass(idle));
    }
    applyMasterNormalizeBypass(first, end);
  });
  return 1;
}
