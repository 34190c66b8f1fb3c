#include "master/master_effects.hpp"

#include "engine/debug_log.hpp"
#include "engine/engine_state.hpp"
#include "engine/errcheck.hpp"

int RefreshMasterEffects() {
  for (int first = 0; first < g_soundcardcount;) {
    // A system group: the run of consecutive cards sharing one system.
    int last = first;
    while (last + 1 < g_soundcardcount && g_Systems[last + 1] == g_Systems[first]) ++last;
    bool idle = true;
    for (int card = first; card <= last; ++card) idle = idle && g_SystemsUseCount[card] == 0;
    debugMsg("Is soundcard %d unused:%s\n", last, idle ? "true" : "false");

    FMOD::System *system = g_Systems[first];
    const DspList &bands = g_masterEQList[first];
    for (size_t band = 0; band < bands.size() && band < kMaxMasterEqBands; ++band) {
      FMOD::DSP *unit = bands[band];
      if (!unit) continue;
      float gain = 1.0f;
      if (unit->getParameter(2, &gain, nullptr, 0) != FMOD_OK) gain = 1.0f;
      bool bypassed = false;
      ERRCHECK_HERE(unit->getBypass(&bypassed));
      bool shouldBeOff = idle || gain == 1.0f;
      if (shouldBeOff == bypassed) continue;
      unsigned char &inNetwork = g_masterEQAddedDSP[first][band];
      if (shouldBeOff) {
        ERRCHECK_HERE(unit->setParameter(2, 1.0f));
        ERRCHECK_HERE(unit->remove());
        inNetwork = 0;
      } else if (!inNetwork && system) {
        ERRCHECK_HERE(unit->remove());
        ERRCHECK_HERE(system->addDSP(unit, nullptr));
        ERRCHECK_HERE(unit->setParameter(2, gain));
        inNetwork = 1;
      }
    }
    if (!g_masterGainList[first].empty() && g_masterGainList[first][0])
      ERRCHECK_HERE(g_masterGainList[first][0]->setBypass(idle));
    first = last + 1;
  }
  return 1;
}
