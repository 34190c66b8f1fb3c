// Transport: play, pause and stop; tempo and key through the time stretcher;
// speed through the output channel's frequency; loops and song length.
#include <algorithm>
#include <cmath>

#include "deck/player.hpp"
#include "engine/errcheck.hpp"
#include "output/monitor.hpp"
#include "vt_ts.h"

int CPlayer::Play(bool play, bool keepPosition) {
  CConfig &cfg = *m_pConfig;
  CMonitor *main = mainOutput();
  if (!main || !prelistenOutput()) return -1;
  bool same = cfg.m_bPlaying == play;
  if (same && !cfg.m_bFrameSearching) return 1;

  if (play && cfg.m_bFrameSearching) {
    cfg.m_bFrameSearching = false;
    SetLoopPoints(cfg.m_nSavedLoopStart, cfg.m_nSavedLoopEnd);
    SetLoop(false, false);
    if (!keepPosition) SetPosition(cfg.m_nFrameSearchStart, true);
    if (!cfg.m_bPlaying) {
      main->Play(true);
      cfg.m_bPlaying = true;
    }
    return 1;
  }
  main->Play(false);
  updateChannelLoop(false);
  main->Play(play);
  cfg.m_bPlaying = play;
  return 1;
}

int CPlayer::Stop() {
  int result = Play(false, true);
  if (result != 1) return result;
  return SetPosition(0, true);
}

int CPlayer::SetTimeStretcher(int value) {
  CConfig &cfg = *m_pConfig;
  float ratio;
  if (value > 10000) return -4;
  if (value <= 50) {
    cfg.m_nTimeStretch = 51;
    ratio = 1.9898f;
  } else {
    cfg.m_nTimeStretch = value;
    ratio = 2.0f - static_cast<float>(value) / 5000.0f;
    if (ratio < 0.05f) ratio = 0.05f;
  }
  cfg.m_fTempo = ratio;
  if (cfg.m_hTimeStretch) vt_ts_setparam(static_cast<vt_ts_handle>(cfg.m_hTimeStretch), VT_TS_PARAM_TEMPO, ratio);
  return 1;
}

int CPlayer::SetPitch(float percent) {
  if (!(percent >= -100.0f && percent <= 100.0f)) return -4;  // NaN too
  CConfig &cfg = *m_pConfig;
  cfg.m_fPitch = percent;
  if (cfg.m_hTimeStretch)
    vt_ts_setparam(static_cast<vt_ts_handle>(cfg.m_hTimeStretch), VT_TS_PARAM_KEY, (percent + 100.0f) / 100.0f);
  return 1;
}

int CPlayer::ClearTimeStretcher() {
  if (m_pConfig->m_hTimeStretch)
    vt_ts_setparam(static_cast<vt_ts_handle>(m_pConfig->m_hTimeStretch), VT_TS_PARAM_CLEAR, 0.0f);
  return 1;
}

int CPlayer::SetFrequencyPitch(double value) {
  CConfig &cfg = *m_pConfig;
  if (std::isnan(value)) value = 5000.0;
  if (value < 0) value = 0;
  if (value > 10000) value = 10000;
  cfg.m_dFrequencyPitch = value;
  cfg.m_dFrequency = cfg.m_dBaseFrequency / 5000.0 * value;
  FMOD::Channel *channel = mainChannel();
  if (!channel) return -8;
  ERRCHECK_HERE(channel->setFrequency(static_cast<float>(cfg.m_dFrequency)));
  return 1;
}

int CPlayer::SetFrequencyPitchEx(double value) {
  if (value < 0) {
    SetIsReverse(true);
    value = -value;
  } else {
    SetIsReverse(false);
  }
  return SetFrequencyPitch(value * 50.0);
}

int CPlayer::updateChannelLoop(bool jump) {
  if (!m_pConfig) return -5;
  CConfig &cfg = *m_pConfig;
  FMOD::Channel *channel = mainChannel();
  if (channel) {
    if (cfg.m_nLoopStart >= cfg.m_nLoopEnd) {
      cfg.m_nLoopStart = 0;
      cfg.m_nLoopEnd = static_cast<int32_t>(cfg.m_nLengthMs);
    }
    ERRCHECK_HERE(channel->setLoopCount(cfg.m_bLoop ? -1 : 0));
    // Negative points (from Java) would wrap into huge unsigned positions.
    unsigned int start = static_cast<unsigned int>(std::max(cfg.m_nLoopStart, 0));
    unsigned int end = static_cast<unsigned int>(std::max(cfg.m_nLoopEnd - 1, cfg.m_nLoopStart > 0 ? cfg.m_nLoopStart : 0));
    ERRCHECK_HERE(channel->setLoopPoints(start, FMOD_TIMEUNIT_MS, end, FMOD_TIMEUNIT_MS));
    if (jump) ERRCHECK_HERE(channel->setPosition(start, FMOD_TIMEUNIT_MS));
  }
  return 1;
}

int CPlayer::SetLoopPoints(int start, int end) {
  if (!m_pConfig) return -5;
  m_pConfig->m_nLoopStart = start;
  m_pConfig->m_nLoopEnd = end;
  return updateChannelLoop(false);
}

int CPlayer::SetLoop(bool loop, bool jump) {
  if (!m_pConfig) return -5;
  m_pConfig->m_bLoop = loop;
  return updateChannelLoop(jump);
}

int CPlayer::SaveLoopState() {
  m_pConfig->m_nSavedLoopStart = m_pConfig->m_nSongLoopStart;
  m_pConfig->m_nSavedLoopEnd = m_pConfig->m_nSongLoopEnd;
  return 1;
}

int CPlayer::CalcSongLengthRaw(uint32_t *out) {
  if (!m_pConfig) return 0;
  if (!mainChannel()) return -8;
  if (out) *out = 0;
  CRITSECT_SCOPE(m_csOrigStream);
  if (!m_pConfig->m_pSound) return 0;
  unsigned int bytes = 0;
  FMOD_RESULT r = m_pConfig->m_pSound->getLength(&bytes, FMOD_TIMEUNIT_PCMBYTES);
  if (r == FMOD_ERR_CDDA_NODISC) return -20;
  if (r != FMOD_OK) {
    ERRCHECK_HERE(r);
    return 0;
  }
  if (out) *out = bytes;
  return 1;
}
