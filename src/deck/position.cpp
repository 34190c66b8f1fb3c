// Song position: an estimate advanced by the output channel's progress times
// the tempo ratio, re-synchronised whenever the channel is moved; reverse
// mode and frame search.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "deck/player.hpp"
#include "engine/debug_log.hpp"
#include "engine/errcheck.hpp"
#include "engine/vt_core.hpp"
#include "output/monitor.hpp"
#include "soundlib_output.h"
#include "soundlib_streams.h"

namespace {

// One mixer block of 1024 frames at 44.1 kHz, rounded up.
constexpr int kMinFrameSearchMs = 24;

}  // namespace

int CPlayer::GetPosition() {
  CRITSECT_SCOPE(load, CVTCore::g_LoadLock);
  CRITSECT_SCOPE(position, m_csPosition);
  int ms = m_pConfig->m_nFrameSearchStart;
  if (!m_pConfig->m_bFrameSearching) {
    m_estimateClock = outputClockNow();
    ms = heardLocked(positionLocked());
  }
  CRITSECT_LEAVE(position);
  CRITSECT_RETURN(load, ms);
}

bool CPlayer::playsSongDirectly() const {
  CMonitor *main = mainOutput();
  return m_pConfig->m_pSound && main && main->GetMonitorSound() == m_pConfig->m_pSound;
}

// Under "position": the estimate brought up to date with the channel.
int CPlayer::positionLocked() {
  CConfig &cfg = *m_pConfig;
  FMOD::Channel *channel = mainChannel();
  if (!channel) return 0;
  unsigned int p = 0;
  ERRCHECK_HERE(channel->getPosition(&p, FMOD_TIMEUNIT_MS));
  // The stream thread marks a pending re-synchronisation with -1.
  std::atomic_ref<int32_t> position(cfg.m_nPosition);

  if (m_bSeekPending) {
    // A seek of the playing deck is heard from the channel frame at which
    // the stream thread started the new place; until then it reports its
    // target, as a seek of the paused deck does.
    if (m_seekServedSerial.load(std::memory_order_acquire) != m_seekSerial.load(std::memory_order_relaxed))
      return m_nSeekTargetMs;
    unsigned int frames = 0;
    ERRCHECK_HERE(channel->getPosition(&frames, FMOD_TIMEUNIT_PCM));
    const uint64_t startFrame = m_seekOutFrame.load(std::memory_order_relaxed);
    if (frames < startFrame) return m_nSeekTargetMs;
    m_bSeekPending = false;
    m_bSeekJustHeard = true;
    m_seekHeardSince = frames - startFrame;
    const double rate = cfg.m_dBaseFrequency > 0 ? cfg.m_dBaseFrequency : 44100.0;
    position.store(m_nSeekTargetMs);
    cfg.m_nLastChannelPosition = static_cast<uint32_t>(static_cast<double>(startFrame) * 1000.0 / rate);
    m_dPositionRemainder = 0;
  }

  const int32_t previous = position.load();
  int32_t current;
  if (previous < 0) {
    current = static_cast<int32_t>(p);
    m_dPositionRemainder = 0;
  } else {
    const int64_t advance = static_cast<int64_t>(p) - static_cast<int64_t>(cfg.m_nLastChannelPosition);
    // A deck loaded in scratch mode plays the song itself, without the time
    // stretcher: its channel already counts song time. The part of a
    // millisecond that a poll cannot report is kept for the next one, so
    // that frequent polling does not slow the estimate down.
    const bool direct = playsSongDirectly();
    const double ratio = direct ? 1.0 : cfg.m_fTempo;
    const double scaled = static_cast<double>(advance) * ratio + m_dPositionRemainder;
    const auto whole = static_cast<int32_t>(scaled);
    m_dPositionRemainder = scaled - whole;
    current = cfg.m_bReverse ? previous - whole : previous + whole;
    // A loop heard through its end goes on from its start, as the song
    // reader does.
    const int32_t start = cfg.m_nLoopStart, end = cfg.m_nLoopEnd;
    if (!direct && cfg.m_bLoop && !cfg.m_bReverse && start >= 0 && start < end && previous < end && current >= end)
      current = start + (current - end) % (end - start);
  }
  position.store(current);
  cfg.m_nLastChannelPosition = p;
  return current;
}

// Under "position": song ms per output frame at which the mixer moves on
// through the song now; 0 while the deck is paused.
double CPlayer::msPerOutputFrame(FMOD::System *system, FMOD::Channel *channel) {
  const CConfig &cfg = *m_pConfig;
  bool paused = true;
  if (channel->getPaused(&paused) != FMOD_OK || paused || !cfg.m_bPlaying) return 0.0;
  int mixRate = 0;
  float frequency = 0;
  if (system->getSoftwareFormat(&mixRate, nullptr, nullptr, nullptr, nullptr, nullptr) != FMOD_OK || mixRate <= 0)
    return 0.0;
  if (channel->getFrequency(&frequency) != FMOD_OK) return 0.0;
  const double base = cfg.m_dBaseFrequency > 0 ? cfg.m_dBaseFrequency : 44100.0;
  const double ratio = playsSongDirectly() ? 1.0 : cfg.m_fTempo;
  const double ms = 1000.0 / mixRate * (frequency / base) * ratio;
  return cfg.m_bReverse ? -ms : ms;
}

// Under "position": the song position of the audio the card plays now,
// from the estimate at the mixer (`estimate`) and the output's queue. A
// seek of the playing deck is heard at the card once the queue ahead of
// it has played; until then the old place plays on.
int CPlayer::heardLocked(int estimate) {
  FMOD::Channel *channel = mainChannel();
  FMOD::System *system = nullptr;
  if (!channel || channel->getSystemObject(&system) != FMOD_OK || !system) return estimate;
  uint64_t mixed = 0;
  unsigned int queued = 0;
  if (soundlib_output::getOutputClock(system, &mixed, &queued) != FMOD_OK) return estimate;
  // The estimate belongs with the clock only if no block was mixed between
  // the two readings: else it is read again, and a pair that never agrees
  // (a busy machine) adds nothing to the course.
  for (int retry = 0; retry < 3 && mixed != m_estimateClock; ++retry) {
    m_estimateClock = mixed;
    estimate = positionLocked();
    if (soundlib_output::getOutputClock(system, &mixed, &queued) != FMOD_OK) return estimate;
  }
  const bool agree = mixed == m_estimateClock;
  const double slope = msPerOutputFrame(system, channel);
  if (m_bSeekJustHeard) {
    // The new place started at the mixer as many output frames ago as its
    // channel frames played since, at the channel's rate.
    m_bSeekJustHeard = false;
    int mixRate = 0;
    float frequency = 0;
    uint64_t since = 0;
    if (system->getSoftwareFormat(&mixRate, nullptr, nullptr, nullptr, nullptr, nullptr) == FMOD_OK &&
        channel->getFrequency(&frequency) == FMOD_OK && frequency > 0)
      since = static_cast<uint64_t>(static_cast<double>(m_seekHeardSince) * mixRate / frequency);
    const uint64_t at = mixed > since ? mixed - since : 0;
    m_heard.add(at, m_nSeekTargetMs, slope, true);
  }
  if (!m_bSeekPending && agree) m_heard.add(mixed, estimate, slope, false);
  if (m_heard.empty()) return estimate;
  const CConfig &cfg = *m_pConfig;
  deck::HeardTimeline::Loop loop;
  loop.on = cfg.m_bLoop && !cfg.m_bReverse && !playsSongDirectly() && cfg.m_nLoopStart >= 0 &&
            cfg.m_nLoopStart < cfg.m_nLoopEnd;
  loop.start = cfg.m_nLoopStart;
  loop.end = cfg.m_nLoopEnd;
  const uint64_t heard = mixed > queued ? mixed - queued : 0;
  // Truncated, as the estimate is: a loop's last millisecond never reads
  // as its end.
  return static_cast<int>(std::floor(m_heard.at(heard, loop)));
}

// The main card's output clock (frames handed over), or 0.
uint64_t CPlayer::outputClockNow() {
  FMOD::Channel *channel = mainChannel();
  FMOD::System *system = nullptr;
  uint64_t mixed = 0;
  unsigned int queued = 0;
  if (channel && channel->getSystemObject(&system) == FMOD_OK && system)
    soundlib_output::getOutputClock(system, &mixed, &queued);
  return mixed;
}

// Under "position": a pause or a play: the estimate moves on from here at
// its new rate (nothing while paused), once the queue ahead has played.
// Not a jump: the course between this point and the next poll's is the
// line between them.
void CPlayer::markPlayStateLocked() {
  FMOD::Channel *channel = mainChannel();
  FMOD::System *system = nullptr;
  if (!channel || channel->getSystemObject(&system) != FMOD_OK || !system) return;
  uint64_t mixed = 0, before = 0;
  unsigned int queued = 0;
  int estimate = 0;
  for (int tries = 0; tries < 3; ++tries) {
    before = outputClockNow();
    estimate = positionLocked();
    if (soundlib_output::getOutputClock(system, &mixed, &queued) != FMOD_OK) return;
    if (mixed == before) break;
  }
  if (m_bSeekPending) return;
  m_heard.add(mixed, estimate, msPerOutputFrame(system, channel), false);
}

// Under "position": moves the deck to `ms` (song time, already clamped). A
// playing deck keeps playing: its stream thread, woken at once, reads the
// new place, which replaces what the output has queued after a crossfade
// from what is heard; a paused deck (or one in scratch mode) moves its
// channel, which flushes what was buffered for the old place.
void CPlayer::seekTo(int ms) {
  CConfig &cfg = *m_pConfig;
  FMOD::Channel *channel = mainChannel();
  if (!channel) return;
  // The last jump, heard at the mixer, goes on the course before this one.
  if (m_bSeekJustHeard) heardLocked(positionLocked());
  bool paused = true;
  ERRCHECK_HERE(channel->getPaused(&paused));
  if (cfg.m_bPlaying && !paused && !playsSongDirectly()) {
    const double rate = cfg.m_dBaseFrequency > 0 ? cfg.m_dBaseFrequency : 44100.0;
    m_seekTargetFrame.store(static_cast<uint64_t>(std::llround(std::max(ms, 0) * rate / 1000.0)),
                            std::memory_order_relaxed);
    m_seekSerial.fetch_add(1, std::memory_order_release);
    m_bSeekPending = true;
    m_nSeekTargetMs = ms;
    // Served by the next read, which would otherwise wait until the mixer
    // next takes from the full ring (up to a mixer wake, 23 ms).
    ERRCHECK_HERE(soundlib_streams::requestRead(channel));
    return;
  }
  m_bSeekPending = false;
  m_bSeekJustHeard = false;  // a jump not reported yet is overtaken by this one
  // The pre-listen ring keeps what the main card already played (its fade
  // to the pause): the headphones play it out in step, then the silence of
  // the pause, then the new place, as the main card did.
  if (!cfg.m_bFrameSearching) ClearTimeStretcher();
  ERRCHECK_HERE(channel->setPosition(static_cast<unsigned int>(std::max(ms, 0)), FMOD_TIMEUNIT_MS));
  // Nothing of the deck's old place is queued ahead of the card (it is
  // paused, or plays the song itself and reports where it is).
  m_heard.reset(std::max(ms, 0));
  std::atomic_ref<int32_t>(cfg.m_nPosition).store(-1);
  cfg.m_nLastChannelPosition = static_cast<uint32_t>(std::max(ms, 0));
}

int CPlayer::SetPosition(int ms, bool) {
  CRITSECT_SCOPE(load, CVTCore::g_LoadLock);
  CConfig &cfg = *m_pConfig;
  if (cfg.m_bFrameSearching) {
    ms = std::clamp(ms, 0, std::max(0, static_cast<int>(cfg.m_nLengthMs) - cfg.m_nFrameSearchLength));
    cfg.m_nFrameSearchStart = ms;
    SetLoopPoints(ms, ms + cfg.m_nFrameSearchLength);
  }
  FMOD::Channel *channel = mainChannel();
  if (channel) {
    CRITSECT_SCOPE(position, m_csPosition);
    int64_t length = cfg.m_nLengthMs;
    int64_t target = ms;
    if (target >= length - 99) target = length - 100;
    if (target < 0) target = 0;
    debugMsg("SetPosition(%d)\n", static_cast<int>(target));
    // Flushing is the seek's own business now: the stream thread clears the
    // time stretcher where the new place starts.
    seekTo(static_cast<int>(target));
    CRITSECT_LEAVE(position);
  }
  CRITSECT_RETURN(load, 1);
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

// Jumps to `start` and loops one frame-search length from there; the frame
// always lies whole inside the song.
void CPlayer::loopFrameAt(int start) {
  CConfig &cfg = *m_pConfig;
  const int last = std::max(0, static_cast<int>(GetLength()) - cfg.m_nFrameSearchLength);
  start = std::clamp(start, 0, last);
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
  // No length loops nothing (it would loop the whole song); a frame shorter
  // than a mixer block would stutter, so it plays one block.
  if (ms <= 0) return -4;
  m_pConfig->m_nFrameSearchLength = std::max(ms, kMinFrameSearchMs);
  return 1;
}
