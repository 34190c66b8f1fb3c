// Deck construction, loading and unloading.
#include "deck/player.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "deck/tempo/bpm_counter.hpp"
#include "deck/tempo/bpm_detect.hpp"
#include "engine/cd_address.hpp"
#include "engine/debug_log.hpp"
#include "engine/engine_state.hpp"
#include "engine/errcheck.hpp"
#include "engine/path_strings.hpp"
#include "engine/vt_core.hpp"
#include "master/master_effects.hpp"
#include "output/monitor.hpp"
#include "deck/keylock_engine.hpp"
#include "vt_ts.h"

// Sound-library results of the deck are reported under the deck's own name.
#define PLAYER_ERRCHECK(op, result) ERRCHECK(op, "../../src/Player", __LINE__, (result))

namespace {

constexpr FMOD_MODE kSongMode = FMOD_LOOP_NORMAL | FMOD_2D | FMOD_SOFTWARE | FMOD_ACCURATETIME | FMOD_MPEGSEARCH;
constexpr FMOD_MODE kCdDriveMode = FMOD_OPENONLY | FMOD_LOOP_NORMAL;
constexpr unsigned int kCdStreamBuffer = 65536;

}  // namespace

CPlayer::CPlayer() : m_pConfig(new CConfig), m_csPosition("position"), m_csOrigStream("origstream") {
  m_pConfig->m_pMainMonitor = new CMonitor(this, m_pConfig, nullptr);
  m_pConfig->m_pPrelistenMonitor = new CMonitor(this, m_pConfig, m_pConfig->m_pMainMonitor);
}

// A deck that only ever received settings holds its state record alone; the
// time stretcher and the pre-listen ring come with the first song.
int CPlayer::buildForFirstSong() {
  CConfig &cfg = *m_pConfig;
  if (!cfg.m_hTimeStretch &&
      vt_ts_create(StaticStreamReader, this, reinterpret_cast<vt_ts_handle *>(&cfg.m_hTimeStretch)) != 1)
    return -13;
  return cfg.m_pMainMonitor ? cfg.m_pMainMonitor->PrepareRing() : -5;
}

CPlayer::~CPlayer() {
  Unload();
  MONITOR_TAP *tap = nullptr;
  if (m_pConfig->m_pMainMonitor && m_pConfig->m_pPrelistenMonitor) {
    tap = m_pConfig->m_pMainMonitor->GetTap();
    delete m_pConfig->m_pMainMonitor;
    delete m_pConfig->m_pPrelistenMonitor;
    m_pConfig->m_pMainMonitor = m_pConfig->m_pPrelistenMonitor = nullptr;
  }
  // Neither output frees the tap they shared; the deck does, once both are gone.
  if (tap) {
    delete tap->ring;
    delete tap;
  }
  if (m_pConfig->m_hTimeStretch) {
    vt_ts_release(static_cast<vt_ts_handle>(m_pConfig->m_hTimeStretch));
    m_pConfig->m_hTimeStretch = nullptr;
  }
  delete m_pConfig->m_pBPMDetect;
  delete m_pConfig;
}

int CPlayer::SetScratchMode(bool on) {
  m_pConfig->m_bScratchMode = on;
  return 1;
}

namespace {

bool namesPlainFile(const char *file, bool unicode) {
  char narrow[257] = {};
  vt_convUnicodeToChar(narrow, sizeof narrow, file, unicode);
  return !parseCdTrackAddress(narrow).isCdTrack() && !vt_strstr(file, "record://", 9, unicode);
}

}  // namespace

FMOD::Sound *CPlayer::DecodeScratchSong(const char *file, bool unicode) {
  if (!file || !g_SilentSystem || !namesPlainFile(file, unicode)) return nullptr;
  FMOD::Sound *sound = nullptr;
  if (g_SilentSystem->createSound(file, kSongMode | (unicode ? FMOD_UNICODE : 0), nullptr, &sound) != FMOD_OK) {
    if (sound) sound->release();
    return nullptr;
  }
  return sound;
}

int CPlayer::LoadFile(const char *file, bool unicode, FMOD::Sound *&decoded) {
  CConfig &cfg = *m_pConfig;
  std::memset(cfg.m_szFileName, 0, sizeof cfg.m_szFileName);
  vt_strncpy(cfg.m_szFileName, sizeof cfg.m_szFileName, file, unicode);
  // The copy leaves a path that fills the field unterminated.
  cfg.m_szFileName[sizeof cfg.m_szFileName - 1] = '\0';
  // A refused track leaves the deck empty, the drive closed again.
  auto dropCdSound = [&cfg](int result) {
    if (cfg.m_pCDSound) PLAYER_ERRCHECK("release", cfg.m_pCDSound->release());
    cfg.m_pCDSound = nullptr;
    return result;
  };

  char narrow[257] = {};
  vt_convUnicodeToChar(narrow, sizeof narrow, file, unicode);
  const CdTrackAddress cd = parseCdTrackAddress(narrow);
  if (cd.isCdTrack()) {
    PLAYER_ERRCHECK("setStreamBufferSize", g_SilentSystem->setStreamBufferSize(kCdStreamBuffer, FMOD_TIMEUNIT_RAWBYTES));
    if (cd.form == CdTrackAddress::Form::kAddress)
      debugMsg("LoadFile: cddevice: %s discid: %s tracknr: %s\n", cd.device.c_str(), cd.discId.c_str(),
               cd.trackText.c_str());
    FMOD_RESULT r = g_SilentSystem->createStream(cd.device.c_str(), kCdDriveMode, nullptr, &cfg.m_pCDSound);
    PLAYER_ERRCHECK("createStream", r);
    if (r != FMOD_OK) cfg.m_pCDSound = nullptr;
    int subsounds = 0;
    if (cfg.m_pCDSound) PLAYER_ERRCHECK("getNumSubSounds", cfg.m_pCDSound->getNumSubSounds(&subsounds));
    if (cd.form == CdTrackAddress::Form::kAddress && !cd.hasNumber) return dropCdSound(-5);
    if (!cfg.m_pCDSound) return -5;  // no disc, or no such drive
    // Both names count tracks from 1: 0, and any past the last, are beyond the disc.
    const int index = cd.subSoundIndex();
    if (index < 0 || index >= subsounds) return dropCdSound(-3);
    CRITSECT_SCOPE(stream, m_csOrigStream);
    PLAYER_ERRCHECK("getSubSound", cfg.m_pCDSound->getSubSound(index, &cfg.m_pSound));
    CRITSECT_RETURN(stream, 1);
  }

  if (vt_strstr(file, "record://", 9, unicode)) return 1;

  CRITSECT_SCOPE(stream, m_csOrigStream);
  if (decoded && cfg.m_bScratchMode) {
    cfg.m_pSound = decoded;
    decoded = nullptr;
    CRITSECT_RETURN(stream, 1);
  }
  FMOD_MODE mode = kSongMode;
  if (!cfg.m_bScratchMode) mode |= FMOD_CREATESTREAM;
  if (unicode) mode |= FMOD_UNICODE;
  FMOD_RESULT r = g_SilentSystem->createSound(file, mode, nullptr, &cfg.m_pSound);
  PLAYER_ERRCHECK("createSound", r);
  if (r != FMOD_OK) {
    cfg.m_pSound = nullptr;
    CRITSECT_RETURN(stream, -16);
  }
  CRITSECT_RETURN(stream, 1);
}

int CPlayer::Load(const char *file, int card, int monitorCard, bool unicode, FMOD::Sound *decoded) {
  // Whatever path the load takes, a decoded song it did not keep goes.
  struct DropUnused {
    FMOD::Sound *&sound;
    ~DropUnused() {
      if (sound) PLAYER_ERRCHECK("release", sound->release());
    }
  } dropUnused{decoded};
  Unload();
  CConfig &cfg = *m_pConfig;
  if (const int built = buildForFirstSong(); built != 1) return built;
  {
    CRITSECT_SCOPE(load, CVTCore::g_LoadLock);
    int available = t_core.IsFileAvailable(file, unicode);
    if (available != 1) CRITSECT_RETURN(load, available);
    // A negative card plays on card 0 (the output's own rule), so the deck
    // counts, chains and reports it as card 0. A card that does not exist
    // gives no output at all: the load fails and the deck stays empty.
    if (card < 0) card = 0;
    if (card >= g_soundcardcount || card >= kMaxLogicalCards || !g_Systems[card]) CRITSECT_RETURN(load, -5);
    cfg.m_nCard = card;
    cfg.m_nMonitorCard = monitorCard;
    cfg.m_pPlayer = this;
    cfg.m_bPlaying = false;

    // Counted before the file is known to open; a failed load gives the
    // count back below, so that an idle card's master effects can rest.
    bool counted = card >= 0 && card < kMaxLogicalCards;
    if (counted) g_SystemsUseCount[card]++;
    RefreshMasterEffects();
    auto giveBack = [&] {
      if (counted && g_SystemsUseCount[card] > 0) g_SystemsUseCount[card]--;
    };

    int result = LoadFile(file, unicode, decoded);
    if (result != 1) {
      giveBack();
      CRITSECT_RETURN(load, result);
    }
    if (!cfg.m_pSound) {
      giveBack();
      CRITSECT_RETURN(load, -5);
    }

    float frequency = 44100.0f;
    {
      CRITSECT_SCOPE(stream, m_csOrigStream);
      FMOD_SOUND_FORMAT format = FMOD_SOUND_FORMAT_PCM16;
      int channels = 2;
      PLAYER_ERRCHECK("getFormat", cfg.m_pSound->getFormat(nullptr, &format, &channels, nullptr));
      cfg.m_nChannels = channels;
      cfg.m_nBytesPerSample = format == FMOD_SOUND_FORMAT_PCM16 ? 2 : 1;
      PLAYER_ERRCHECK("getDefaults", cfg.m_pSound->getDefaults(&frequency, nullptr, nullptr, nullptr));
      if (frequency <= 0) frequency = 44100.0f;
      PLAYER_ERRCHECK("setUserData", cfg.m_pSound->setUserData(&cfg));
      // The song reader is ready before the main output's stream first asks.
      unsigned int frames = 0;
      PLAYER_ERRCHECK("getLength", cfg.m_pSound->getLength(&frames, FMOD_TIMEUNIT_PCM));
      m_song.prepare(cfg.m_pSound, channels, cfg.m_nBytesPerSample, static_cast<int>(frequency), frames);
      m_bSeekPending = false;
      m_pullStartLogged = false;
      m_songEndLogged = false;
      m_bOutputOpen.store(false);
      m_bOutputSilent.store(true);
      m_fRampGain = 0.0f;
      CRITSECT_LEAVE(stream);
    }

    // The live tempo is taken from the song's own audio at the song's rate,
    // before tempo and speed: the song reader feeds the detector and GetBPM
    // scales by both, so a change of either shows at once. A deck in scratch
    // mode has no song reader in its path: its tempo unit feeds the detector
    // what the card mixes, at the card's rate. Made before the outputs
    // start, whose threads feed it.
    {
      int detectorRate = static_cast<int>(frequency);
      int mixerRate = 0;
      if (cfg.m_bScratchMode &&
          g_Systems[card]->getSoftwareFormat(&mixerRate, nullptr, nullptr, nullptr, nullptr, nullptr) == FMOD_OK &&
          mixerRate > 0)
        detectorRate = mixerRate;
      cfg.m_pBPMDetect = new BPMDetect(cfg.m_nChannels, detectorRate);
      cfg.m_pBPMDetect->setFedByUnit(cfg.m_bScratchMode);
    }
    cfg.m_pMainMonitor->Init(card, CMonitor::kRoleMain);
    cfg.m_pPrelistenMonitor->Init(monitorCard, CMonitor::kRolePrelisten);

    FMOD::System *system = g_Systems[card];
    FMOD::Channel *channel = mainChannel();
    if (!channel) {
      // The main output could not start its stream: nothing would play.
      debugMsg("CPlayer::Load(): the main output has no channel on card %d\n", card);
      giveBack();
      cfg.m_pMainMonitor->Stop();
      cfg.m_pPrelistenMonitor->Stop();
      {
        CRITSECT_SCOPE(stream, m_csOrigStream);
        if (!cfg.m_pCDSound) cfg.m_pSound->release();
        cfg.m_pSound = nullptr;
        CRITSECT_LEAVE(stream);
      }
      if (cfg.m_pCDSound) cfg.m_pCDSound->release();
      cfg.m_pCDSound = nullptr;
      m_song.forget();
      delete cfg.m_pBPMDetect;
      cfg.m_pBPMDetect = nullptr;
      CRITSECT_RETURN(load, -5);
    }
    buildEffectChain(system, channel);

    {
      CRITSECT_SCOPE(stream, m_csOrigStream);
      unsigned int length = 0;
      PLAYER_ERRCHECK("getLength", cfg.m_pSound->getLength(&length, FMOD_TIMEUNIT_MS));
      cfg.m_nLengthMs = length;
      CRITSECT_LEAVE(stream);
    }
    {
      CRITSECT_SCOPE(stream, m_csOrigStream);
      PLAYER_ERRCHECK("getDefaults", cfg.m_pSound->getDefaults(&frequency, nullptr, nullptr, nullptr));
      if (frequency <= 0) frequency = 44100.0f;
      CRITSECT_LEAVE(stream);
    }
    cfg.m_dBaseFrequency = cfg.m_dFrequency = frequency;
    cfg.m_nSongLoopStart = cfg.m_nLoopStart = 0;
    cfg.m_nSongLoopEnd = cfg.m_nLoopEnd = static_cast<int32_t>(cfg.m_nLengthMs);
    // The speed fader carries over like tempo and key: a pitch fader at +8 %
    // plays the next song at +8 %.
    SetFrequencyPitch(cfg.m_dFrequencyPitch);

    cfg.m_pMainMonitor->ActivateMonitoring();
    SetPan(cfg.m_nPan);
    CRITSECT_LEAVE(load);
  }
  SetPosition(0, true);
  return 1;
}

void CPlayer::prepareTimeStretcher(float frequency) {
  CConfig &cfg = *m_pConfig;
  auto handle = static_cast<vt_ts_handle>(cfg.m_hTimeStretch);
  if (!handle) return;
  // Before the reset, which is what brings a different engine in.
  vt_ts_setparam(handle, VT_TS_PARAM_ENGINE,
                 static_cast<float>(deck::effectiveKeyLockEngine(cfg.m_nKeyLockEngine)));
  vt_ts_reset(handle);
  vt_ts_setparam(handle, VT_TS_PARAM_TEMPO, 1.0f);
  vt_ts_setparam(handle, VT_TS_PARAM_RESERVED, 1.0f);
  vt_ts_setparam(handle, VT_TS_PARAM_KEY, 1.0f);
  vt_ts_setparam(handle, VT_TS_PARAM_SAMPLE_RATE, frequency);
  vt_ts_setparam(handle, VT_TS_PARAM_CHANNELS, static_cast<float>(cfg.m_nChannels));
  SetTimeStretcher(cfg.m_nTimeStretch);
  SetPitch(cfg.m_fPitch);
}

// The deck's effect chain, in processing order; every stored setting is
// re-applied so that it survives the change of song.
void CPlayer::buildEffectChain(FMOD::System *system, FMOD::Channel *channel) {
  CConfig &cfg = *m_pConfig;
  auto addUnit = [&](FMOD::DSP *unit) {
    if (!unit) return;
    PLAYER_ERRCHECK("addDSP", channel->addDSP(unit, nullptr));
    PLAYER_ERRCHECK("setActive", unit->setActive(true));
  };
  auto createBuiltIn = [&](FMOD_DSP_TYPE type) -> FMOD::DSP * {
    FMOD::DSP *unit = nullptr;
    FMOD_RESULT r = system->createDSPByType(type, &unit);
    PLAYER_ERRCHECK("createDSPByType", r);
    return r == FMOD_OK ? unit : nullptr;
  };

  FMOD_DSP_DESCRIPTION description;
  std::memset(&description, 0, sizeof description);
  std::strcpy(description.name, "BPMCounter");
  description.version = 1;
  description.read = BPMCounter;
  description.userdata = cfg.m_pBPMDetect;
  FMOD_RESULT r = system->createDSP(&description, &cfg.m_pBPMCounterDSP);
  PLAYER_ERRCHECK("createDSP", r);
  if (r != FMOD_OK) cfg.m_pBPMCounterDSP = nullptr;
  addUnit(cfg.m_pBPMCounterDSP);

  float frequency = static_cast<float>(cfg.m_dBaseFrequency);
  cfg.m_pSound->getDefaults(&frequency, nullptr, nullptr, nullptr);
  prepareTimeStretcher(frequency > 0 ? frequency : 44100.0f);

  cfg.m_pEqHighDSP = createBuiltIn(FMOD_DSP_TYPE_PARAMEQ);
  addUnit(cfg.m_pEqHighDSP);
  SetEqHigh(cfg.m_nEqHigh);
  cfg.m_pEqMidDSP = createBuiltIn(FMOD_DSP_TYPE_PARAMEQ);
  addUnit(cfg.m_pEqMidDSP);
  SetEqMid(cfg.m_nEqMid);
  cfg.m_pEqLowDSP = createBuiltIn(FMOD_DSP_TYPE_PARAMEQ);
  addUnit(cfg.m_pEqLowDSP);
  SetEqLow(cfg.m_nEqLow);

  auto addBypassed = [&](FMOD::DSP *unit) {
    addUnit(unit);
    if (unit) PLAYER_ERRCHECK("setBypass", unit->setBypass(true));
  };
  cfg.m_pFlangeDSP = createBuiltIn(FMOD_DSP_TYPE_FLANGE);
  addBypassed(cfg.m_pFlangeDSP);
  SetFlanger(cfg.m_bFlanger, cfg.m_dFlangeDryMix, cfg.m_dFlangeWetMix, cfg.m_dFlangeDepth, cfg.m_dFlangeRate);
  cfg.m_pLowPassDSP = createBuiltIn(FMOD_DSP_TYPE_LOWPASS);
  addBypassed(cfg.m_pLowPassDSP);
  SetResonance(cfg.m_nResonance);
  SetCutOff(cfg.m_nCutOff);
  EnableLowPass(cfg.m_bLowPass);
  cfg.m_pHighPassDSP = createBuiltIn(FMOD_DSP_TYPE_HIGHPASS);
  addBypassed(cfg.m_pHighPassDSP);
  SetHighPassResonance(cfg.m_nHighPassResonance);
  SetHighPassCutOff(cfg.m_nHighPassCutOff);
  EnableHighPass(cfg.m_bHighPass);
  cfg.m_pNormalizeDSP = createBuiltIn(FMOD_DSP_TYPE_NORMALIZE);
  addBypassed(cfg.m_pNormalizeDSP);
  SetNormalizer(cfg.m_fNormalizeFadeTime, cfg.m_fNormalizeThreshold, cfg.m_fNormalizeMaxAmp);
  EnableNormalizer(cfg.m_bNormalizer);

  std::memset(&description, 0, sizeof description);
  std::strcpy(description.name, "PlayerGain");
  description.version = 1;
  description.read = GainFactor;
  description.userdata = this;
  r = system->createDSP(&description, &cfg.m_pGainDSP);
  PLAYER_ERRCHECK("createDSP", r);
  if (r != FMOD_OK) cfg.m_pGainDSP = nullptr;
  addUnit(cfg.m_pGainDSP);
  SetGain(cfg.m_nGain);
}

void CPlayer::releaseUnit(FMOD::DSP *&unit, bool bypassFirst) {
  if (!unit) return;
  if (bypassFirst) {
    PLAYER_ERRCHECK("setBypass", unit->setBypass(true));
    PLAYER_ERRCHECK("disconnectAll", unit->disconnectAll(true, true));
    PLAYER_ERRCHECK("release", unit->release());
  } else {
    unit->disconnectAll(true, true);
    unit->release();
  }
  unit = nullptr;
}

int CPlayer::Unload() {
  if (!m_pConfig) return -5;
  CRITSECT_SCOPE(load, CVTCore::g_LoadLock);
  CConfig &cfg = *m_pConfig;
  if (!cfg.m_pMainMonitor || !cfg.m_pPrelistenMonitor) {
    debugMsg("CPlayer::Unload(): internal error received!\n");
    CRITSECT_RETURN(load, -5);
  }
  // A playing deck fades out rather than stopping at full level.
  if (cfg.m_bPlaying) pauseOutput();
  cfg.m_pPrelistenMonitor->Stop();
  cfg.m_pMainMonitor->DeActivateMonitoring();

  // The outputs stop before the units go, so no mixer runs a released unit.
  FMOD::DSP **withBypass[] = {&cfg.m_pFlangeDSP, &cfg.m_pLowPassDSP, &cfg.m_pHighPassDSP,
                              &cfg.m_pGainDSP,   &cfg.m_pBPMCounterDSP, &cfg.m_pNormalizeDSP};
  for (FMOD::DSP **unit : withBypass) releaseUnit(*unit, true);
  for (FMOD::DSP **unit : {&cfg.m_pEqHighDSP, &cfg.m_pEqMidDSP, &cfg.m_pEqLowDSP}) releaseUnit(*unit, false);

  cfg.m_pMainMonitor->Stop();
  cfg.m_pPrelistenMonitor->Stop();
  {
    CRITSECT_SCOPE(stream, m_csOrigStream);
    if (cfg.m_pSound) {
      if (cfg.m_nCard >= 0 && cfg.m_nCard < kMaxLogicalCards && g_SystemsUseCount[cfg.m_nCard] > 0)
        g_SystemsUseCount[cfg.m_nCard]--;
      // A CD track is a sub-sound of its drive's sound and goes with it.
      if (!cfg.m_pCDSound) PLAYER_ERRCHECK("release", cfg.m_pSound->release());
      cfg.m_pSound = nullptr;
    }
    CRITSECT_LEAVE(stream);
  }
  if (cfg.m_pCDSound) {
    PLAYER_ERRCHECK("release", cfg.m_pCDSound->release());
    cfg.m_pCDSound = nullptr;
  }
  m_song.forget();
  m_bSeekPending = false;
  delete cfg.m_pBPMDetect;
  cfg.m_pBPMDetect = nullptr;
  // An empty deck is stopped, has no length and neither loops nor frame
  // searches; the next song starts clean. Effect, tempo, key and speed
  // settings stay for it.
  cfg.m_bPlaying = false;
  cfg.m_nLengthMs = 0;
  cfg.m_bFrameSearching = false;
  cfg.m_nFrameSearchStart = 0;
  cfg.m_bLoop = false;
  cfg.m_nLoopStart = cfg.m_nLoopEnd = 0;
  cfg.m_nSongLoopStart = cfg.m_nSongLoopEnd = 0;
  cfg.m_nSavedLoopStart = cfg.m_nSavedLoopEnd = 0;
  std::atomic_ref<int32_t>(cfg.m_nPosition).store(0);
  cfg.m_nLastChannelPosition = 0;
  CRITSECT_RETURN(load, 1);
}

FMOD::Channel *CPlayer::mainChannel() const {
  CMonitor *main = mainOutput();
  return main ? main->GetChannelObject() : nullptr;
}
