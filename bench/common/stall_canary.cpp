/*
 * Measures on each processor how late a thread wakes from a 1 ms timetable, and answers whether
 * such a delay overlapped a given span. The threads from start() write to one shared ring of
 * stalls and one shared maximum, which stalledDuring() and the getters read without a lock while
 * they run.
 */
#include "stall_canary.hpp"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>

namespace benchkit {

double monotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void StallCanary::start() {
  running_ = true;
  const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned cpu = 0; cpu < cpus; ++cpu) threads_.emplace_back([this, cpu] { watch(static_cast<int>(cpu)); });
}

// Runs on a canary thread of its own.
void StallCanary::watch(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
  sched_param param{};
  param.sched_priority = 20;  // the mixer's
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  while (running_) {
    next.tv_nsec += 1000000;
    if (next.tv_nsec >= 1000000000) next.tv_nsec -= 1000000000, ++next.tv_sec;
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t late = (now.tv_sec - next.tv_sec) * 1000000000LL + (now.tv_nsec - next.tv_nsec);
    int64_t worst = worstNs_.load();
    // A failed exchange reloads worst, so the loop ends once this lateness or a larger one is
    // stored.
    while (late > worst && !worstNs_.compare_exchange_weak(worst, late)) {
    }
    if (late > stallNs_) {
      Stall &s = history_[count_.fetch_add(1) % kHistory];
      const double woke = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
      // A zero end marks the slot as being rewritten; stalledDuring() skips it.
      s.to = 0;
      s.from = woke - static_cast<double>(late) / 1e9;
      s.to = woke;
      // Restart the timetable from now: after a 10 ms stall the old one would wake late by 9 ms, 8
      // ms and so on.
      next = now;
    }
  }
}

bool StallCanary::stalledDuring(double t0, double t1) const {
  const uint64_t n = std::min<uint64_t>(count_.load(), kHistory);
  for (uint64_t i = 0; i < n; ++i) {
    const double to = history_[i].to.load(), from = history_[i].from.load();
    if (to > 0 && from <= t1 && to >= t0) return true;
  }
  return false;
}

void StallCanary::stop() {
  running_ = false;
  for (std::thread &t : threads_) t.join();
  // Emptied so that the destructor's stop() joins nothing twice.
  threads_.clear();
}

}  // namespace benchkit
