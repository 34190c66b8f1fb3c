// CritSect: the engine's only lock type. A named, non-recursive mutex whose
// Enter and Leave name their caller, so that the debug log shows who held
// what when a lock-up is being hunted.
//
// Lock order, outermost first: "global" -> "Coreglobal" -> "CVTCore::Load"
// -> per-deck and per-output locks -> the (unnamed) debug-log lock. A thread
// never enters a lock it already holds: the mutex is not recursive.
//
// Threads: any. Audio callbacks only ever take the small locks private to
// the data they share with control threads, never the control locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>

class CritSect {
 public:
  // constexpr so that the process-wide locks are constant-initialised: they
  // exist before any code of the library runs, whatever the load order.
  constexpr explicit CritSect(const char *name = nullptr) { setName(name); }
  CritSect(const CritSect &) = delete;
  CritSect &operator=(const CritSect &) = delete;

  // A non-null name (truncated to 255 characters) turns logging on; null
  // turns it off.
  constexpr void setName(const char *name) {
    m_bLogging = name != nullptr;
    int i = 0;
    if (name)
      for (; i < kNameCapacity - 1 && name[i] != '\0'; ++i) this->name[i] = name[i];
    for (int j = i; j < kNameCapacity; ++j) this->name[j] = '\0';
  }

  // Blocks until the lock is ours; logs "Enter" afterwards when named.
  void Enter(const char *function, const char *file, int line);
  // Takes the lock only if it is free at once (logging "Enter" as above);
  // false when another thread holds it.
  bool TryEnter(const char *function, const char *file, int line);
  // Releases the lock; logs "Leave" afterwards when named.
  void Leave(const char *function, const char *file, int line);

  const char *getName() const { return name; }
  bool isLogging() const { return m_bLogging; }

  static constexpr int kNameCapacity = 256;

  // Nesting depth over all locks of the process; it only feeds the log.
  static std::atomic<uint32_t> m_uiCritSectDepth;

 private:
  char name[kNameCapacity] = {};
  bool m_bLogging = false;
  std::mutex m_mutex;
};

// Enters on construction and leaves on destruction, so that every path out
// of a scope (early returns, exceptions) leaves the lock. The Leave line names
// the line where the lock is released, so every normal path out of a scope
// says where that is: `CRITSECT_RETURN(scope, value);` at a return,
// `CRITSECT_LEAVE(scope);` before a plain return and as the last statement of
// the block. Only an exception leaves through the destructor, which can only
// name the line where the scope entered; a normal path that forgot to say
// where it leaves does the same and is counted (leftAtEntryLine()), which the
// lock-log tests check.
class CritSectScope {
 public:
  CritSectScope(CritSect &lock, const char *function, const char *file, int line)
      : lock_(lock), function_(function), file_(file), line_(line), exceptions_(std::uncaught_exceptions()) {
    lock_.Enter(function_, file_, line_);
  }
  ~CritSectScope() {
    if (!held_) return;
    if (std::uncaught_exceptions() == exceptions_) {
      s_leftAtEntryLine.fetch_add(1, std::memory_order_relaxed);
      s_lastLeftAtEntryLine.store(line_, std::memory_order_relaxed);
      s_lastFileLeftAtEntryLine.store(file_, std::memory_order_relaxed);
    }
    lock_.Leave(function_, file_, line_);
  }
  CritSectScope(const CritSectScope &) = delete;
  CritSectScope &operator=(const CritSectScope &) = delete;

  // Releases the lock now, at `line`; the scope then releases nothing more.
  void leave(int line) {
    if (!held_) return;
    held_ = false;
    lock_.Leave(function_, file_, line);
  }
  // `value`, computed under the lock, after releasing it at `line`:
  // `return scope.leaving(work(), __LINE__);`
  template <typename T>
  T leaving(T value, int line) {
    leave(line);
    return value;
  }

  // Scopes that ended without an exception but without leave() either, so
  // that their Leave line named the Enter line; and the entry line and file
  // of the last such scope (for the message of the test that finds one).
  static uint64_t leftAtEntryLine() { return s_leftAtEntryLine.load(std::memory_order_relaxed); }
  static int lastLeftAtEntryLine() { return s_lastLeftAtEntryLine.load(std::memory_order_relaxed); }
  static const char *lastFileLeftAtEntryLine() { return s_lastFileLeftAtEntryLine.load(std::memory_order_relaxed); }

 private:
  CritSect &lock_;
  const char *function_;
  const char *file_;
  int line_;
  int exceptions_;
  bool held_ = true;

  static inline std::atomic<uint64_t> s_leftAtEntryLine{0};
  static inline std::atomic<int> s_lastLeftAtEntryLine{0};
  static inline std::atomic<const char *> s_lastFileLeftAtEntryLine{nullptr};
};

// The way to hold a lock for a block: `CRITSECT_SCOPE(core, m_coreLock);`
// declares the scope `core`, entered on this line with the calling function
// and file. Every normal way out of the block then names its own line:
#define CRITSECT_SCOPE(scope, lock) CritSectScope scope(lock, __func__, __FILE__, __LINE__)
// ... a return of a value computed under the lock (released after the value
// is computed, before the function's other locals are destroyed),
#define CRITSECT_RETURN(scope, ...) return (scope).leaving((__VA_ARGS__), __LINE__)
// ... or the release itself, before a plain return or at the end of the block.
#define CRITSECT_LEAVE(scope) (scope).leave(__LINE__)
