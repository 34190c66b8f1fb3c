// The deck's effect settings: EQ, filters, flanger, normaliser, gain,
// volume, mute, pan and the automatic gain. Each setter stores its control
// value in the deck's record first, so that the next load re-applies it.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "deck/transport_fade.hpp"

#include "deck/player.hpp"
#include "engine/audio_log.hpp"
#include "engine/errcheck.hpp"
#include "output/monitor.hpp"

namespace {

// Pins a control to the 0 to 10000 scale, so 12000 becomes 10000 and -5 becomes 0. The filter
// setters and SetVolume use it; SetGain and SetPan refuse such values instead.
int clampControl(int v) { return v < 0 ? 0 : v > 10000 ? 10000 : v; }

}  // namespace

// Shared by the three EQ setters. `stored` refers to the band's field in the record, so the value
// is kept even when no unit exists and the answer is -5. The control is linear around 5000: 5000
// gives gain 1.0 (unchanged) and 10000 gives 2.0.
int CPlayer::setEq(FMOD::DSP *unit, int32_t &stored, int value, float centre) {
  if (!m_pConfig) return -5;
  stored = value;
  if (!unit) return -5;
  float gain = static_cast<float>(value) / 5000.0f;
  // A control of 0 becomes 0.05, the lowest gain FMOD's parametric EQ takes.
  if (gain == 0.0f) gain = 0.05f;
  // SetEqBandWidth only stores its value, so the bandwidth reaches a unit here, along with the
  // band's next gain change.
  ERRCHECK_HERE(unit->setParameter(FMOD_DSP_PARAMEQ_BANDWIDTH, m_pConfig->m_fEqBandWidth));
  ERRCHECK_HERE(unit->setParameter(FMOD_DSP_PARAMEQ_CENTER, centre));
  ERRCHECK_HERE(unit->setParameter(FMOD_DSP_PARAMEQ_GAIN, gain));
  return 1;
}

// The bands differ only in unit, stored field and centre frequency in Hz.
int CPlayer::SetEqHigh(int value) { return setEq(m_pConfig->m_pEqHighDSP, m_pConfig->m_nEqHigh, value, 10000.0f); }
int CPlayer::SetEqMid(int value) { return setEq(m_pConfig->m_pEqMidDSP, m_pConfig->m_nEqMid, value, 700.0f); }
int CPlayer::SetEqLow(int value) { return setEq(m_pConfig->m_pEqLowDSP, m_pConfig->m_nEqLow, value, 100.0f); }

// Reads the gain back from the unit rather than from the record, so a band set to 0 reads 250
// (0.05 * 5000), and a deck without the unit reads 0 whatever is stored.
int CPlayer::getEq(FMOD::DSP *unit) {
  if (!unit) return 0;
  float gain = 0;
  ERRCHECK_HERE(unit->getParameter(FMOD_DSP_PARAMEQ_GAIN, &gain, nullptr, 0));
  return static_cast<int>(gain * 5000.0f);
}

int CPlayer::GetEqHigh() { return getEq(m_pConfig->m_pEqHighDSP); }
int CPlayer::GetEqMid() { return getEq(m_pConfig->m_pEqMidDSP); }
int CPlayer::GetEqLow() { return getEq(m_pConfig->m_pEqLowDSP); }

// Changes no running unit; setEq passes the new width on, one band at a time.
int CPlayer::SetEqBandWidth(float octaves) {
  if (!m_pConfig) return -5;
  m_pConfig->m_fEqBandWidth = octaves;
  return 1;
}

// The filter, flanger and normaliser setters store their values even on an
// empty deck and answer 1: the next load applies them.
int CPlayer::SetFlanger(bool on, double dry, double wet, double depth, double rate) {
  CConfig &cfg = *m_pConfig;
  cfg.m_bFlanger = on;
  cfg.m_dFlangeDryMix = dry, cfg.m_dFlangeWetMix = wet, cfg.m_dFlangeDepth = depth, cfg.m_dFlangeRate = rate;
  FMOD::DSP *unit = cfg.m_pFlangeDSP;
  if (!unit) return 1;
  // Bypass is the inverse of on. The four parameters below are written even when switching off, so
  // the unit matches the record in either state.
  ERRCHECK_HERE(unit->setBypass(!on));
  ERRCHECK_HERE(unit->setParameter(FMOD_DSP_FLANGE_DRYMIX, static_cast<float>(dry)));
  ERRCHECK_HERE(unit->setParameter(FMOD_DSP_FLANGE_WETMIX, static_cast<float>(wet)));
  ERRCHECK_HERE(unit->setParameter(FMOD_DSP_FLANGE_DEPTH, static_cast<float>(depth)));
  ERRCHECK_HERE(unit->setParameter(FMOD_DSP_FLANGE_RATE, static_cast<float>(rate)));
  return 1;
}

int CPlayer::SetCutOff(int value) {
  value = clampControl(value);
  m_pConfig->m_nCutOff = value;
  FMOD::DSP *unit = m_pConfig->m_pLowPassDSP;
  if (!unit) return 1;
  // Linear map to Hz: 0 gives 63 Hz and 5000 gives 11088 Hz.
  ERRCHECK_HERE(unit->setParameter(FMOD_DSP_LOWPASS_CUTOFF, static_cast<float>(value * 2.205 + 63.0)));
  return 1;
}

int CPlayer::SetResonance(int value) {
  value = clampControl(value);
  m_pConfig->m_nResonance = value;
  FMOD::DSP *unit = m_pConfig->m_pLowPassDSP;
  if (!unit) return 1;
  // The added 1.0 keeps control 0 at resonance 1, the lowest FMOD's low-pass takes; 5000 gives
  // about 5.5.
  ERRCHECK_HERE(unit->setParameter(FMOD_DSP_LOWPASS_RESONANCE, static_cast<float>(value / 1111.11 + 1.0)));
  return 1;
}

int CPlayer::EnableLowPass(bool on) {
  m_pConfig->m_bLowPass = on;
  FMOD::DSP *unit = m_pConfig->m_pLowPassDSP;
  if (!unit) return 1;
  ERRCHECK_HERE(unit->setBypass(!on));
  return 1;
}

int CPlayer::SetHighPassCutOff(int value) {
  value = clampControl(value);
  m_pConfig->m_nHighPassCutOff = value;
  FMOD::DSP *unit = m_pConfig->m_pHighPassDSP;
  if (!unit) return 1;
  // Same slope as the low-pass but without its 63 Hz offset: 5000 gives 11025 Hz.
  ERRCHECK_HERE(unit->setParameter(FMOD_DSP_HIGHPASS_CUTOFF, static_cast<float>(value * 2.205)));
  return 1;
}

int CPlayer::SetHighPassResonance(int value) {
  value = clampControl(value);
  m_pConfig->m_nHighPassResonance = value;
  FMOD::DSP *unit = m_pConfig->m_pHighPassDSP;
  if (!unit) return 1;
  ERRCHECK_HERE(unit->setParameter(FMOD_DSP_HIGHPASS_RESONANCE, static_cast<float>(value / 1111.11)));
  return 1;
}

int CPlayer::EnableHighPass(bool on) {
  m_pConfig->m_bHighPass = on;
  FMOD::DSP *unit = m_pConfig->m_pHighPassDSP;
  if (!unit) return 1;
  ERRCHECK_HERE(unit->setBypass(!on));
  return 1;
}

int CPlayer::SetNormalizer(float fadeTime, float threshold, float maxAmp) {
  CConfig &cfg = *m_pConfig;
  cfg.m_fNormalizeFadeTime = fadeTime, cfg.m_fNormalizeThreshold = threshold, cfg.m_fNormalizeMaxAmp = maxAmp;
  FMOD::DSP *unit = cfg.m_pNormalizeDSP;
  if (!unit) return 1;
  ERRCHECK_HERE(unit->setParameter(FMOD_DSP_NORMALIZE_FADETIME, fadeTime));
  ERRCHECK_HERE(unit->setParameter(FMOD_DSP_NORMALIZE_THRESHHOLD, threshold));
  ERRCHECK_HERE(unit->setParameter(FMOD_DSP_NORMALIZE_MAXAMP, maxAmp));
  return 1;
}

int CPlayer::EnableNormalizer(bool on) {
  // The mixer thread reads this flag in GainFactor, hence the atomic access to a plain bool. It is
  // stored before the unit check, so the gain is ignored there even when the deck has no
  // normaliser unit.
  std::atomic_ref<bool>(m_pConfig->m_bNormalizer).store(on);
  FMOD::DSP *unit = m_pConfig->m_pNormalizeDSP;
  if (!unit) return 1;
  ERRCHECK_HERE(unit->setBypass(!on));
  return 1;
}

int CPlayer::SetGain(int value) {
  // Out of range is refused before anything is stored, so the previous gain stays in force.
  if (value < 0 || value > 10000) return -4;
  m_pConfig->m_nGain = value;
  // 5000 gives factor 1.0 and 10000 gives 2.0. No unit parameter is set: GainFactor picks the
  // factor up in a later block.
  std::atomic_ref<float>(m_pConfig->m_fGainFactor).store(2.0f * static_cast<float>(value) / 10000.0f);
  return 1;
}

int CPlayer::SetPan(int value) {
  if (value < 0 || value > 10000) return -4;
  CConfig &cfg = *m_pConfig;
  cfg.m_nPan = value;
  // Maps 0, 5000 and 10000 to -1.0 (left), 0.0 (centre) and 1.0 (right).
  cfg.m_dPan = (value - 5000) / 5000.0;
  // An output without a channel is skipped and the answer is still 1; the record keeps the pan.
  if (CMonitor *pre = prelistenOutput(); pre && pre->GetChannelObject()) pre->SetPan(static_cast<float>(cfg.m_dPan));
  if (CMonitor *main = mainOutput(); main && main->GetChannelObject()) main->SetPan(static_cast<float>(cfg.m_dPan));
  return 1;
}

int CPlayer::SetVolume(int value) {
  CMonitor *main = mainOutput();
  if (!main) return -8;
  return main->SetVolume(static_cast<float>(clampControl(value)) / 10000.0f);
}

// Asks the playing channel, not a stored control, so it answers 0 when there is no channel.
int CPlayer::GetVolume() {
  FMOD::Channel *channel = mainChannel();
  if (!channel) return 0;
  float volume = 0;
  ERRCHECK_HERE(channel->getVolume(&volume));
  return static_cast<int>(volume * 10000.0f);
}

int CPlayer::SetVolumeMonitor(int value) {
  CMonitor *pre = prelistenOutput();
  if (!pre) return -8;
  float volume = value > 10000 ? 1.0f : value < 0 ? 0.0f : static_cast<float>(value) / 10000.0f;
  return pre->SetVolume(volume);
}

int CPlayer::GetVolumeMonitor() {
  CMonitor *pre = prelistenOutput();
  FMOD::Channel *channel = pre ? pre->GetChannelObject() : nullptr;
  if (!channel) return 0;
  float volume = 0;
  ERRCHECK_HERE(channel->getVolume(&volume));
  return static_cast<int>(volume * 10000.0f);
}

int CPlayer::SetMute(bool mute) {
  CMonitor *main = mainOutput();
  if (!main) return -8;
  return main->SetMute(mute);
}

int CPlayer::SetMuteMonitor(bool mute) {
  CMonitor *pre = prelistenOutput();
  if (!pre) return -8;
  return pre->SetMute(mute);
}

int CPlayer::setAGCAttackDelay(uint32_t attackMs, uint32_t delayMs) {
  // The times are handed over with the base frequency held at this moment; a later change of it is
  // not passed on from here.
  m_AutoGain.setAttackDelay(attackMs, delayMs, m_pConfig->m_dBaseFrequency);
  return 1;
}

int CPlayer::enableAGC(bool on) {
  m_AutoGain.enable(on);
  return 1;
}

int CPlayer::setAGCOutputLevel(float decibels) {
  m_AutoGain.setOutputLevel(decibels);
  return 1;
}

// Mixer thread of the deck's card: the "PlayerGain" unit at the end of the
// chain. With the normaliser on, the normaliser levels the deck and the
// gain is ignored. The automatic gain, when enabled, acts here as well.
FMOD_RESULT CPlayer::GainFactor(FMOD_DSP_STATE *state, float *in, float *out, unsigned int length, int inchannels,
                                int) {
  if (!state || length == 0 || inchannels == 0) return FMOD_ERR_MEMORY;
  void *user = nullptr;
  // The unit's user data is the deck, which is how this callback finds its object.
  if (state->instance) reinterpret_cast<FMOD::DSP *>(state->instance)->getUserData(&user);
  CPlayer *self = static_cast<CPlayer *>(user);
  // Faults that would repeat every block: reported once.
  if (!self) {
    // The flag is a function-level static, so the message is reported once for all decks together.
    static std::atomic<bool> reported{false};
    audioLogOnce(reported, "NO fGain!\n");
    return FMOD_OK;
  }
  if (!in || !out) {
    static std::atomic<bool> reported{false};
    audioLogOnce(reported, "gain buffer is not valid! Aborting!\n");
    return FMOD_OK;
  }
  float factor = 1.0f;
  if (CConfig *cfg = self->m_pConfig) {
    // Relaxed order is enough: each value stands alone and no other data depends on seeing it.
    factor = std::atomic_ref<float>(cfg->m_fGainFactor).load(std::memory_order_relaxed);
    if (std::atomic_ref<bool>(cfg->m_bNormalizer).load(std::memory_order_relaxed)) factor = 1.0f;
  }
  const unsigned int samples = length * static_cast<unsigned int>(inchannels);
  const unsigned int ch = static_cast<unsigned int>(inchannels);
  // A gain change glides in rather than stepping.
  self->m_gainRamp.apply(in, out, length, ch, factor);
  // Play, pause and stop ramp the deck in and out over a few milliseconds
  // rather than cutting it at full level.
  const bool open = self->m_bOutputOpen.load(std::memory_order_acquire);
  // The fade position carries over between blocks, so reopening halfway through a fade-out climbs
  // from the current level instead of jumping.
  float ramp = self->m_fRampGain;
  // Exact comparison works because min and max below pin the finished ramp to exactly 1.0 or 0.0.
  // A settled open deck passes through; a settled closed one is overwritten with silence.
  if (ramp == (open ? 1.0f : 0.0f)) {
    if (!open) std::fill(out, out + samples, 0.0f);
  } else {
    // Used when the main output has no tap to tell the real rate.
    int rate = 44100;
    if (MONITOR_TAP *tap = self->mainOutput() ? self->mainOutput()->GetTap() : nullptr) rate = tap->sampleRate.load();
    // The gain moved per frame: a fade of 200 frames would step 0.005, so a 64-frame block would
    // move it by 0.32 and the next block would go on from there.
    const float step = 1.0f / static_cast<float>(deck::transportFadeFrames(rate));
    for (unsigned int f = 0; f < length; ++f) {
      // Stepped once per frame, not per sample, so all channels of a frame get the same gain and
      // the balance holds.
      ramp = open ? std::min(1.0f, ramp + step) : std::max(0.0f, ramp - step);
      for (unsigned int c = 0; c < ch; ++c) out[f * ch + c] *= ramp;
    }
    self->m_fRampGain = ramp;
  }
  // Raised only once the fade-out has reached zero, not when the deck is merely told to close.
  // Nothing here lowers it again.
  if (!open && self->m_fRampGain == 0.0f) self->m_bOutputSilent.store(true, std::memory_order_release);
  // Runs after the fade, so the automatic gain works on the already faded signal, and on zeros
  // while the deck is closed.
  self->m_AutoGain.Apply(out, samples, static_cast<unsigned int>(inchannels));
  return FMOD_OK;
}
