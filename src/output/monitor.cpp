#include "output/monitor.hpp"

#include <cstring>
#include <new>

#include "deck/config.hpp"
#include "deck/player.hpp"
#include "engine/audio_log.hpp"
#include "engine/engine_state.hpp"
#include "engine/errcheck.hpp"
#include "soundlib_dsp.h"
#include "vt_ts.h"

CMonitor::CMonitor(CPlayer *player, CConfig *config, CMonitor *partner)
    : m_pConfig(config), m_pPlayer(player), m_lock("MonitorStream") {
  if (partner) {
    m_pTap = partner->m_pTap;
  } else {
    m_pTap = new MONITOR_TAP;
  }
}

int CMonitor::PrepareRing() {
  if (!m_pTap) return -13;
  if (!m_pTap->ring) m_pTap->ring = new (std::nothrow) deck::CLABuffer<float>;
  return m_pTap->ring ? 1 : -13;
}

CMonitor::~CMonitor() {
  if (m_nRole == kRoleMain) ClearMonitoring();
}

int CMonitor::Init(int card, int role) {
  Stop();
  if (card >= g_soundcardcount) return -5;
  m_nCard = card;
  m_nRole = role;

  FMOD_SOUND_FORMAT format = FMOD_SOUND_FORMAT_PCM16;
  int channels = 2;
  float frequency = 44100.0f;
  {
    CRITSECT_SCOPE(stream, m_pPlayer->OrigStreamLock());
    if (FMOD::Sound *song = m_pConfig->m_pSound) {
      ERRCHECK_HERE(song->getFormat(nullptr, &format, &channels, nullptr));
      ERRCHECK_HERE(song->getDefaults(&frequency, nullptr, nullptr, nullptr));
    }
    CRITSECT_LEAVE(stream);
  }

  {
    CRITSECT_SCOPE(monitor, m_lock);
    if (card < 0) card = 0;
    if (card >= kMaxLogicalCards) card = kMaxLogicalCards - 1;
    m_nCard = card;
    FMOD::System *system = g_Systems[card];
    if (system && role != kRoleMain) {
      FMOD_DSP_DESCRIPTION description;
      std::memset(&description, 0, sizeof description);
      std::strcpy(description.name, "MonitorPlayer");
      description.version = 1;
      description.channels = channels;
      description.read = DSPReadCallback;
      description.userdata = m_pTap;
      FMOD_RESULT r = system->createDSP(&description, &m_pUnit);
      ERRCHECK_HERE(r);
      if (r == FMOD_OK && m_pUnit) {
        float unitFrequency = 0, volume = 0, pan = 0;
        int priority = 0;
        ERRCHECK_HERE(m_pUnit->getDefaults(&unitFrequency, &volume, &pan, &priority));
        ERRCHECK_HERE(m_pUnit->setDefaults(static_cast<float>(m_pTap->sampleRate.load()), volume, pan, priority));
        // Started paused: its first block plays through the speaker matrix
        // set below, not the library's default one.
        ERRCHECK_HERE(system->playDSP(FMOD_CHANNEL_REUSE, m_pUnit, true, &m_pChannel));
      }
    } else if (system) {
      int rate = 0;
      ERRCHECK_HERE(system->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr));
      if (rate > 0) m_pTap->sampleRate = rate;
      if (m_pConfig->m_bScratchMode) {
        m_pMonitorSound = m_pConfig->m_pSound;
        m_bOwnsMonitorSound = false;
      } else {
        FMOD_CREATESOUNDEXINFO exinfo;
        std::memset(&exinfo, 0, sizeof exinfo);
        exinfo.cbsize = sizeof exinfo;
        exinfo.length = 0xFFFFFFFFu;
        exinfo.numchannels = channels;
        exinfo.defaultfrequency = static_cast<int>(frequency);
        exinfo.format = format;
        exinfo.pcmreadcallback = playstream;
        exinfo.pcmsetposcallback = setposition;
        exinfo.userdata = this;
        FMOD_RESULT r = system->createSound(nullptr, FMOD_OPENUSER | FMOD_CREATESTREAM | FMOD_SOFTWARE | FMOD_LOOP_NORMAL,
                                            &exinfo, &m_pMonitorSound);
        ERRCHECK_HERE(r);
        if (r != FMOD_OK) m_pMonitorSound = nullptr;
        m_bOwnsMonitorSound = m_pMonitorSound != nullptr;
      }
      if (m_pMonitorSound) ERRCHECK_HERE(system->playSound(FMOD_CHANNEL_REUSE, m_pMonitorSound, true, &m_pChannel));
    }
    CRITSECT_LEAVE(monitor);
  }

  if (m_pChannel) ERRCHECK_HERE(m_pChannel->setSpeakerMix(0, 0, 0, 0, 0, 0, 0, 0));
  SetVolume(m_fVolume);
  SetMute(m_bMute);
  if (m_pChannel) {
    SetPan(0.0f);
    ERRCHECK_HERE(m_pChannel->setLoopCount(-1));
    // The pre-listen output plays its ring from now on (silence until the
    // deck plays); the main output stays paused until the deck plays.
    if (m_nRole != kRoleMain) ERRCHECK_HERE(m_pChannel->setPaused(false));
  }
  return 1;
}

int CMonitor::ActivateMonitoring() {
  if (m_nRole != kRoleMain) return 1;
  if (m_pUnit) DeActivateMonitoring();
  FMOD::System *system = g_Systems[m_nCard];
  if (!system) return 1;
  FMOD_DSP_DESCRIPTION description;
  std::memset(&description, 0, sizeof description);
  std::strcpy(description.name, "Monitor DSPRecordCallback");
  description.version = 1;
  description.channels = 0;
  description.read = DSPRecordCallback;
  description.userdata = m_pTap;
  FMOD_RESULT r = system->createDSP(&description, &m_pUnit);
  ERRCHECK_HERE(r);
  if (r != FMOD_OK || !m_pUnit) {
    m_pUnit = nullptr;
    return 1;
  }
  if (m_pChannel) ERRCHECK_HERE(m_pChannel->addDSP(m_pUnit, nullptr));
  ERRCHECK_HERE(m_pUnit->setBypass(false));
  return 1;
}

// Takes a unit out of the network and frees it: the object keeps no handle
// to it afterwards, so nothing else would.
void CMonitor::releaseUnit(FMOD::DSP *&unit) {
  if (!unit) return;
  ERRCHECK_HERE(unit->disconnectAll(true, true));
  ERRCHECK_HERE(unit->remove());
  ERRCHECK_HERE(unit->release());
  unit = nullptr;
}

int CMonitor::DeActivateMonitoring() {
  if (m_nRole != kRoleMain) return 1;
  if (m_pUnit) {
    ERRCHECK_HERE(m_pUnit->setBypass(true));
    releaseUnit(m_pUnit);
  }
  return 1;
}

int CMonitor::ClearMonitoring() {
  if (m_nRole != kRoleMain || !m_pTap) return 1;
  CRITSECT_SCOPE(tap, m_pTap->lock);
  if (m_pTap->ring) m_pTap->ring->ResetBuffer(0);
  CRITSECT_RETURN(tap, 1);
}

int CMonitor::Play(bool play) {
  if (!m_pChannel) return 0;
  return m_pChannel->setPaused(!play);
}

int CMonitor::Stop() {
  if (m_pChannel) {
    ERRCHECK_HERE(m_pChannel->stop());
    m_pChannel = nullptr;
  }
  releaseUnit(m_pUnit);
  CRITSECT_SCOPE(monitor, m_lock);
  if (m_pMonitorSound && m_bOwnsMonitorSound) ERRCHECK_HERE(m_pMonitorSound->release());
  m_pMonitorSound = nullptr;
  m_bOwnsMonitorSound = false;
  CRITSECT_RETURN(monitor, 0);
}

int CMonitor::SetVolume(float volume) {
  m_fVolume = volume;
  if (!m_pChannel) return 1;
  FMOD_RESULT r = m_pChannel->setVolume(volume);
  ERRCHECK_HERE(r);
  return r == FMOD_OK ? 1 : -5;
}

int CMonitor::SetMute(bool mute) {
  if (m_pChannel) {
    FMOD_RESULT r = m_pChannel->setMute(mute);
    ERRCHECK_HERE(r);
    if (r != FMOD_OK) return -8;
  }
  m_bMute = mute;
  return 1;
}

int CMonitor::SetPan(float pan) {
  if (!m_pChannel) return 1;
  float right = pan < 0 ? 1.0f + pan : 1.0f;
  float left = pan < 0 ? 1.0f : 1.0f - pan;
  if (right < 0.05f) right = 0.0f;
  if (left < 0.05f) left = 0.0f;
  // Both outputs play the song's channel count (the pre-listen output's
  // player unit has no sound to ask).
  SetupSpeakerMixes(g_outputstate[m_nCard], m_pChannel, right, left, m_pConfig->m_nChannels);
  return 1;
}

int CMonitor::getLevels(float *left, float *right, unsigned int count, int *channels) {
  CRITSECT_SCOPE(monitor, m_lock);
  if (!m_pMonitorSound || !m_pChannel) CRITSECT_RETURN(monitor, -8);
  int soundChannels = 0;
  ERRCHECK_HERE(m_pMonitorSound->getFormat(nullptr, nullptr, &soundChannels, nullptr));
  if (channels) *channels = soundChannels;
  if (soundChannels == 2) {
    ERRCHECK_HERE(m_pChannel->getSpectrum(left, static_cast<int>(count), 0, FMOD_DSP_FFT_WINDOW_RECT));
    ERRCHECK_HERE(m_pChannel->getSpectrum(right, static_cast<int>(count), 1, FMOD_DSP_FFT_WINDOW_RECT));
  } else {
    // A mono song meters its one channel's spectrum on both sides, as the
    // same audio in stereo would.
    ERRCHECK_HERE(m_pChannel->getSpectrum(left, static_cast<int>(count), 0, FMOD_DSP_FFT_WINDOW_RECT));
    std::memcpy(right, left, sizeof(float) * count);
  }
  CRITSECT_RETURN(monitor, 1);
}

// ---------------------------------------------------------------- callbacks

// Stream thread of the main card: the deck's stretched audio.
FMOD_RESULT CMonitor::playstream(FMOD_SOUND *sound, void *data, unsigned int datalen) {
  void *user = nullptr;
  reinterpret_cast<FMOD::Sound *>(sound)->getUserData(&user);
  CMonitor *self = static_cast<CMonitor *>(user);
  if (self && self->m_nRole == kRoleMain)
    CPlayer::TimeStretchedStreamReader(data, datalen, nullptr, self->m_pPlayer, reinterpret_cast<FMOD::Sound *>(sound));
  return FMOD_OK;
}

// Stream thread of the main card: the output's stream was repositioned, so
// the song follows it and the position estimate re-synchronises.
FMOD_RESULT CMonitor::setposition(FMOD_SOUND *sound, int, unsigned int position, FMOD_TIMEUNIT) {
  void *user = nullptr;
  reinterpret_cast<FMOD::Sound *>(sound)->getUserData(&user);
  CMonitor *self = static_cast<CMonitor *>(user);
  if (!self || self->m_nRole != kRoleMain) return FMOD_OK;
  audioLogMsg("CMonitor::setposition %d\n", static_cast<int>(position));
  CConfig *cfg = self->m_pConfig;
  // Always a re-synchronisation from the channel, never a literal 0: this
  // runs late on the stream thread, and a stale seek to the start served
  // after the control thread's jump would pin the estimate to 0 while the
  // channel already plays at the new place.
  std::atomic_ref<int32_t>(cfg->m_nPosition).store(-1);
  // The song and the time stretcher follow here, on the thread that reads,
  // right after the seek: a clear sent by the control thread could be
  // consumed by a read that slips in before the seek, and the old place's
  // audio would play after it.
  if (self->m_pPlayer && cfg->m_pSound) self->m_pPlayer->ChannelSeeked(position);
  return FMOD_OK;
}

// Mixer thread of the main card: copies every block that leaves the deck's
// chain into the ring, and passes it on unchanged.
FMOD_RESULT CMonitor::DSPRecordCallback(FMOD_DSP_STATE *state, float *in, float *out, unsigned int length,
                                        int inchannels, int outchannels) {
  void *user = nullptr;
  if (state && state->instance) reinterpret_cast<FMOD::DSP *>(state->instance)->getUserData(&user);
  MONITOR_TAP *tap = static_cast<MONITOR_TAP *>(user);
  if (tap && tap->ring) {
    // Where the main card plays this block: the pre-listen plays it a
    // constant time later, pauses included.
    unsigned long long cardFrame = 0;
    soundlib_dsp::blockFrame(state, &cardFrame);
    tap->feed.write(*tap->ring, in, length, inchannels, cardFrame);  // a block that does not fit is dropped
    std::memcpy(out, in, sizeof(float) * length * static_cast<unsigned>(outchannels));
  }
  return FMOD_OK;
}

// Mixer thread of the pre-listen card: plays from the ring what the main
// card played a constant time ago, silence where it played none.
FMOD_RESULT CMonitor::DSPReadCallback(FMOD_DSP_STATE *state, float *, float *out, unsigned int length, int,
                                      int outchannels) {
  void *user = nullptr;
  if (state && state->instance) reinterpret_cast<FMOD::DSP *>(state->instance)->getUserData(&user);
  MONITOR_TAP *tap = static_cast<MONITOR_TAP *>(user);
  if (tap && tap->ring) {
    const double rate = tap->feed.read(*tap->ring, out, length, outchannels);
    // Follows the main card's clock: the player takes the ring a little
    // faster or slower than the main card's nominal rate.
    soundlib_dsp::setSourceFrequency(state, static_cast<float>(tap->sampleRate.load(std::memory_order_relaxed) * rate));
  }
  return FMOD_OK;
}
