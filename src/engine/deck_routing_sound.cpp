// Deck routing of what shapes and measures a deck's sound: equaliser,
// filters, flanger, gain, pan, volumes, mute, automatic gain, meters, live
// tempo and tone; and the normaliser calls that reach every deck (see
// deck_route.hpp for the answers without a deck).
#include <cstring>

#include "engine/deck_route.hpp"

using deck_route::banner;
using deck_route::kGoOn;
using deck_route::kGoOnAnswerZero;
using deck_route::kRefuse;
using deck_route::kRefuseWithZero;
using deck_route::logLine;
using deck_route::toDeck;
using deck_route::toExistingDeck;

namespace {

double wide(float value) { return static_cast<double>(value); }

}  // namespace

int CVTCore::SetEqLow(int deck, int value) {
  CRITSECT_SCOPE(m_coreLock);
  return toDeck(*this, kGoOn, deck, banner("SetEqLow(%d, %d)", deck, value),
                [&](CPlayer &p) { return p.SetEqLow(value); });
}

int CVTCore::SetEqMid(int deck, int value) {
  CRITSECT_SCOPE(m_coreLock);
  return toDeck(*this, kGoOn, deck, banner("SetEqMid(%d, %d)", deck, value),
                [&](CPlayer &p) { return p.SetEqMid(value); });
}

int CVTCore::SetEqHigh(int deck, int value) {
  CRITSECT_SCOPE(m_coreLock);
  return toDeck(*this, kGoOn, deck, banner("SetEqHigh(%d, %d)", deck, value),
                [&](CPlayer &p) { return p.SetEqHigh(value); });
}

int CVTCore::GetEqLow(int deck) {
  CRITSECT_SCOPE(m_coreLock);
  return toExistingDeck(kRefuseWithZero, deck, banner("GetEqLow(%d)", deck), 0, [](CPlayer &p) { return p.GetEqLow(); });
}

int CVTCore::GetEqMid(int deck) {
  CRITSECT_SCOPE(m_coreLock);
  return toExistingDeck(kRefuseWithZero, deck, banner("GetEqMid(%d)", deck), 0, [](CPlayer &p) { return p.GetEqMid(); });
}

int CVTCore::GetEqHigh(int deck) {
  CRITSECT_SCOPE(m_coreLock);
  return toExistingDeck(kRefuseWithZero, deck, banner("GetEqHigh(%d)", deck), 0,
                [](CPlayer &p) { return p.GetEqHigh(); });
}

int CVTCore::SetEqBandWidth(int deck, float octaves) {
  CRITSECT_SCOPE(m_coreLock);
  return toDeck(*this, kGoOn, deck, banner("SetEqBandWidth(%d, %f)", deck, wide(octaves)),
                [&](CPlayer &p) { return p.SetEqBandWidth(octaves); });
}

int CVTCore::SetEcho(int deck, bool on, double value1, double value2, double value3, double value4) {
  CRITSECT_SCOPE(m_coreLock);
  return toDeck(*this, kRefuse, deck,
                banner("SetEcho(%d, %d, %f, %f, %f, %f)", deck, on, value1, value2, value3, value4),
                [&](CPlayer &p) { return p.SetEcho(on, value1, value2, value3, value4); });
}

int CVTCore::SetFlanger(int deck, bool on, double dry, double wet, double depth, double rate) {
  CRITSECT_SCOPE(m_coreLock);
  return toDeck(*this, kRefuseWithZero, deck,
                banner("SetFlanger(%d, %d, %f, %f, %f, %f)", deck, on, dry, wet, depth, rate),
                [&](CPlayer &p) { return p.SetFlanger(on, dry, wet, depth, rate); });
}

int CVTCore::SetCutOff(int deck, int value) {
  CRITSECT_SCOPE(m_coreLock);
  return toDeck(*this, kRefuse, deck, banner("SetCutOff(%d, %d)", deck, value),
                [&](CPlayer &p) { return p.SetCutOff(value); });
}

int CVTCore::SetResonance(int deck, int value) {
  CRITSECT_SCOPE(m_coreLock);
  return toDeck(*this, kRefuse, deck, banner("SetResonance(%d, %d)", deck, value),
                [&](CPlayer &p) { return p.SetResonance(value); });
}

int CVTCore::SetHighPassCutOff(int deck, int value) {
  CRITSECT_SCOPE(m_coreLock);
  return toDeck(*this, kRefuse, deck, banner("SetHighPassCutOff(%d, %d)", deck, value),
                [&](CPlayer &p) { return p.SetHighPassCutOff(value); });
}

int CVTCore::SetHighPassResonance(int deck, int value) {
  CRITSECT_SCOPE(m_coreLock);
  return toDeck(*this, kRefuse, deck, banner("SetHighPassResonance(%d, %d)", deck, value),
                [&](CPlayer &p) { return p.SetHighPassResonance(value); });
}

int CVTCore::EnableLowPass(int deck, bool enable) {
  CRITSECT_SCOPE(m_coreLock);
  return toDeck(*this, kRefuse, deck, banner("EnableLowPass(%d, %d)", deck, enable),
                [&](CPlayer &p) { return p.EnableLowPass(enable); });
}

int CVTCore::EnableHighPass(int deck, bool enable) {
  CRITSECT_SCOPE(m_coreLock);
  return toDeck(*this, kRefuse, deck, banner("EnableHighPass(%d, %d)", deck, enable),
                [&](CPlayer &p) { return p.EnableHighPass(enable); });
}

int CVTCore::SetGain(int deck, int gain) {
  CRITSECT_SCOPE(m_coreLock);
  return toDeck(*this, kRefuse, deck, banner("SetGain(%d, %d)", deck, gain),
                [&](CPlayer &p) { return p.SetGain(gain); });
}

int CVTCore::SetPan(int deck, int pan) {
  CRITSECT_SCOPE(m_coreLock);
  return toDeck(*this, kRefuse, deck, banner("SetPan(%d, %d)", deck, pan),
                [&](CPlayer &p) { return p.SetPan(pan); });
}

int CVTCore::SetVolume(int deck, int volume) {
  CRITSECT_SCOPE(m_coreLock);
  return toDeck(*this, kGoOn, deck,
                banner("SetVolume(%d, %d)", deck, volume) + logLine("Player: %d Volume:%d\n", deck, volume),
                [&](CPlayer &p) { return p.SetVolume(volume); });
}

int CVTCore::SetVolumeMonitor(int deck, int volume) {
  CRITSECT_SCOPE(m_coreLock);
  return toDeck(*this, kGoOn, deck, banner("SetVolumeMonitor(%d, %d)", deck, volume),
                [&](CPlayer &p) { return p.SetVolumeMonitor(volume); });
}

int CVTCore::GetVolume(int deck) {
  CRITSECT_SCOPE(m_coreLock);
  return toExistingDeck(kGoOnAnswerZero, deck, banner("GetVolume(%d)", deck), 0,
                [](CPlayer &p) { return p.GetVolume(); });
}

int CVTCore::GetVolumeMonitor(int deck) {
  CRITSECT_SCOPE(m_coreLock);
  return toExistingDeck(kGoOnAnswerZero, deck, banner("GetVolumeMonitor(%d)", deck), 0,
                [](CPlayer &p) { return p.GetVolumeMonitor(); });
}

int CVTCore::SetMute(int deck, bool mute) {
  CRITSECT_SCOPE(m_coreLock);
  return toDeck(*this, kGoOn, deck, banner("SetMute(%d, %d)", deck, mute),
                [&](CPlayer &p) { return p.SetMute(mute); });
}

int CVTCore::SetMuteMonitor(int deck, bool mute) {
  CRITSECT_SCOPE(m_coreLock);
  return toDeck(*this, kGoOn, deck, banner("SetMuteMonitor(%d, %d)", deck, mute),
                [&](CPlayer &p) { return p.SetMuteMonitor(mute); });
}

int CVTCore::enableAGC(int deck, bool enable) {
  CRITSECT_SCOPE(m_coreLock);
  return toDeck(*this, kRefuse, deck, banner("enableAGC(%d, %d)", deck, enable),
                [&](CPlayer &p) { return p.enableAGC(enable); });
}

int CVTCore::setAGCAttackDelay(int deck, uint32_t attackMs, uint32_t delayMs) {
  CRITSECT_SCOPE(m_coreLock);
  return toDeck(*this, kRefuse, deck, banner("setAGCAttackDelay(%d, %u, %u)", deck, attackMs, delayMs),
                [&](CPlayer &p) { return p.setAGCAttackDelay(attackMs, delayMs); });
}

int CVTCore::setAGCGainOutputLevel(int deck, float level) {
  CRITSECT_SCOPE(m_coreLock);
  return toDeck(*this, kRefuse, deck, banner("setAGCGainOutputLevel(%d, %f)", deck, wide(level)), [&](CPlayer &p) {
    p.setAGCOutputLevel(level);
    return static_cast<int>(kResultOk);
  });
}

int CVTCore::GetLevels(int deck, uint32_t *leftRight) {
  CRITSECT_SCOPE(m_coreLock);
  // A deck without a song meters silence.
  auto silence = [leftRight] {
    leftRight[0] = leftRight[1] = 0;
    return static_cast<int>(kResultOk);
  };
  return toExistingDeck(kRefuse, deck, banner("GetLevels(%d)", deck), silence,
                        [&](CPlayer &p) { return p.GetLevels(leftRight); });
}

float CVTCore::GetBPM(int deck) {
  CRITSECT_SCOPE(m_coreLock);
  // A tempo, not a code: a deck that cannot exist plays at no tempo.
  constexpr deck_route::Rule<float> rule{true, 0.0f, 0.0f};
  return toExistingDeck(rule, deck, banner("GetBPM(%d)", deck), 0.0f, [](CPlayer &p) { return p.GetBPM(); });
}

int CVTCore::GetTone(int deck, char *note) {
  CRITSECT_SCOPE(m_coreLock);
  return toExistingDeck(kRefuse, deck, banner("GetTone(%d)", deck), 0, [&](CPlayer &p) { return p.GetTone(note); });
}

int CVTCore::EnableNormalizer(bool enable) {
  CRITSECT_SCOPE(m_coreLock);
  if (!deck_route::engineInitialised()) {
    debugMsg("Init the library first!");
    return kResultNotInitialised;
  }
  const std::string text = banner("EnableNormalizer(%d)", enable);
  if (!text.empty()) debugMsg("%s", text.c_str());
  const int result = deck_route::toEveryDeck([&](CPlayer &p) { return p.EnableNormalizer(enable); });
  // The master gain stage follows the switch even where a deck refused it.
  m_bEnableNormalizer.store(enable);
  return result;
}

int CVTCore::SetNormalizer(float fadeTime, float threshold, float maxAmplification) {
  CRITSECT_SCOPE(m_coreLock);
  if (!deck_route::engineInitialised()) {
    debugMsg("Init the library first!");
    return kResultNotInitialised;
  }
  const std::string text =
      banner("SetNormalizer(%f, %f, %f)", wide(fadeTime), wide(threshold), wide(maxAmplification));
  if (!text.empty()) debugMsg("%s", text.c_str());
  return deck_route::toEveryDeck(
      [&](CPlayer &p) { return p.SetNormalizer(fadeTime, threshold, maxAmplification); });
}

int CVTCore::SetNormalizerGain(float gain) {
  CRITSECT_SCOPE(m_coreLock);
  if (!deck_route::engineInitialised()) {
    debugMsg("Init the library first!");
    return kResultNotInitialised;
  }
  const std::string text = banner("SetNormalizerGain(%f)", wide(gain));
  if (!text.empty()) debugMsg("%s", text.c_str());
  m_fNormalizerGain.store(gain);
  return kResultOk;
}
