/*
 * Measures the CPU cost of periodic wakes alone. The threads sleep towards absolute deadlines on
 * one shared time grid, and each adds its own CPU time to an atomic total. That total is read only
 * after every thread has been joined, then divided by the requested duration.
 */
#include "wake_floor.hpp"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace benchkit {

namespace {

int64_t clockNs(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

timespec toTimespec(int64_t ns) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / 1000000000);
  ts.tv_nsec = static_cast<long>(ns % 1000000000);
  return ts;
}

}  // namespace

double wakeFloorCoreFraction(int threads, double wakesPerSecond, double seconds) {
  const int64_t periodNs = static_cast<int64_t>(1e9 / wakesPerSecond);
  const int64_t startNs = clockNs(CLOCK_MONOTONIC) + periodNs;
  const int64_t endNs = startNs + static_cast<int64_t>(seconds * 1e9);
  std::atomic<int64_t> cpuNs{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      sched_param param{};
      param.sched_priority = 20;
      pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);  // harmless where not permitted
      // Staggers the threads: with three and a 24 ms period they start 0, 8 and 16 ms in.
      int64_t next = startNs + periodNs * t / threads;
      // Counted from the first wake on: the start-up is not a wake.
      timespec first = toTimespec(next);
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &first, nullptr);
      const int64_t cpu0 = clockNs(CLOCK_THREAD_CPUTIME_ID);
      while (next < endNs) {
        // Stepping from the previous deadline, not from the current time, keeps late wakes from
        // adding up to drift.
        next += periodNs;
        const timespec at = toTimespec(next);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
      }
      // This clock covers the calling thread only, so the thread itself must read it.
      cpuNs.fetch_add(clockNs(CLOCK_THREAD_CPUTIME_ID) - cpu0);
    });
  }
  for (std::thread &thread : pool) thread.join();
  return static_cast<double>(cpuNs.load()) / 1e9 / seconds;
}

}  // namespace benchkit
