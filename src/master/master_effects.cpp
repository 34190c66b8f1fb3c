/*
 * Settles the master units of each system group by one question, whether the group is in use, so
 * it has to run again when that changes. For every band the unit's own bypass and gain decide
 * whether it joins the network; the gain unit and the normaliser follow.
 */
#include "master/master_effects.hpp"

#include "engine/debug_log.hpp"
#include "engine/engine_state.hpp"
#include "engine/errcheck.hpp"
#include "master/master_eq.hpp"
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
      float gain = 1.0f;
      // A gain that cannot be read counts as flat, so the band is taken out.
      if (unit->getParameter(FMOD_DSP_PARAMEQ_GAIN, &gain, nullptr, 0) != FMOD_OK) gain = 1.0f;
      bool bypassed = false;
      ERRCHECK_HERE(unit->getBypass(&bypassed));
      // A band the DJ switched off stays off; an idle group's bands are
      // flattened and rest until set again.
      const int b = static_cast<int>(band);
      // A band already out is left untouched, keeping whatever gain it holds.
      if (bypassed) {
        if (g_masterEQAddedDSP[first][band]) disconnectMasterBand(unit, first, b);
      } else if (idle || gain == 1.0f) {
        ERRCHECK_HERE(unit->setParameter(FMOD_DSP_PARAMEQ_GAIN, 1.0f));
        disconnectMasterBand(unit, first, b);
      } else {
        connectMasterBand(g_Systems[first], unit, first, b);
      }
    }
    if (FMOD::DSP *gainUnit = groupUnit(g_masterGainList, first)) ERRCHECK_HERE(gainUnit->setBypass(idle));
    applyMasterNormalizeBypass(first, end);
  });
  return 1;
}
