// The stream thread of a real-time system: keeps the rings of playing
// streams full. It decodes files and calls user-stream callbacks, so it may
// block on I/O, but it never takes the graph lock: the mixer never waits
// for it.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace soundlib {

class SystemImpl;

class StreamThread {
 public:
  // `fallback`: how long the thread sleeps at most while streams play. The
  // mixer wakes it when a ring falls below its mark, control calls when they
  // seek or start; the fallback only catches what neither announces.
  StreamThread(SystemImpl &system, std::chrono::microseconds fallback) : system_(system), fallback_(fallback) {
    sem_init(&wake_, 0, 0);
  }
  ~StreamThread() {
    stop();
    sem_destroy(&wake_);
  }
  void start(bool realtimePriority);
  void stop();
  // Any thread; never blocks (an atomic increment and, for a sleeping
  // thread, a futex wake).
  void wake() { sem_post(&wake_); }

 private:
  void run(bool realtimePriority);
  SystemImpl &system_;
  std::chrono::microseconds fallback_;
  // A POSIX semaphore rather than std::counting_semaphore: the library's
  // timed wait of this compiler generation can miss a release and sleep out
  // its whole time-out, which with a long fallback starves the rings.
  sem_t wake_;
  // Until a wake, or `timeout` (none while idle).
  void sleep(bool idle, std::chrono::microseconds timeout);
  // Whether a playing feed's ring is below its mark (feed lock held).
  bool anyFeedBelowMarkLocked() const;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

}  // namespace soundlib
