// CVTCore's master-bus operations: volume, gain, normaliser and meters.
#include <algorithm>
#include <cmath>

#include "deck/player.hpp"
#include "engine/debug_log.hpp"
#include "engine/errcheck.hpp"
#include "engine/player_list.hpp"
#include "engine/vt_core.hpp"
#include "master/master_gain.hpp"
#include "master/master_normalize.hpp"
#include "master/system_groups.hpp"

namespace {

constexpr int kSpectrumValues = 64;
// The first 63 spectrum values count; the last is left out.
constexpr int kMeteredValues = 63;

// One side's meter reading of a system: the spectrum's magnitudes, each a
// 64th part.
double spectrumSum(FMOD::System *system, int channel) {
  float spectrum[kSpectrumValues] = {};
  if (system->getSpectrum(spectrum, kSpectrumValues, channel, FMOD_DSP_FFT_WINDOW_RECT) != FMOD_OK) return 0.0;
  double sum = 0.0;
  for (int i = 0; i < kMeteredValues; ++i) sum += std::fabs(spectrum[i]) * 0.015625;
  return sum;
}

// The meter's curve: 6.498 x sum^0.55, written as the meters of the
// application were calibrated against (the exponent is the float 0.45).
uint32_t meterLevel(double sum) {
  if (!(sum > 0.0)) return 0;
  const double level = 6.498018848692723 * sum / std::pow(sum, static_cast<double>(0.45f));
  return static_cast<uint32_t>(level * 10000.0);
}

}  // namespace

int CVTCore::SetMasterVolume(int volume) {
  CRITSECT_SCOPE(core, m_coreLock);
  debugMsg("\n==========\nSetMasterVolume(%d)\n==========\n", volume);
  if (!CPlayerList::isInitialized()) CRITSECT_RETURN(core, kResultNotInitialised);
  const float target = static_cast<float>(std::clamp(volume, 0, 10000)) / 10000.0f;
  for (int card = 0; card < g_soundcardcount; ++card) {
    FMOD::ChannelGroup *master = nullptr;
    // A card whose master group cannot be had is skipped; the others still follow.
    if (!g_Systems[card] || g_Systems[card]->getMasterChannelGroup(&master) != FMOD_OK || !master) continue;
    float current = 0.0f;
    ERRCHECK_HERE(master->getVolume(&current));
    debugMsg("cur Vol: %f setVol:%f\n", current, target);
    const FMOD_RESULT result = master->setVolume(target);
    if (result != FMOD_OK) {
      debugMsg("FMOD error occured: %d\n", static_cast<int>(result));
      CRITSECT_RETURN(core, kResultNotAvailable);
    }
  }
  CRITSECT_RETURN(core, kResultOk);
}

int CVTCore::SetMasterGain(int gain) {
  CRITSECT_SCOPE(core, m_coreLock);
  debugMsg("\n==========\nSetMasterGain(%d)\n==========\n", gain);
  if (!CPlayerList::isInitialized()) CRITSECT_RETURN(core, kResultNotInitialised);
  const float factor = gain < 0 ? 0.0f : gain > 10000 ? 2.0f : static_cast<float>(gain) / 5000.0f;
  g_fMasterGain.store(factor);
  // At unity the unit of a card in use rests rather than being bypassed: a
  // bypass would cut its glide back to unity short with a step.
  forEachSystemGroup([&](int first, int end) {
    if (FMOD::DSP *unit = groupUnit(g_masterGainList, first)) {
      setMasterGainUnitResting(unit, factor == 1.0f);
      ERRCHECK_HERE(unit->setBypass(!systemGroupInUse(first, end)));
    }
  });
  CRITSECT_RETURN(core, kResultOk);
}

int CVTCore::SetMasterNormalize(bool enable, float fadeTime, float threshold, float maxAmplification) {
  CRITSECT_SCOPE(core, m_coreLock);
  if (!CPlayerList::isInitialized()) CRITSECT_RETURN(core, kResultNotInitialised);
  debugMsg("SetMasterNormalize: %f %f %f\n", fadeTime, threshold, maxAmplification);
  g_bMasterNormalize = enable;
  forEachSystemGroup([&](int first, int end) {
    FMOD::DSP *unit = groupUnit(g_masterNormalizeList, first);
    if (!unit) return;
    applyMasterNormalizeBypass(first, end);
    ERRCHECK_HERE(unit->setParameter(FMOD_DSP_NORMALIZE_FADETIME, fadeTime));
    ERRCHECK_HERE(unit->setParameter(FMOD_DSP_NORMALIZE_THRESHHOLD, threshold));
    ERRCHECK_HERE(unit->setParameter(FMOD_DSP_NORMALIZE_MAXAMP, maxAmplification));
  });
  CRITSECT_RETURN(core, kResultOk);
}

int CVTCore::GetMasterLevels(uint32_t *leftRight) {
  // Under the core lock although the meter only reads: looking decks 1 to 3
  // up may create them, and the registry must not grow under a concurrent
  // load or clean-up.
  CRITSECT_SCOPE(core, m_coreLock);
  CPlayer *decks[3] = {getPlayerObject(1), getPlayerObject(2), getPlayerObject(3)};
  if (!decks[0] || !decks[1] || !decks[0]->GetConfig() || !decks[1]->GetConfig()) CRITSECT_RETURN(core, kResultOk);
  // Each system's mix once: two decks on one card, or on two speaker pairs
  // of one device, are one mix.
  FMOD::System *systems[3] = {};
  for (int i = 0; i < 3; ++i) {
    if (!decks[i] || !decks[i]->GetConfig()) continue;
    const int card = decks[i]->GetConfig()->m_nCard;
    if (card >= 0 && card < g_soundcardcount) systems[i] = g_Systems[card];
  }

  double left = 0.0, right = 0.0;
  for (int i = 0; i < 3; ++i) {
    if (!systems[i] || std::find(systems, systems + i, systems[i]) != systems + i) continue;
    left += spectrumSum(systems[i], 0);
    right += spectrumSum(systems[i], 1);
  }
  leftRight[0] = meterLevel(left);
  leftRight[1] = meterLevel(right);
  CRITSECT_RETURN(core, kResultOk);
}
