// Marks for the real-time checker of the sanitizer build.
//
// The checker (tests/support/realtime_checker.cpp, linked into every program
// of a -DDECKENGINE_SANITIZE=ON build and preloaded into the test JVMs)
// aborts with a stack trace when code inside a checked section of an audio
// thread
//   - allocates or frees (malloc, free, new, delete),
//   - locks a mutex (or read-write lock) that a control thread also locks,
//   - waits on a condition variable,
//   - sleeps (nanosleep, clock_nanosleep, usleep, sleep),
//   - does file I/O (open, read, write, fopen, fread, fwrite ...), or
//   - does console I/O (printf, puts, anything written to stdout or stderr).
// A try-lock never waits and is never flagged.
//
// Checked sections: a mixer thread from its first block to its stop (the
// whole block loop: the mixing, every DSP callback of the engine, the
// mix-down capture units, the master stage and the device write) and a
// stream thread while it services its feeds (every user-stream read and
// set-position callback of the engine, and the decoding behind them).
//
// What the design of this library allows in a checked section is named
// once, here, with its reason; code that does it opens an Allow scope of
// that name. Nothing else is allowed.
//
// Elsewhere (a build without the checker) every mark compiles to nothing.
#pragma once

namespace soundlib_rt {

// What a checked section may do under an allowance.
enum Operation : unsigned {
  kAlloc = 1u << 0,
  kSharedLock = 1u << 1,
  kCondWait = 1u << 2,
  kSleep = 1u << 3,
  kFileIo = 1u << 4,
  kConsoleIo = 1u << 5,
};

// The one list of exceptions: name, what it allows, why.
#define SOUNDLIB_RT_ALLOWANCES(X)                                                                        \
  X(MixerBlockLocks, kSharedLock,                                                                        \
    "the mixer takes its system's mix and graph locks once per block; control threads hold them only "   \
    "between lockDSP and unlockDSP or for a few field writes, and they inherit the mixer's priority")    \
  X(MixerIdle, kSharedLock | kCondWait | kSleep,                                                         \
    "a mixer with nothing to play and a silent bus sleeps until a control call gives it work; no "        \
    "sound is due meanwhile")                                                                            \
  X(FastClockWaitsForFeeds, kSharedLock | kSleep,                                                        \
    "a virtual clock faster than real time stops its clock and waits for late streams instead of "       \
    "playing silence (no listener: its time is not real time)")                                          \
  X(DeviceWrite, kSharedLock | kCondWait | kSleep | kFileIo,                                             \
    "handing a block to the device is where the mixer is meant to wait: the ALSA write and its own "      \
    "locks (also when asking the device how much it still holds), the virtual clock's clock_nanosleep "  \
    "pacing, a capture file queued for its writer thread")                                               \
  X(StreamDecode, kAlloc | kFileIo,                                                                      \
    "the stream thread decodes files: reading them and the decoders' buffers are its job, and the mixer " \
    "never waits for it (console I/O, sleeps and shared locks stay forbidden)")                          \
  X(DecoderLock, kSharedLock,                                                                            \
    "a sound's decoder lock: the stream thread decodes under it, a control call on the same sound (a "    \
    "seek, a tag, a read of a song opened for analysis) holds it for one decoder call; the stream "       \
    "thread may wait on I/O by design, its ring covers the wait and the mixer never waits for it")       \
  X(TestSlowSource, kSharedLock | kCondWait | kSleep,                                                    \
    "tests only: a user stream that blocks on purpose (a slow disk, a stretcher warming up, a source "    \
    "held until the test opens it) to show that a late stream thread never reaches the mixer")

enum class Allowance : unsigned {
#define SOUNDLIB_RT_ENUM(name, ops, why) name,
  SOUNDLIB_RT_ALLOWANCES(SOUNDLIB_RT_ENUM)
#undef SOUNDLIB_RT_ENUM
      kCount
};

struct AllowanceInfo {
  const char *name;
  unsigned operations;
  const char *reason;
};
inline constexpr AllowanceInfo kAllowances[] = {
#define SOUNDLIB_RT_INFO(name, ops, why) {#name, ops, why},
    SOUNDLIB_RT_ALLOWANCES(SOUNDLIB_RT_INFO)
#undef SOUNDLIB_RT_INFO
};

}  // namespace soundlib_rt

#ifdef DECKENGINE_REALTIME_CHECK
// Implemented by the checker; absent (null) in a process without it.
extern "C" {
// The calling thread is an audio thread ("mixer", "stream") for the rest of
// its life: its locks are not counted as a control thread's.
void deckengine_rt_audio_thread(const char *role) __attribute__((weak));
void deckengine_rt_enter(void) __attribute__((weak));
void deckengine_rt_leave(void) __attribute__((weak));
// Returns what was allowed before, for deckengine_rt_restore.
unsigned deckengine_rt_allow(unsigned allowance) __attribute__((weak));
void deckengine_rt_restore(unsigned previous) __attribute__((weak));
}
#endif

namespace soundlib_rt {

inline void markAudioThread([[maybe_unused]] const char *role) {
#ifdef DECKENGINE_REALTIME_CHECK
  if (deckengine_rt_audio_thread) deckengine_rt_audio_thread(role);
#endif
}

// A checked section of an audio thread.
class Section {
 public:
  Section() {
#ifdef DECKENGINE_REALTIME_CHECK
    if (deckengine_rt_enter) deckengine_rt_enter();
#endif
  }
  ~Section() {
#ifdef DECKENGINE_REALTIME_CHECK
    if (deckengine_rt_leave) deckengine_rt_leave();
#endif
  }
  Section(const Section &) = delete;
  Section &operator=(const Section &) = delete;
};

// One of the exceptions above, for the scope of this object.
class Allow {
 public:
  explicit Allow([[maybe_unused]] Allowance allowance) {
#ifdef DECKENGINE_REALTIME_CHECK
    if (deckengine_rt_allow) previous_ = deckengine_rt_allow(static_cast<unsigned>(allowance));
#endif
  }
  ~Allow() {
#ifdef DECKENGINE_REALTIME_CHECK
    if (deckengine_rt_restore) deckengine_rt_restore(previous_);
#endif
  }
  Allow(const Allow &) = delete;
  Allow &operator=(const Allow &) = delete;

 private:
  [[maybe_unused]] unsigned previous_ = 0;
};

}  // namespace soundlib_rt
