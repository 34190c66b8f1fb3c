// A canary for real-time benchmarks: one thread per processor, pinned to it
// at the mixer's real-time priority, that only sleeps 1 ms at a time and
// notes how late it wakes. When a mixer misses a deadline while a canary
// was held up as well, the machine itself stalled (a shared virtual
// machine, other work), not the mixer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace benchkit {

// Seconds on the monotonic clock, the time base of stalledDuring().
double monotonicSeconds();

class StallCanary {
 public:
  // Wake-ups later than `stallSeconds` count as stalls.
  explicit StallCanary(double stallSeconds) : stallNs_(static_cast<int64_t>(stallSeconds * 1e9)) {}
  ~StallCanary() { stop(); }
  StallCanary(const StallCanary &) = delete;
  StallCanary &operator=(const StallCanary &) = delete;
  void start();
  void stop();
  uint64_t stalls() const { return count_.load(); }
  double worstMs() const { return static_cast<double>(worstNs_.load()) / 1e6; }
  // Whether a canary was held up at some moment between t0 and t1
  // (monotonicSeconds()).
  bool stalledDuring(double t0, double t1) const;

 private:
  void watch(int cpu);

  struct Stall {
    std::atomic<double> from{0}, to{0};
  };
  static constexpr size_t kHistory = 4096;
  int64_t stallNs_;
  std::atomic<bool> running_{false};
  std::atomic<int64_t> worstNs_{0};
  std::atomic<uint64_t> count_{0};
  Stall history_[kHistory];
  std::vector<std::thread> threads_;
};

}  // namespace benchkit
