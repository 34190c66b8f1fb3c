// A mixer with nothing to play sleeps instead of mixing silence once a
// block. Control calls change the graph under the graph lock; the guard
// below, used for every such call, wakes the sleeping mixer when the change
// gives it something to do (a channel plays, a seek waits, a unit runs).
//
// Both sides decide under the graph lock, and the mixer reads the wake word
// under it before it sleeps, so a wake can never fall between its decision
// and its sleep: futex_wait returns at once when the word moved.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "pi_mutex.hpp"

namespace soundlib {

class SystemImpl;

class MixerIdleGate {
 public:
  // Mixer thread, under the graph lock: from now on a control call that
  // gives the mixer work wakes it. Answers the word to sleep on.
  uint32_t arm() {
    sleeping_.store(true, std::memory_order_relaxed);
    return word_.load(std::memory_order_relaxed);
  }
  // Under the graph lock: whether the mixer sleeps (or is about to).
  bool sleeping() const { return sleeping_.load(std::memory_order_relaxed); }
  // Under the graph lock: ends the sleep; call wake() after unlocking. The
  // device's silence ends here, not when the mixer gets to run: a mixer that
  // wakes late is late for its next block, as it would be while playing.
  void release();
  // When the latest release() came (CLOCK_MONOTONIC, ns).
  int64_t releasedAtNs() const { return releasedAtNs_.load(std::memory_order_relaxed); }
  // Any thread, after release(): a futex wake, never a wait.
  void wake();
  // Mixer thread, without the lock: until release() moved the word past
  // `seen`, or `timeout` passed (zero: no limit).
  void sleep(uint32_t seen, std::chrono::nanoseconds timeout);

 private:
  std::atomic<uint32_t> word_{0};
  std::atomic<bool> sleeping_{false};
  std::atomic<int64_t> releasedAtNs_{0};
};

// CLOCK_MONOTONIC in nanoseconds, the clock of the devices' pacing.
int64_t monotonicNs();

// The graph lock for a control call. On leaving, wakes a sleeping mixer if
// the call gave it something to do. Reads that change nothing pay one look
// over the channel slots, and only while the mixer sleeps.
class GraphGuard {
 public:
  explicit GraphGuard(SystemImpl &system);
  ~GraphGuard();
  GraphGuard(const GraphGuard &) = delete;
  GraphGuard &operator=(const GraphGuard &) = delete;

 private:
  SystemImpl &system_;
};

}  // namespace soundlib
