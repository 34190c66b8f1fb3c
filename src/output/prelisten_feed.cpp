#include "output/prelisten_feed.hpp"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
int64_t monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
}  // namespace

void PrelistenFeed::publishStamp(const Stamp &stamp) {
  const uint32_t seq = stampSeq_.load(std::memory_order_relaxed);
  stampSeq_.store(seq + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  stampFrame_.store(stamp.frame, std::memory_order_relaxed);
  stampNs_.store(stamp.ns, std::memory_order_relaxed);
  stampMilliFramesPerSecond_.store(std::llround(stamp.framesPerSecond * 1000.0), std::memory_order_relaxed);
  stampSeq_.store(seq + 2, std::memory_order_release);
}

// A few tries at most: a reader that keeps meeting a write in progress goes
// without this block's measurement rather than wait.
bool PrelistenFeed::latestStamp(Stamp &out) const {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const uint32_t before = stampSeq_.load(std::memory_order_acquire);
    if (before & 1u) continue;
    out.frame = stampFrame_.load(std::memory_order_relaxed);
    out.ns = stampNs_.load(std::memory_order_relaxed);
    out.framesPerSecond = static_cast<double>(stampMilliFramesPerSecond_.load(std::memory_order_relaxed)) / 1000.0;
    std::atomic_thread_fence(std::memory_order_acquire);
    if (stampSeq_.load(std::memory_order_relaxed) == before) return out.ns != 0;
  }
  return false;
}

// Main card's mixer thread.
void PrelistenFeed::write(deck::CLABuffer<float> &ring, const float *block, unsigned frames, int channels,
                          uint64_t cardFrame) {
  if (frames == 0 || channels <= 0) return;
  mainBlock_.store(frames, std::memory_order_relaxed);
  const unsigned resets = ring.GetResets();
  if (resets != writerResets_) {
    writerResets_ = resets;
    written_ = 0;
    writing_ = false;
    writerSchedule_.reset();
  }
  const int64_t at = static_cast<int64_t>(cardFrame);
  if (!writing_ || at != nextCardFrame_) {
    // A new run: the first block, or one after a gap on the main card's
    // timeline (a pause) or after a block the ring could not take.
    const uint32_t w = runWrite_.load(std::memory_order_relaxed);
    if (w - runRead_.load(std::memory_order_acquire) >= kRunStarts) {
      writing_ = false;  // the reader is not reading: nothing to keep in step with
      return;
    }
    runStarts_[w % kRunStarts] = RunStart{written_, at, resets};
    runWrite_.store(w + 1, std::memory_order_release);
    writing_ = true;
  }
  if (ring.FillBufferForward(block, static_cast<int>(frames) * channels) != 1) {
    writing_ = false;  // dropped whole: the next block starts a run of its own
    return;
  }
  written_ += frames;
  nextCardFrame_ = at + frames;
  // Where the main card's timeline stands against the monotonic clock.
  const int64_t now = monotonicNs();
  const int64_t due = writerSchedule_.due(static_cast<double>(at), now);
  if (due == 0) return;
  Stamp stamp;
  stamp.frame = at;
  stamp.ns = due;
  stamp.framesPerSecond = writerSchedule_.unitsPerSecond;
  publishStamp(stamp);
}

bool PrelistenFeed::nextRunStart(RunStart &out) {
  const uint32_t r = runRead_.load(std::memory_order_relaxed);
  if (r == runWrite_.load(std::memory_order_acquire)) return false;
  out = runStarts_[r % kRunStarts];
  return true;
}

void PrelistenFeed::dropRunStart() { runRead_.fetch_add(1, std::memory_order_release); }

// Pre-listen card's mixer thread. Each frame read stands for a frame of the
// main card's timeline (clock_); the ring's next frame was played there at
// its run's start plus its place in the run. Earlier than the clock: the
// main card has not come that far, or paused meanwhile: silence until it
// comes. Later (it came late, past the delay): played at once, and the
// delay grows by as much.
double PrelistenFeed::read(deck::CLABuffer<float> &ring, float *out, unsigned frames, int channels) {
  const size_t ch = static_cast<size_t>(std::max(channels, 0));
  if (ch == 0) return 1.0;
  std::memset(out, 0, sizeof(float) * frames * ch);
  const unsigned resets = ring.GetResets();
  if (resets != readerResets_) {
    readerResets_ = resets;
    reading_ = false;
    consumed_ = 0;
  }
  RunStart next;
  // Runs of an emptied ring's past are gone with it.
  while (nextRunStart(next) && next.resets != readerResets_) dropRunStart();
  if (!reading_) {
    if (!nextRunStart(next)) return 1.0;  // nothing written yet
    run_ = next;
    dropRunStart();
    consumed_ = run_.ringFrame;
    clock_ = run_.cardFrame - delayFrames(mainBlock_.load(std::memory_order_relaxed), frames);
    reading_ = true;
    startNs_ = lastNs_ = 0;
    readerSchedule_.reset();
    reads_ = 0.0;
    targetSet_ = false;
    errorIntegral_ = 0.0;
  }
  const double rate = follow(monotonicNs());
  size_t i = 0;
  while (i < frames) {
    while (nextRunStart(next) && next.resets == readerResets_ && next.ringFrame <= consumed_) {
      run_ = next;
      dropRunStart();
    }
    uint64_t limit = frames - i;
    if (nextRunStart(next) && next.resets == readerResets_) limit = std::min<uint64_t>(limit, next.ringFrame - consumed_);
    const int64_t dataClock = run_.cardFrame + static_cast<int64_t>(consumed_ - run_.ringFrame);
    if (dataClock > clock_) {
      const size_t wait = static_cast<size_t>(std::min<int64_t>(dataClock - clock_, static_cast<int64_t>(frames - i)));
      i += wait;
      clock_ += static_cast<int64_t>(wait);
      continue;
    }
    const int want = static_cast<int>(std::min<uint64_t>(limit, frames - i));
    const int got = ring.ReadAvailableForward(out + i * ch, want * channels) / channels;
    if (got > 0 && dataClock < clock_) {
      // Frames the main card played before their time here: played at
      // once, the delay grown by their lateness.
      clock_ = dataClock;
      delayMoves_.fetch_add(1, std::memory_order_relaxed);
    }
    consumed_ += static_cast<uint64_t>(got);
    clock_ += got;
    i += static_cast<size_t>(got);
    if (got < want || want == 0) {
      // Nothing more from the main card yet (it paused, or is late): silence
      // for the rest, while its time passes on.
      clock_ += static_cast<int64_t>(frames - i);
      break;
    }
  }
  return rate;
}

// The delay is measured where both sides are steady: the main card's
// position now, from its latest block and its rate, less the frame the
// player reads next; at the player's wake-ups, which come at its card's
// steady pace. Measured at the main card's wake-ups instead, it would sweep
// through a whole block as the two cards' block boundaries slide past each
// other, and the player would follow the sweep.
// The pace is that of everything since an anchor half a second after the
// start (by then a mixer has filled its card's buffer and keeps pace with
// it); the earliest lateness rises by two microseconds a wake-up, to follow
// a schedule that moves (a mixer woken early for good after a sleep).
int64_t PrelistenFeed::Schedule::due(double units, int64_t nowNs) {
  constexpr int64_t kSettleNs = 500000000;
  if (anchorNs == 0) {
    anchorNs = nowNs;  // the start, until the anchor proper
    return 0;
  }
  if (!anchored) {
    if (nowNs - anchorNs < kSettleNs) return 0;
    anchored = true;
    anchorNs = nowNs;
    anchorUnits = units;
    return 0;
  }
  if (nowNs - anchorNs < kSettleNs) return 0;
  unitsPerSecond = (units - anchorUnits) * 1e9 / static_cast<double>(nowNs - anchorNs);
  if (unitsPerSecond <= 0.0) return 0;
  const double onPace = static_cast<double>(anchorNs) + (units - anchorUnits) * 1e9 / unitsPerSecond;
  const double late = static_cast<double>(nowNs) - onPace;
  earliestLateNs = std::min(late, earliestLateNs + 2000.0);
  return static_cast<int64_t>(onPace + earliestLateNs);
}

double PrelistenFeed::follow(int64_t wokeNs) {
  Stamp stamp;
  if (!latestStamp(stamp) || stamp.framesPerSecond <= 0.0) return 1.0;
  const int64_t nowNs = readerSchedule_.due(reads_, wokeNs);
  reads_ += 1.0;
  if (nowNs == 0) return 1.0;
  const double mainNow =
      static_cast<double>(stamp.frame) + static_cast<double>(nowNs - stamp.ns) * 1e-9 * stamp.framesPerSecond;
  const double delay = mainNow - static_cast<double>(clock_);
  if (startNs_ == 0) {
    startNs_ = lastNs_ = nowNs;
    delayAverage_ = delay;
    return 1.0;
  }
  const double dt = static_cast<double>(nowNs - lastNs_) * 1e-9;
  lastNs_ = nowNs;
  delayAverage_ += (delay - delayAverage_) * std::min(1.0, dt / kAverageSeconds);
  if (!targetSet_) {
    if (static_cast<double>(nowNs - startNs_) * 1e-9 < kTargetAfterSeconds) return 1.0;
    delayTarget_ = delayAverage_;
    targetSet_ = true;
  }
  // Behind by more than the target: the main card runs ahead, take faster.
  const double deviation = delayAverage_ - delayTarget_;
  const double deadBand = kDeadBandSeconds * stamp.framesPerSecond;
  const double error = std::copysign(std::max(0.0, std::fabs(deviation) - deadBand), deviation);
  errorIntegral_ += error * dt;
  const double limit = kMaxCorrection * stamp.framesPerSecond * kFollowSeconds;
  errorIntegral_ = std::clamp(errorIntegral_, -limit * kSettleSeconds, limit * kSettleSeconds);
  const double correction = std::clamp((error + errorIntegral_ / kSettleSeconds) / (kFollowSeconds * stamp.framesPerSecond),
                                       -kMaxCorrection, kMaxCorrection);
  correctionPpm_.store(std::llround(correction * 1e6), std::memory_order_relaxed);
  if (correction == 0.0) return 1.0;
  return 1.0 + correction;
}
