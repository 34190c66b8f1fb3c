// Transport: play, pause and stop; tempo and key through the time stretcher;
// speed through the output channel's frequency; loops and song length.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "deck/player.hpp"
#include "engine/errcheck.hpp"
#include "output/monitor.hpp"
#include "vt_ts.h"

namespace {

// More song time than the song reader is ever ahead of the channel (the
// output's stream ring and the time stretcher's buffers, at any tempo).
constexpr int32_t kLoopReadAheadMs = 1000;

}  // namespace

int CPlayer::Play(bool play, bool keepPosition) {
  CConfig &cfg = *m_pConfig;
  CMonitor *main = mainOutput();
  if (!main || !prelistenOutput()) return -1;
  // An empty deck has nothing to play and stays stopped.
  if (play && !main->GetChannelObject()) return -5;
  bool same = cfg.m_bPlaying == play;
  if (same && !cfg.m_bFrameSearching) return 1;

  if (play && cfg.m_bFrameSearching) {
    cfg.m_bFrameSearching = false;
    SetLoopPoints(cfg.m_nSavedLoopStart, cfg.m_nSavedLoopEnd);
    SetLoop(false, false);
    if (!keepPosition) SetPosition(cfg.m_nFrameSearchStart, true);
    if (!cfg.m_bPlaying) {
      startOutput();
      cfg.m_bPlaying = true;
      CRITSECT_SCOPE(position, m_csPosition);
      markPlayStateLocked();
      CRITSECT_LEAVE(position);
    }
    return 1;
  }
  pauseOutput();
  updateChannelLoop(false);
  if (play) startOutput();
  cfg.m_bPlaying = play;
  CRITSECT_SCOPE(position, m_csPosition);
  markPlayStateLocked();
  CRITSECT_RETURN(position, 1);
}

// Unpauses the main output; the gain unit ramps it in from silence.
void CPlayer::startOutput() {
  CMonitor *main = mainOutput();
  if (!main) return;
  m_bOutputOpen.store(true, std::memory_order_release);
  main->Play(true);
}

// Ramps the playing main output down to silence on the mixer thread, then
// pauses it. The wait is a few mixer blocks at most: a card whose mixer does
// not run (or a deck without its gain unit) is paused when it runs out.
void CPlayer::pauseOutput() {
  CMonitor *main = mainOutput();
  if (!main) return;
  FMOD::Channel *channel = main->GetChannelObject();
  bool paused = true;
  if (channel) channel->getPaused(&paused);
  m_bOutputSilent.store(false, std::memory_order_release);
  m_bOutputOpen.store(false, std::memory_order_release);
  if (channel && !paused && m_pConfig->m_pGainDSP) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(120);
    while (!m_bOutputSilent.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  main->Play(false);
}

int CPlayer::Stop() {
  int result = Play(false, true);
  if (result != 1) return result;
  return SetPosition(0, true);
}

// The engine is built for the song's format when the time stretcher is
// reset, so a change waits for the next load instead of breaking into the
// song playing.
int CPlayer::SetKeyLockEngine(int engine) {
  if (engine < VT_TS_ENGINE_SOUNDTOUCH || engine > VT_TS_ENGINE_RUBBERBAND_FINER) return -4;
  m_pConfig->m_nKeyLockEngine = engine;
  return 1;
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
  CRITSECT_SCOPE(position, m_csPosition);
  // The estimate runs at the old ratio up to here.
  if (cfg.m_hTimeStretch) positionLocked();
  cfg.m_fTempo = ratio;
  if (cfg.m_hTimeStretch) {
    vt_ts_setparam(static_cast<vt_ts_handle>(cfg.m_hTimeStretch), VT_TS_PARAM_TEMPO, ratio);
    restretchFromHereLocked();
  }
  CRITSECT_RETURN(position, 1);
}

// Under "position": a tempo or key change of a playing deck is heard at
// once, as a cue jump is: the song is stretched anew from the place the
// mixer plays, and that replaces what the output has queued at the old
// setting (the time stretcher's output and the stream's ring, 0.2-0.5 s),
// after a short crossfade.
void CPlayer::restretchFromHereLocked() {
  FMOD::Channel *channel = mainChannel();
  if (!channel || !m_pConfig->m_bPlaying || playsSongDirectly() || m_pConfig->m_bFrameSearching) return;
  bool paused = true;
  if (channel->getPaused(&paused) != FMOD_OK || paused) return;
  seekTo(std::max(positionLocked(), 0));
}

int CPlayer::SetPitch(float percent) {
  if (!(percent >= -100.0f && percent <= 100.0f)) return -4;  // NaN too
  CConfig &cfg = *m_pConfig;
  cfg.m_fPitch = percent;
  if (!cfg.m_hTimeStretch) return 1;
  vt_ts_setparam(static_cast<vt_ts_handle>(cfg.m_hTimeStretch), VT_TS_PARAM_KEY, (percent + 100.0f) / 100.0f);
  CRITSECT_SCOPE(position, m_csPosition);
  restretchFromHereLocked();
  CRITSECT_RETURN(position, 1);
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

// A deck that plays through its time stretcher loops in song time, in its
// song reader, before the stretcher; a deck in scratch mode plays the song
// itself and loops it in its channel.
int CPlayer::updateChannelLoop(bool jump) {
  if (!m_pConfig) return -5;
  CConfig &cfg = *m_pConfig;
  FMOD::Channel *channel = mainChannel();
  if (channel && !playsSongDirectly()) {
    if (cfg.m_nLoopStart >= cfg.m_nLoopEnd) {
      cfg.m_nLoopStart = 0;
      cfg.m_nLoopEnd = static_cast<int32_t>(cfg.m_nLengthMs);
    }
    const double rate = cfg.m_dBaseFrequency > 0 ? cfg.m_dBaseFrequency : 44100.0;
    auto frameOf = [&](int32_t ms) {
      const int64_t clamped = std::clamp<int64_t>(ms, 0, cfg.m_nLengthMs);
      return static_cast<uint64_t>(std::llround(static_cast<double>(clamped) * rate / 1000.0));
    };
    const uint64_t start = frameOf(cfg.m_nLoopStart), end = frameOf(cfg.m_nLoopEnd);
    // The output's endless stream itself never loops: the song reader does.
    ERRCHECK_HERE(channel->setLoopCount(0));
    CRITSECT_SCOPE(position, m_csPosition);
    m_song.setLoop(cfg.m_bLoop, start, end);
    if (jump) {
      seekTo(std::max(cfg.m_nLoopStart, 0));
    } else if (start < end && cfg.m_bLoop && !cfg.m_bReverse) {
      // The song reader has read ahead of what the output plays (its ring
      // and the time stretcher): audio from beyond the new end may already
      // be queued. What plays is cut over to the loop like a cue jump, from
      // the place being played, so that a loop ending where the deck is
      // now ("loop out now") wraps at once, and one ending just ahead wraps
      // exactly at its end. A loop that lies behind wraps at once too, at
      // the place it would have had.
      const int32_t playing = positionLocked();
      const int32_t loopStart = std::max(cfg.m_nLoopStart, 0), loopEnd = cfg.m_nLoopEnd;
      if (playing >= loopEnd)
        seekTo(loopStart + (playing - loopEnd) % (loopEnd - loopStart));
      else if (loopEnd - playing < kLoopReadAheadMs)
        seekTo(std::max(playing, loopStart));
    }
    CRITSECT_LEAVE(position);
  } else if (channel) {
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
  CRITSECT_SCOPE(stream, m_csOrigStream);
  if (!m_pConfig->m_pSound) CRITSECT_RETURN(stream, 0);
  unsigned int bytes = 0;
  FMOD_RESULT r = m_pConfig->m_pSound->getLength(&bytes, FMOD_TIMEUNIT_PCMBYTES);
  if (r == FMOD_ERR_CDDA_NODISC) CRITSECT_RETURN(stream, -20);
  if (r != FMOD_OK) {
    ERRCHECK_HERE(r);
    CRITSECT_RETURN(stream, 0);
  }
  if (out) *out = bytes;
  CRITSECT_RETURN(stream, 1);
}
