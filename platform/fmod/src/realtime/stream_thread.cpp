#include "stream_thread.hpp"

#include <errno.h>
#include <pthread.h>
#include <time.h>
#include <xmmintrin.h>

#include <mutex>

#include "channel_slot.hpp"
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

// Runs on the stream thread: until a wake, or the fallback while streams play.
void StreamThread::sleep(bool idle) {
  if (idle) {
    while (sem_wait(&wake_) != 0 && errno == EINTR) {
    }
    return;
  }
  timespec until{};
  clock_gettime(CLOCK_MONOTONIC, &until);
  const long long ns = static_cast<long long>(until.tv_nsec) + std::chrono::nanoseconds(fallback_).count();
  until.tv_sec += static_cast<time_t>(ns / 1000000000);
  until.tv_nsec = static_cast<long>(ns % 1000000000);
  while (sem_clockwait(&wake_, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {
  }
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
  bool idle = false;
  while (running_.load(std::memory_order_relaxed)) {
    // With no stream to feed, sleep until a play or a stop wakes us: an
    // idle system's stream thread costs nothing.
    sleep(idle);
    // Cleared before serving: a ring that falls below its mark from here on
    // wakes us again.
    system_.streamServiceWanted.store(false, std::memory_order_release);
    if (!idle) system_.streamWakeups.fetch_add(1, std::memory_order_relaxed);
    bool worked = true;
    // Keep going while there is work: a fast clock empties rings quickly.
    for (int round = 0; worked && round < 64 && running_.load(std::memory_order_relaxed); ++round) {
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
        worked |= feed.service();
        ++i;
      }
      idle = feeds.empty();
    }
  }
}

}  // namespace soundlib
