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

// %f reads a double, and a float passed through the ellipsis would be promoted to one anyway, so
// the conversion changes no logged value.
double wide(float value) { return static_cast<double>(value); }

}  // namespace

// The three band setters share kGoOn: before initialisation the call is logged, the lookup still
// runs, and the answer is kResultNoDeck. The value is neither clamped nor converted on this level.
int CVTCore::SetEqLow(int deck, int value) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(toDeck(*this, kGoOn, deck, banner("SetEqLow(%d, %d)", deck, value),
                             [&](CPlayer &p) { return p.SetEqLow(value); }),
                      __LINE__);
}

int CVTCore::SetEqMid(int deck, int value) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(toDeck(*this, kGoOn, deck, banner("SetEqMid(%d, %d)", deck, value),
                             [&](CPlayer &p) { return p.SetEqMid(value); }),
                      __LINE__);
}

int CVTCore::SetEqHigh(int deck, int value) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(toDeck(*this, kGoOn, deck, banner("SetEqHigh(%d, %d)", deck, value),
                             [&](CPlayer &p) { return p.SetEqHigh(value); }),
                      __LINE__);
}

// The band getters look up without creating a deck. Their 0 can mean an uninitialised engine, a
// deck never created or a band that stands at 0; only an impossible index gives a distinct answer,
// kResultNoDeck.
int CVTCore::GetEqLow(int deck) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(
      toExistingDeck(kRefuseWithZero, deck, banner("GetEqLow(%d)", deck), 0, [](CPlayer &p) { return p.GetEqLow(); }),
      __LINE__);
}

int CVTCore::GetEqMid(int deck) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(
      toExistingDeck(kRefuseWithZero, deck, banner("GetEqMid(%d)", deck), 0, [](CPlayer &p) { return p.GetEqMid(); }),
      __LINE__);
}

int CVTCore::GetEqHigh(int deck) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(
      toExistingDeck(kRefuseWithZero, deck, banner("GetEqHigh(%d)", deck), 0, [](CPlayer &p) { return p.GetEqHigh(); }),
      __LINE__);
}

// Only the log text takes the widened value; the deck receives the float itself.
int CVTCore::SetEqBandWidth(int deck, float octaves) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(toDeck(*this, kGoOn, deck, banner("SetEqBandWidth(%d, %f)", deck, wide(octaves)),
                             [&](CPlayer &p) { return p.SetEqBandWidth(octaves); }),
                      __LINE__);
}

// Before initialisation this answers kResultNotInitialised, while SetFlanger, with the same shape
// of parameters, answers 0. A caller cannot treat the two results alike.
int CVTCore::SetEcho(int deck, bool on, double value1, double value2, double value3, double value4) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(
      toDeck(*this, kRefuse, deck, banner("SetEcho(%d, %d, %f, %f, %f, %f)", deck, on, value1, value2, value3, value4),
             [&](CPlayer &p) { return p.SetEcho(on, value1, value2, value3, value4); }),
      __LINE__);
}

// kRefuseWithZero ends the call before the lookup when the engine is not initialised, so the 0
// then comes from the routing and not from the deck.
int CVTCore::SetFlanger(int deck, bool on, double dry, double wet, double depth, double rate) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(toDeck(*this, kRefuseWithZero, deck,
                             banner("SetFlanger(%d, %d, %f, %f, %f, %f)", deck, on, dry, wet, depth, rate),
                             [&](CPlayer &p) { return p.SetFlanger(on, dry, wet, depth, rate); }),
                      __LINE__);
}

// The low-pass and high-pass operations all use kRefuse, so a negative routing code separates an
// uninitialised engine from a missing deck. Cut-off, resonance and the enable switch are separate
// calls, and none of them triggers another here.
int CVTCore::SetCutOff(int deck, int value) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(toDeck(*this, kRefuse, deck, banner("SetCutOff(%d, %d)", deck, value),
                             [&](CPlayer &p) { return p.SetCutOff(value); }),
                      __LINE__);
}

int CVTCore::SetResonance(int deck, int value) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(toDeck(*this, kRefuse, deck, banner("SetResonance(%d, %d)", deck, value),
                             [&](CPlayer &p) { return p.SetResonance(value); }),
                      __LINE__);
}

int CVTCore::SetHighPassCutOff(int deck, int value) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(toDeck(*this, kRefuse, deck, banner("SetHighPassCutOff(%d, %d)", deck, value),
                             [&](CPlayer &p) { return p.SetHighPassCutOff(value); }),
                      __LINE__);
}

int CVTCore::SetHighPassResonance(int deck, int value) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(toDeck(*this, kRefuse, deck, banner("SetHighPassResonance(%d, %d)", deck, value),
                             [&](CPlayer &p) { return p.SetHighPassResonance(value); }),
                      __LINE__);
}

// The switch is forwarded even if it repeats the current state; no filter state is kept on this
// level.
int CVTCore::EnableLowPass(int deck, bool enable) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(toDeck(*this, kRefuse, deck, banner("EnableLowPass(%d, %d)", deck, enable),
                             [&](CPlayer &p) { return p.EnableLowPass(enable); }),
                      __LINE__);
}

int CVTCore::EnableHighPass(int deck, bool enable) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(toDeck(*this, kRefuse, deck, banner("EnableHighPass(%d, %d)", deck, enable),
                             [&](CPlayer &p) { return p.EnableHighPass(enable); }),
                      __LINE__);
}

// Answers kResultNotInitialised before initialisation, unlike SetVolume, which goes on to the
// lookup and answers kResultNoDeck.
int CVTCore::SetGain(int deck, int gain) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(
      toDeck(*this, kRefuse, deck, banner("SetGain(%d, %d)", deck, gain), [&](CPlayer &p) { return p.SetGain(gain); }),
      __LINE__);
}

int CVTCore::SetPan(int deck, int pan) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(
      toDeck(*this, kRefuse, deck, banner("SetPan(%d, %d)", deck, pan), [&](CPlayer &p) { return p.SetPan(pan); }),
      __LINE__);
}

// Banner and extra line are joined into one string, so toDeck writes them in a single message and
// no other message can fall between them. For deck 2 and volume 80 the banner holds "SetVolume(2,
// 80)" and is followed by "Player: 2 Volume:80". With logging off both parts are empty, so the sum
// is too and nothing is written.
int CVTCore::SetVolume(int deck, int volume) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(
      toDeck(*this, kGoOn, deck,
             banner("SetVolume(%d, %d)", deck, volume) + logLine("Player: %d Volume:%d\n", deck, volume),
             [&](CPlayer &p) { return p.SetVolume(volume); }),
      __LINE__);
}

int CVTCore::SetVolumeMonitor(int deck, int volume) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(toDeck(*this, kGoOn, deck, banner("SetVolumeMonitor(%d, %d)", deck, volume),
                             [&](CPlayer &p) { return p.SetVolumeMonitor(volume); }),
                      __LINE__);
}

// Unlike the equaliser getters, an impossible index answers 0 here as well, so the routing itself
// never returns a negative value. The monitor volume behaves the same way.
int CVTCore::GetVolume(int deck) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(
      toExistingDeck(kGoOnAnswerZero, deck, banner("GetVolume(%d)", deck), 0, [](CPlayer &p) { return p.GetVolume(); }),
      __LINE__);
}

int CVTCore::GetVolumeMonitor(int deck) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(toExistingDeck(kGoOnAnswerZero, deck, banner("GetVolumeMonitor(%d)", deck), 0,
                                     [](CPlayer &p) { return p.GetVolumeMonitor(); }),
                      __LINE__);
}

// Main and monitor mute are separate deck calls; this one does not touch the monitor path on this
// level.
int CVTCore::SetMute(int deck, bool mute) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(
      toDeck(*this, kGoOn, deck, banner("SetMute(%d, %d)", deck, mute), [&](CPlayer &p) { return p.SetMute(mute); }),
      __LINE__);
}

int CVTCore::SetMuteMonitor(int deck, bool mute) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(toDeck(*this, kGoOn, deck, banner("SetMuteMonitor(%d, %d)", deck, mute),
                             [&](CPlayer &p) { return p.SetMuteMonitor(mute); }),
                      __LINE__);
}

int CVTCore::enableAGC(int deck, bool enable) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(toDeck(*this, kRefuse, deck, banner("enableAGC(%d, %d)", deck, enable),
                             [&](CPlayer &p) { return p.enableAGC(enable); }),
                      __LINE__);
}

// The two times are unsigned, hence %u in the banner; %d would show values above 2147483647 as
// negative.
int CVTCore::setAGCAttackDelay(int deck, uint32_t attackMs, uint32_t delayMs) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(toDeck(*this, kRefuse, deck, banner("setAGCAttackDelay(%d, %u, %u)", deck, attackMs, delayMs),
                             [&](CPlayer &p) { return p.setAGCAttackDelay(attackMs, delayMs); }),
                      __LINE__);
}

// Forwards to a deck method with a slightly different name, setAGCOutputLevel, whose outcome is
// not passed on.
int CVTCore::setAGCGainOutputLevel(int deck, float level) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(toDeck(*this, kRefuse, deck, banner("setAGCGainOutputLevel(%d, %f)", deck, wide(level)),
                             [&](CPlayer &p) {
                               // Once the deck is found the answer is kResultOk whatever the
                               // level. The cast gives the lambda the int result that the rule
                               // expects.
                               p.setAGCOutputLevel(level);
                               return static_cast<int>(kResultOk);
                             }),
                      __LINE__);
}

// leftRight must point to at least two values, left first. It is written for a deck never created
// and handed to an existing one, but stays untouched when the engine is not initialised or the
// index is impossible.
int CVTCore::GetLevels(int deck, uint32_t *leftRight) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  // A deck without a song meters silence.
  auto silence = [leftRight] {
    leftRight[0] = leftRight[1] = 0;
    return static_cast<int>(kResultOk);
  };
  // silence is passed as a callable, not a value: toExistingDeck detects that and runs it only for
  // a deck never created, so the zeros are not written on the refusal paths.
  return core.leaving(toExistingDeck(kRefuse, deck, banner("GetLevels(%d)", deck), silence,
                                     [&](CPlayer &p) { return p.GetLevels(leftRight); }),
                      __LINE__);
}

// The rule is typed float so that no integer code is converted into a tempo: kResultNoDeck would
// otherwise reach the caller as a negative BPM. Uninitialised engine, impossible index and empty
// deck all give 0.0.
float CVTCore::GetBPM(int deck) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  // A tempo, not a code: a deck that cannot exist plays at no tempo.
  constexpr deck_route::Rule<float> rule{true, 0.0f, 0.0f};
  return core.leaving(
      toExistingDeck(rule, deck, banner("GetBPM(%d)", deck), 0.0f, [](CPlayer &p) { return p.GetBPM(); }), __LINE__);
}

// note is written by the deck, if at all; the routing leaves it alone on its own answers. A deck
// never created answers 0, which is not kResultOk, so the caller can tell that no note was
// delivered.
int CVTCore::GetTone(int deck, char *note) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  return core.leaving(
      toExistingDeck(kRefuse, deck, banner("GetTone(%d)", deck), 0, [&](CPlayer &p) { return p.GetTone(note); }),
      __LINE__);
}

// Checks initialisation itself because toEveryDeck has no rule to apply and relies on its caller
// for this. The refusal comes before the banner and before the switch is stored, so a refused call
// changes nothing.
int CVTCore::EnableNormalizer(bool enable) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  if (!deck_route::engineInitialised()) {
    debugMsg("Init the library first!");
    return kResultNotInitialised;
  }
  const std::string text = banner("EnableNormalizer(%d)", enable);
  if (!text.empty()) debugMsg("%s", text.c_str());
  // Stops at the first deck that does not answer kResultOk: if decks 0, 1 and 2 exist and deck 1
  // refuses, deck 2 is not called and the refusal becomes the result. With no decks at all the
  // result is kResultOk.
  const int result = deck_route::toEveryDeck([&](CPlayer &p) { return p.EnableNormalizer(enable); });
  // The master gain stage follows the switch even where a deck refused it.
  m_bEnableNormalizer.store(enable);
  // Returns the deck result saved before the store, so a refusal is still reported although the
  // core's own switch has changed.
  return core.leaving(result, __LINE__);
}

// The settings go to the decks existing now and nothing is kept in the core here, so a deck
// created later does not get them from this call. As with EnableNormalizer, the first refusal ends
// the pass and decks before it keep the new settings.
int CVTCore::SetNormalizer(float fadeTime, float threshold, float maxAmplification) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  if (!deck_route::engineInitialised()) {
    debugMsg("Init the library first!");
    return kResultNotInitialised;
  }
  const std::string text = banner("SetNormalizer(%f, %f, %f)", wide(fadeTime), wide(threshold), wide(maxAmplification));
  if (!text.empty()) debugMsg("%s", text.c_str());
  return core.leaving(
      deck_route::toEveryDeck([&](CPlayer &p) { return p.SetNormalizer(fadeTime, threshold, maxAmplification); }),
      __LINE__);
}

// Reaches no deck: the gain lives in one core field. The initialisation check still applies, so a
// gain set too early is refused and not remembered.
int CVTCore::SetNormalizerGain(float gain) {
  CritSectScope core(m_coreLock, __func__, __FILE__, __LINE__);
  if (!deck_route::engineInitialised()) {
    debugMsg("Init the library first!");
    return kResultNotInitialised;
  }
  const std::string text = banner("SetNormalizerGain(%f)", wide(gain));
  if (!text.empty()) debugMsg("%s", text.c_str());
  // Stored through an atomic, so a reader that does not hold the core lock sees either the old
  // gain or the new one, never a mix.
  m_fNormalizerGain.store(gain);
  return core.leaving(kResultOk, __LINE__);
}
