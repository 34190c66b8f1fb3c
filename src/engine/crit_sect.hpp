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
// of a scope (early returns, exceptions) leaves the lock. A scope that knows
// where it releases says so with leave() or leaving(), and the Leave line
// names that line; one left by its destructor names the line where it entered.
class CritSectScope {
 public:
  CritSectScope(CritSect &lock, const char *function, const char *file, int line)
      : lock_(lock), function_(function), file_(file), line_(line) {
    lock_.Enter(function_, file_, line_);
  }
  ~CritSectScope() {
    if (held_) lock_.Leave(function_, file_, line_);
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

 private:
  CritSect &lock_;
  const char *function_;
  const char *file_;
  int line_;
  bool held_ = true;
};

#define CRITSECT_CONCAT_(a, b) a##b
#define CRITSECT_CONCAT(a, b) CRITSECT_CONCAT_(a, b)
#define CRITSECT_SCOPE(lock) \
  CritSectScope CRITSECT_CONCAT(critSectScope_, __LINE__)(lock, __func__, __FILE__, __LINE__)
