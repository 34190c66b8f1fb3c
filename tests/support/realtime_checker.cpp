// The real-time checker of the sanitizer build (see
// platform/fmod/include/soundlib_realtime_check.h for what it flags and the
// one list of exceptions).
//
// It takes the C library's functions over: linked into a program, the
// program's own definitions come before the sanitizer runtime and every
// library; preloaded into a JVM, it comes first by LD_PRELOAD. Each one
// checks the calling thread's state and passes the call on to the next
// definition (the sanitizer's interceptor, then the C library).
// Allocation is seen through the sanitizer allocator's hooks.
//
// Built without instrumentation: it runs inside malloc's hooks and before
// the sanitizer runtime has seen the thread.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#define DECKENGINE_REALTIME_CHECK 1
#include "soundlib_realtime_check.h"

// The sanitizer runtime's interface (this compiler ships no header of it).
// Weak: preloaded into a JVM, the runtime may come after this library.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, size_t),
                                              void (*free_hook)(const volatile void *)) __attribute__((weak));
void __sanitizer_print_stack_trace(void) __attribute__((weak));
}

namespace {

using soundlib_rt::Allowance;

using soundlib_rt::kAllowances;
constexpr unsigned kAllowanceCount = static_cast<unsigned>(Allowance::kCount);
static_assert(sizeof(kAllowances) / sizeof(kAllowances[0]) == kAllowanceCount);

#define RT_TLS __attribute__((tls_model("initial-exec")))
thread_local int tDepth RT_TLS = 0;            // open checked sections
thread_local unsigned tAllowances RT_TLS = 0;  // bit per open allowance
thread_local unsigned tOperations RT_TLS = 0;  // what those allowances allow
thread_local const char *tRole RT_TLS = nullptr;

const char *operationName(unsigned op) {
  switch (op) {
    case soundlib_rt::kAlloc: return "allocation";
    case soundlib_rt::kSharedLock: return "lock of a mutex a control thread also locks";
    case soundlib_rt::kCondWait: return "condition wait";
    case soundlib_rt::kSleep: return "sleep";
    case soundlib_rt::kFileIo: return "file I/O";
    case soundlib_rt::kConsoleIo: return "console I/O";
  }
  return "?";
}

[[noreturn]] void report(unsigned op, const char *call) {
  const char *role = tRole ? tRole : "audio";
  const unsigned allowances = tAllowances;
  tDepth = 0;  // the report itself allocates and writes
  fprintf(stderr, "\n==deckengine real-time check== %s (%s) on the %s thread inside a checked section\n",
          operationName(op), call, role);
  if (allowances == 0) {
    fprintf(stderr, "  no exception open\n");
  } else {
    for (unsigned i = 0; i < kAllowanceCount; ++i)
      if (allowances & (1u << i)) fprintf(stderr, "  open exception %s does not allow it\n", kAllowances[i].name);
  }
  if (__sanitizer_print_stack_trace) __sanitizer_print_stack_trace();
  abort();
}

inline bool checking() { return tDepth > 0; }
inline void check(unsigned op, const char *call) {
  if (checking() && !(tOperations & op)) report(op, call);
}

// Mutexes a thread that is not an audio thread has locked: open addressing,
// never shrinking (a mutex's address is its name for the life of the
// process; the sanitizer's quarantine keeps freed memory from coming back
// soon).
constexpr size_t kMutexSlots = 1u << 16;
std::atomic<uintptr_t> gControlMutexes[kMutexSlots];

size_t slotOf(uintptr_t key) { return static_cast<size_t>((key >> 3) * 0x9E3779B97F4A7C15ull) & (kMutexSlots - 1); }

void noteControlLock(const void *mutex) {
  const uintptr_t key = reinterpret_cast<uintptr_t>(mutex);
  size_t i = slotOf(key);
  for (size_t probe = 0; probe < 64; ++probe, i = (i + 1) & (kMutexSlots - 1)) {
    uintptr_t seen = gControlMutexes[i].load(std::memory_order_relaxed);
    if (seen == key) return;
    if (seen == 0 && gControlMutexes[i].compare_exchange_strong(seen, key, std::memory_order_relaxed)) return;
    if (seen == key) return;
  }
}

// A destroyed mutex's address may come back as another mutex.
constexpr uintptr_t kDestroyed = 1;
void forgetMutex(const void *mutex) {
  const uintptr_t key = reinterpret_cast<uintptr_t>(mutex);
  size_t i = slotOf(key);
  for (size_t probe = 0; probe < 64; ++probe, i = (i + 1) & (kMutexSlots - 1)) {
    uintptr_t seen = gControlMutexes[i].load(std::memory_order_relaxed);
    if (seen == 0) return;
    if (seen == key) {
      gControlMutexes[i].compare_exchange_strong(seen, kDestroyed, std::memory_order_relaxed);
      return;
    }
  }
}

bool controlLocks(const void *mutex) {
  const uintptr_t key = reinterpret_cast<uintptr_t>(mutex);
  size_t i = slotOf(key);
  for (size_t probe = 0; probe < 64; ++probe, i = (i + 1) & (kMutexSlots - 1)) {
    const uintptr_t seen = gControlMutexes[i].load(std::memory_order_relaxed);
    if (seen == key) return true;
    if (seen == 0) return false;
  }
  return false;
}

// A blocking lock: flagged in a checked section when a control thread
// locks the same mutex (it may hold it when the audio thread comes).
void onLock(const void *mutex, const char *call) {
  if (tRole == nullptr) {
    noteControlLock(mutex);
  } else if (checking() && !(tOperations & soundlib_rt::kSharedLock) && controlLocks(mutex)) {
    report(soundlib_rt::kSharedLock, call);
  }
}

bool isConsole(FILE *stream) { return stream == stdout || stream == stderr; }
void checkStream(FILE *stream, const char *call) {
  check(isConsole(stream) ? soundlib_rt::kConsoleIo : soundlib_rt::kFileIo, call);
}
void checkFd(int fd, const char *call) {
  check(fd == STDOUT_FILENO || fd == STDERR_FILENO ? soundlib_rt::kConsoleIo : soundlib_rt::kFileIo, call);
}

// Looking a function up may allocate (the first time in a thread); that is
// the checker's own work, never flagged.
template <typename F>
F next(const char *name) {
  const int depth = tDepth;
  tDepth = 0;
  void *symbol = dlsym(RTLD_NEXT, name);
  tDepth = depth;
  if (!symbol) abort();
  return reinterpret_cast<F>(symbol);
}

// The next definition of a function, looked up once.
#define NEXT(name) \
  static const auto real = next<decltype(&::name)>(#name)

void mallocHook(const volatile void *, size_t) { check(soundlib_rt::kAlloc, "malloc/new"); }
void freeHook(const volatile void *) { check(soundlib_rt::kAlloc, "free/delete"); }

__attribute__((constructor)) void installHooks() {
  if (__sanitizer_install_malloc_and_free_hooks) __sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook);
}

}  // namespace

extern "C" {

// Marks (see soundlib_realtime_check.h).
__attribute__((visibility("default"))) void deckengine_rt_audio_thread(const char *role) { tRole = role; }
__attribute__((visibility("default"))) void deckengine_rt_enter(void) { ++tDepth; }
__attribute__((visibility("default"))) void deckengine_rt_leave(void) {
  if (tDepth > 0) --tDepth;
}
__attribute__((visibility("default"))) unsigned deckengine_rt_allow(unsigned allowance) {
  const unsigned previous = tAllowances;
  if (allowance < kAllowanceCount) {
    tAllowances |= 1u << allowance;
    tOperations |= kAllowances[allowance].operations;
  }
  return previous;
}
__attribute__((visibility("default"))) void deckengine_rt_restore(unsigned previous) {
  tAllowances = previous;
  unsigned operations = 0;
  for (unsigned i = 0; i < kAllowanceCount; ++i)
    if (previous & (1u << i)) operations |= kAllowances[i].operations;
  tOperations = operations;
}

// Locks.
int pthread_mutex_lock(pthread_mutex_t *mutex) {
  NEXT(pthread_mutex_lock);
  onLock(mutex, "pthread_mutex_lock");
  return real(mutex);
}
int pthread_mutex_timedlock(pthread_mutex_t *mutex, const struct timespec *until) {
  NEXT(pthread_mutex_timedlock);
  onLock(mutex, "pthread_mutex_timedlock");
  return real(mutex, until);
}
int pthread_mutex_destroy(pthread_mutex_t *mutex) {
  NEXT(pthread_mutex_destroy);
  forgetMutex(mutex);
  return real(mutex);
}
int pthread_mutex_trylock(pthread_mutex_t *mutex) {
  NEXT(pthread_mutex_trylock);
  const int result = real(mutex);
  if (result == 0 && tRole == nullptr) noteControlLock(mutex);
  return result;
}
int pthread_rwlock_rdlock(pthread_rwlock_t *lock) {
  NEXT(pthread_rwlock_rdlock);
  onLock(lock, "pthread_rwlock_rdlock");
  return real(lock);
}
int pthread_rwlock_wrlock(pthread_rwlock_t *lock) {
  NEXT(pthread_rwlock_wrlock);
  onLock(lock, "pthread_rwlock_wrlock");
  return real(lock);
}

// Condition waits.
int pthread_cond_wait(pthread_cond_t *cond, pthread_mutex_t *mutex) {
  NEXT(pthread_cond_wait);
  check(soundlib_rt::kCondWait, "pthread_cond_wait");
  return real(cond, mutex);
}
int pthread_cond_timedwait(pthread_cond_t *cond, pthread_mutex_t *mutex, const struct timespec *until) {
  NEXT(pthread_cond_timedwait);
  check(soundlib_rt::kCondWait, "pthread_cond_timedwait");
  return real(cond, mutex, until);
}
int pthread_cond_clockwait(pthread_cond_t *cond, pthread_mutex_t *mutex, clockid_t clock,
                           const struct timespec *until) {
  NEXT(pthread_cond_clockwait);
  check(soundlib_rt::kCondWait, "pthread_cond_clockwait");
  return real(cond, mutex, clock, until);
}

// Sleeps.
int nanosleep(const struct timespec *duration, struct timespec *rest) {
  NEXT(nanosleep);
  check(soundlib_rt::kSleep, "nanosleep");
  return real(duration, rest);
}
int clock_nanosleep(clockid_t clock, int flags, const struct timespec *until, struct timespec *rest) {
  NEXT(clock_nanosleep);
  check(soundlib_rt::kSleep, "clock_nanosleep");
  return real(clock, flags, until, rest);
}
int usleep(useconds_t us) {
  NEXT(usleep);
  check(soundlib_rt::kSleep, "usleep");
  return real(us);
}
unsigned int sleep(unsigned int seconds) {
  NEXT(sleep);
  check(soundlib_rt::kSleep, "sleep");
  return real(seconds);
}

// File and console I/O.
int open(const char *path, int flags, ...) {
  NEXT(open);
  check(soundlib_rt::kFileIo, "open");
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
  va_end(args);
  return real(path, flags, mode);
}
int open64(const char *path, int flags, ...) {
  NEXT(open64);
  check(soundlib_rt::kFileIo, "open64");
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
  va_end(args);
  return real(path, flags, mode);
}
int openat(int dir, const char *path, int flags, ...) {
  NEXT(openat);
  check(soundlib_rt::kFileIo, "openat");
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
  va_end(args);
  return real(dir, path, flags, mode);
}
FILE *fopen(const char *path, const char *mode) {
  NEXT(fopen);
  check(soundlib_rt::kFileIo, "fopen");
  return real(path, mode);
}
FILE *fopen64(const char *path, const char *mode) {
  NEXT(fopen64);
  check(soundlib_rt::kFileIo, "fopen64");
  return real(path, mode);
}
ssize_t read(int fd, void *buffer, size_t count) {
  NEXT(read);
  check(soundlib_rt::kFileIo, "read");
  return real(fd, buffer, count);
}
ssize_t pread64(int fd, void *buffer, size_t count, off64_t offset) {
  NEXT(pread64);
  check(soundlib_rt::kFileIo, "pread64");
  return real(fd, buffer, count, offset);
}
ssize_t write(int fd, const void *buffer, size_t count) {
  NEXT(write);
  checkFd(fd, "write");
  return real(fd, buffer, count);
}
ssize_t pwrite64(int fd, const void *buffer, size_t count, off64_t offset) {
  NEXT(pwrite64);
  checkFd(fd, "pwrite64");
  return real(fd, buffer, count, offset);
}
size_t fread(void *buffer, size_t size, size_t count, FILE *stream) {
  NEXT(fread);
  checkStream(stream, "fread");
  return real(buffer, size, count, stream);
}
size_t fwrite(const void *buffer, size_t size, size_t count, FILE *stream) {
  NEXT(fwrite);
  checkStream(stream, "fwrite");
  return real(buffer, size, count, stream);
}
int fputs(const char *text, FILE *stream) {
  NEXT(fputs);
  checkStream(stream, "fputs");
  return real(text, stream);
}
int fputc(int c, FILE *stream) {
  NEXT(fputc);
  checkStream(stream, "fputc");
  return real(c, stream);
}
int fflush(FILE *stream) {
  NEXT(fflush);
  if (stream) checkStream(stream, "fflush");
  return real(stream);
}
int puts(const char *text) {
  NEXT(puts);
  check(soundlib_rt::kConsoleIo, "puts");
  return real(text);
}
int putchar(int c) {
  NEXT(putchar);
  check(soundlib_rt::kConsoleIo, "putchar");
  return real(c);
}
int vprintf(const char *format, va_list args) {
  NEXT(vprintf);
  check(soundlib_rt::kConsoleIo, "vprintf");
  return real(format, args);
}
int vfprintf(FILE *stream, const char *format, va_list args) {
  NEXT(vfprintf);
  checkStream(stream, "vfprintf");
  return real(stream, format, args);
}
int printf(const char *format, ...) {
  NEXT(vprintf);
  check(soundlib_rt::kConsoleIo, "printf");
  va_list args;
  va_start(args, format);
  const int result = real(format, args);
  va_end(args);
  return result;
}
int fprintf(FILE *stream, const char *format, ...) {
  NEXT(vfprintf);
  checkStream(stream, "fprintf");
  va_list args;
  va_start(args, format);
  const int result = real(stream, format, args);
  va_end(args);
  return result;
}

}  // extern "C"
