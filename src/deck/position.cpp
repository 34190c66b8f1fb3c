// Song position: an estimate advanced by the output channel's progress times
// the tempo ratio, re-synchronised whenever the channel is moved; reverse
// mode and frame search.
#include <atomic>

#include "deck/player.hpp"
#include "engine/debug_log.hpp"
#include "engine/errcheck.hpp"
#include "engine/vt_core.hpp"
#include "output/monitor.hpp"

int CPlayer::GetPosition() {
  CRITSECT_SCOPE(CVTCore::g_LoadLock);
  CRITSECT_SCOPE(m_csPosition);
  CConfig &cfg = *m_pConfig;
  if (cfg.m_bFrameSearching) return cfg.m_nFrameSearchStart;
  FMOD::Channel *channel = mainChannel();
  if (!channel) return 0;
  unsigned int p = 0;
  ERRCHECK_HERE(channel->getPosition(&p, FMOD_TIMEUNIT_MS));
  // The stream thread marks a pending re-synchronisation with -1.
  std::atomic_ref<int32_t> position(cfg.m_nPosition);
  int32_t current = position.load();
  if (current < 0) {
    current = static_cast<int32_t>(p);
  } else {
    int64_t advance = static_cast<int64_t>(p) - static_cast<int64_t>(cfg.m_nLastChannelPosition);
    int32_t scaled = static_cast<int32_t>(static_cast<double>(advance) * cfg.m_fTempo);
    current = cfg.m_bReverse ? current - scaled : current + scaled;
  }
  position.store(current);
  cfg.m_nLastChannelPosition = p;
  return current;
}

int CPlayer::SetPosition(int ms, bool flush) {
  CRITSECT_SCOPE(CVTCore::g_LoadLock);
  CConfig &cfg = *m_pConfig;
  if (cfg.m_bFrameSearching) {
    cfg.m_nFrameSearchStart = ms;
    SetLoopPoints(ms, ms + cfg.m_nFrameSearchLength);
  }
  FMOD::Channel *channel = mainChannel();
  if (channel) {
    CRITSECT_SCOPE(m_csPosition);
    int64_t length = cfg.m_nLengthMs;
    int64_t target = ms;
    if (target >= length - 99) target = length - 100;
    if (target < 0) target = 0;
    debugMsg("SetPosition(%d)\n", static_cast<int>(target));
    if (!cfg.m_bFrameSearching) {
      if (flush) ClearTimeStretcher();
      cfg.m_pMainMonitor->ClearMonitoring();
    }
    ERRCHECK_HERE(channel->setPosition(static_cast<unsigned int>(target), FMOD_TIMEUNIT_MS));
    std::atomic_ref<int32_t>(cfg.m_nPosition).store(-1);
    cfg.m_nLastChannelPosition = static_cast<uint32_t>(target);
  }
  return 1;
}

int CPlayer::SetIsReverse(bool on) {
  GetPosition();
  m_pConfig->m_bReverse = on;
  return 1;
}

// Where a frame-search step starts from: the current frame during a search;
// otherwise the song position, with the loop state saved for the exit.
int CPlayer::frameSearchOrigin() {
  int pos = GetPosition();
  if (m_pConfig->m_bFrameSearching) return m_pConfig->m_nFrameSearchStart;
  SaveLoopState();
  return pos;
}

// Jumps to `start` and loops one frame-search length from there.
void CPlayer::loopFrameAt(int start) {
  CConfig &cfg = *m_pConfig;
  cfg.m_nFrameSearchStart = start;
  SetLoopPoints(start, start + cfg.m_nFrameSearchLength);
  SetLoop(true, true);
  cfg.m_bFrameSearching = true;
}

int CPlayer::FrameSearchForward(int step) {
  int pos = frameSearchOrigin();
  int length = static_cast<int>(GetLength());
  int start = static_cast<int64_t>(pos) + step < static_cast<int64_t>(length) - step ? pos + step : pos - step;
  debugMsg("pos: %d stepsize: %d FrameSearchLength: %d\n", start, step, m_pConfig->m_nFrameSearchLength);
  loopFrameAt(start);
  return 1;
}

int CPlayer::FrameSearchBackward(int step) {
  int pos = frameSearchOrigin();
  loopFrameAt(static_cast<unsigned int>(pos) > static_cast<unsigned int>(step) ? pos - step : 0);
  return 1;
}

int CPlayer::SetFrameSearchLength(int ms) {
  debugMsg("SetFrameSearchLength: %d\n", ms);
  m_pConfig->m_nFrameSearchLength = ms;
  return 1;
}
