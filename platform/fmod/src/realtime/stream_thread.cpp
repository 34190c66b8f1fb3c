#include "stream_thread.hpp"

#include <errno.h>
#include <pthread.h>
#include <time.h>
#include <xmmintrin.h>

#include <algorithm>
#include <mutex>

#include "channel_slot.hpp"
#include "soundlib_realtime_check.h"
#include "system_impl.hpp"

namespace soundlib {

void StreamThread::start(bool realtimePriority) {
  running_.store(true);
  thread_ = std::thread([this, realtimePriority] { run(realtimePriority); });
}

void StreamThread::stop() {
  running_.store(false);
  wake();
  if (thread_.joinable()) thread_.join();
}

// Runs on the stream thread: until a wake, or `timeout` while streams play.
void StreamThread::sleep(bool idle, std::chrono::microseconds timeout) {
  if (idle) {
    while (sem_wait(&wake_) != 0 && errno == EINTR) {
    }
    return;
  }
  timespec until{};
  clock_gettime(CLOCK_MONOTONIC, &until);
  const long long ns = static_cast<long long>(until.tv_nsec) + std::chrono::nanoseconds(timeout).count();
  until.tv_sec += static_cast<time_t>(ns / 1000000000);
  until.tv_nsec = static_cast<long>(ns % 1000000000);
  while (sem_clockwait(&wake_, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {
  }
}

bool StreamThread::anyFeedBelowMarkLocked() const {
  for (const ChannelSlot *slot : system_.activeFeeds)
    if (slot->feed->belowMark()) return true;
  return false;
}

// Runs on the stream thread.
void StreamThread::run(bool realtimePriority) {
  // The user streams' callbacks process audio here (a deck's time stretcher
  // and its filters): denormals in their tails would cost hundreds of cycles
  // per sample. Flush-to-zero and denormals-are-zero, as on the mixer thread;
  // the thread that started us may compute with the standard mode.
  _mm_setcsr(_mm_getcsr() | 0x8040);
  if (realtimePriority) {
    // Below the mixer, above ordinary work: a busy machine must not starve
    // the feeds of a real-time output.
    sched_param param{};
    param.sched_priority = 10;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
  }
  soundlib_rt::markAudioThread("stream");
  bool idle = false;
  bool hungry = false;
  while (running_.load(std::memory_order_relaxed)) {
    // With no stream to feed, sleep until a play or a stop wakes us: an
    // idle system's stream thread costs nothing. A ring still below its
    // mark (a source slower than the clock, the round limit reached) is
    // looked at again within a millisecond, never after the long fallback.
    sleep(idle, hungry ? std::min(fallback_, std::chrono::microseconds(1000)) : fallback_);
    // Cleared before serving, and by an exchange: it reads the mixer's
    // request, so what the mixer took from its ring before asking is seen
    // here, and a ring that falls below its mark from here on asks again.
    (void)system_.streamServiceWanted.exchange(false, std::memory_order_acq_rel);
    if (!idle) system_.streamWakeups.fetch_add(1, std::memory_order_relaxed);
    bool worked = true;
    // One chunk per feed and round: the ring that runs lowest never waits
    // behind another deck's whole refill. Rounds go on while there is work
    // (a fast clock empties rings quickly).
    for (int round = 0; worked && round < 256 && running_.load(std::memory_order_relaxed); ++round) {
      worked = false;
      std::lock_guard<soundlib::PiMutex> guard(system_.feedLock);
      auto &feeds = system_.activeFeeds;
      for (size_t i = 0; i < feeds.size();) {
        StreamFeed &feed = *feeds[i]->feed;
        if (feed.retired()) {
          feeds[i] = feeds.back();
          feeds.pop_back();
          continue;
        }
        // The engine's user-stream callbacks run in here.
        soundlib_rt::Section checked;
        soundlib_rt::Allow decoding(soundlib_rt::Allowance::StreamDecode);
        worked |= feed.service(1);
        ++i;
      }
      idle = feeds.empty();
    }
    std::lock_guard<soundlib::PiMutex> guard(system_.feedLock);
    hungry = anyFeedBelowMarkLocked();
  }
}

}  // namespace soundlib
