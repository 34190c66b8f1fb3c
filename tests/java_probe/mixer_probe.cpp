// Test-only native methods of the Java class deck.MixerProbe: the mixer
// counters of the system behind a logical card, and a canary thread that
// tells a machine too busy to keep any thread on time from a mixer fault.
//
// Threads: the calling Java thread, and the canary's own thread. mixerStats
// reads g_Systems without the engine's locks: call it only while the engine
// is initialised and no other thread is cleaning it up.
#include <pthread.h>
#include <jni.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "engine/engine_state.hpp"
#include "soundlib_diagnostics.h"

namespace {

int64_t monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The canary wakes at absolute deadlines, as a clock-paced mixer does, at
// the priority of a real-time card's mixer where the process may have it,
// and keeps the worst lateness it saw.
struct Canary {
  std::mutex lock;  // guards thread start and stop
  std::thread thread;
  std::atomic<bool> running{false};
  std::atomic<int64_t> worstLateNs{0};

  // A test that failed before stopping it must not end the process in std::terminate.
  ~Canary() {
    running.store(false);
    if (thread.joinable()) thread.join();
  }

  void run(int64_t periodNs) {
    sched_param param{};
    param.sched_priority = 20;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    int64_t next = monotonicNs() + periodNs;
    while (running.load(std::memory_order_relaxed)) {
      timespec ts{};
      ts.tv_sec = static_cast<time_t>(next / 1000000000);
      ts.tv_nsec = static_cast<long>(next % 1000000000);
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
      }
      const int64_t late = monotonicNs() - next;
      if (late > worstLateNs.load(std::memory_order_relaxed)) worstLateNs.store(late, std::memory_order_relaxed);
      next += periodNs;
      // After a long stall, measure from now rather than replay every missed period.
      if (late > periodNs) next = monotonicNs() + periodNs;
    }
  }
};

Canary g_canary;

}  // namespace

// long[] {blocks mixed, missed deadlines, worst lateness ns, mixing wall ns,
// mixing CPU ns, starved stream frames}, or null for a card without a system.
extern "C" JNIEXPORT jlongArray JNICALL Java_deck_MixerProbe_mixerStats(JNIEnv *env, jclass, jint card) {
  if (card < 0 || card >= kMaxLogicalCards || !g_Systems[card]) return nullptr;
  soundlib_diagnostics::MixerStats stats;
  if (soundlib_diagnostics::getMixerStats(g_Systems[card], &stats) != FMOD_OK) return nullptr;
  const jlong values[] = {
      static_cast<jlong>(stats.blocksMixed),          static_cast<jlong>(stats.missedDeadlines),
      static_cast<jlong>(stats.worstLateNanoseconds), static_cast<jlong>(stats.mixNanoseconds),
      static_cast<jlong>(stats.mixCpuNanoseconds),    static_cast<jlong>(stats.starvedFrames),
  };
  constexpr jsize count = sizeof values / sizeof values[0];
  jlongArray out = env->NewLongArray(count);
  if (out) env->SetLongArrayRegion(out, 0, count, values);
  return out;
}

extern "C" JNIEXPORT void JNICALL Java_deck_MixerProbe_startCanary(JNIEnv *, jclass, jint periodMicros) {
  std::lock_guard<std::mutex> guard(g_canary.lock);
  if (g_canary.running.exchange(true)) return;
  g_canary.worstLateNs.store(0);
  const int64_t periodNs = static_cast<int64_t>(periodMicros > 0 ? periodMicros : 1000) * 1000;
  g_canary.thread = std::thread([periodNs] { g_canary.run(periodNs); });
}

// The worst lateness the canary saw since it started, in nanoseconds.
extern "C" JNIEXPORT jlong JNICALL Java_deck_MixerProbe_stopCanary(JNIEnv *, jclass) {
  std::lock_guard<std::mutex> guard(g_canary.lock);
  g_canary.running.store(false);
  if (g_canary.thread.joinable()) g_canary.thread.join();
  return static_cast<jlong>(g_canary.worstLateNs.load());
}
