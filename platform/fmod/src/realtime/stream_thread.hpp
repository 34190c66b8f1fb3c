// The stream thread of a real-time system: keeps the rings of playing
// streams full. It decodes files and calls user-stream callbacks, so it may
// block on I/O, but it never takes the graph lock: the mixer never waits
// for it.
#pragma once

#include <atomic>
#include <chrono>
#include <semaphore>
#include <thread>

namespace soundlib {

class SystemImpl;

class StreamThread {
 public:
  // `fallback`: how long the thread sleeps at most while streams play. The
  // mixer wakes it when a ring falls below its mark, control calls when they
  // seek or start; the fallback only catches what neither announces.
  StreamThread(SystemImpl &system, std::chrono::microseconds fallback) : system_(system), fallback_(fallback) {}
  ~StreamThread() { stop(); }
  void start(bool realtimePriority);
  void stop();
  // Any thread; never blocks.
  void wake() { wake_.release(); }

 private:
  void run(bool realtimePriority);
  SystemImpl &system_;
  std::chrono::microseconds fallback_;
  std::counting_semaphore<> wake_{0};
  std::atomic<bool> running_{false};
  std::thread thread_;
};

}  // namespace soundlib
