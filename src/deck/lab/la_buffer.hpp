// CLABuffer: the look-ahead ring that carries a deck's output to its
// pre-listen output. One writer (the main card's mixer thread, through the
// tap unit) and one reader (the pre-listen card's mixer thread) share it;
// control threads only reset it. The operation lock is held for at most two
// block copies or a reset. A mixer thread never blocks on it: it spins
// briefly, then treats the ring as full (the block is dropped) or empty
// (silence), so a control thread preempted inside a reset cannot hold up a
// card's mix.
//
// Positions: top (next element to write), needle (next element to read) and
// bottom (oldest element of the retained history). At most half the ring
// stays behind the needle as history; eight elements always stay free
// between top and bottom as a guard.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace deck {

// Capacity of every look-ahead ring, in elements: about 2.97 s of 44.1 kHz stereo.
inline constexpr int kLABufferSize = 262144;
inline constexpr int kLABufferGuard = 8;
inline constexpr int kLABufferMaxHistory = (kLABufferSize - kLABufferGuard) / 2;  // 131068

// Diagnostics raised where printing is not allowed (the mixer threads) are
// counted here and printed by the next control-thread call.
struct LABufferDiagnostics {
  std::atomic<int> valueErrors{0};
  std::atomic<int> internalErrors{0};
};

// A position in the ring, kept in 0..S; 0 and S name the same slot.
template <typename T>
class CLAValue {
 public:
  static constexpr int S = kLABufferSize;

  explicit CLAValue(LABufferDiagnostics *diagnostics = nullptr) : m_pDiagnostics(diagnostics) {}

  // Normalises `value` into 0..S; answers 1, or -2 when it stays outside.
  int SetValue(long long value) {
    value %= S;
    if (value < 0) value += S;
    m_nValue = static_cast<int>(value);
    if (m_nValue < 0 || m_nValue > S) {
      if (m_pDiagnostics) m_pDiagnostics->valueErrors.fetch_add(1, std::memory_order_relaxed);
      return -2;
    }
    return 1;
  }
  // Sets S itself, which a normalising SetValue never produces.
  void SetEnd() { m_nValue = S; }

  int GetValue() const {
    if (m_nValue > S && m_pDiagnostics) m_pDiagnostics->valueErrors.fetch_add(1, std::memory_order_relaxed);
    return m_nValue;
  }
  // The array index of the slot.
  int Index() const { return m_nValue % S; }

 private:
  int m_nValue = 0;
  LABufferDiagnostics *m_pDiagnostics;  // non-owning; the ring's own
};

template <typename T>
class CLABuffer {
 public:
  static constexpr int S = kLABufferSize;

  CLABuffer() : m_top(&m_diagnostics), m_bottom(&m_diagnostics), m_needle(&m_diagnostics) {
    m_pBuffer = new (std::nothrow) T[S];
    if (!m_pBuffer) std::printf("CLAValue:: Memory Allocation error! Unsufficient memory!");
    ResetBuffer(0);
  }
  ~CLABuffer() {
    ReportDiagnostics();
    delete[] m_pBuffer;
  }
  CLABuffer(const CLABuffer &) = delete;
  CLABuffer &operator=(const CLABuffer &) = delete;

  // Control thread: empties the ring and stores the running sample count.
  int ResetBuffer(long long counter) {
    ReportDiagnostics();
    std::lock_guard<std::mutex> operation(m_operationLock);
    m_top.SetValue(0);
    m_needle.SetValue(0);
    m_bottom.SetEnd();
    m_nCounter = counter;
    m_nResets.fetch_add(1, std::memory_order_release);
    return m_pBuffer ? 1 : -3;
  }

  // Writer's mixer thread: appends `count` elements; -1 when they do not fit
  // (or the lock stays taken).
  int FillBufferForward(const T *source, int count) {
    std::unique_lock<std::mutex> operation(m_operationLock, std::defer_lock);
    if (!LockBriefly(operation)) return -1;
    if (!m_pBuffer) return -3;
    if (count < 0 || count > S || count > FreeLocked()) return -1;
    int top = m_top.Index();
    if (top + count < S) {
      std::memcpy(m_pBuffer + top, source, sizeof(T) * static_cast<size_t>(count));
    } else {
      int first = S - top;
      std::memcpy(m_pBuffer + top, source, sizeof(T) * static_cast<size_t>(first));
      std::memcpy(m_pBuffer, source + first, sizeof(T) * static_cast<size_t>(count - first));
    }
    ToTop(count);
    return 1;
  }

  // Reader's mixer thread: consumes `count` elements into `destination` (or
  // skips them when `copy` is off). When fewer are available the destination
  // is zero-filled, nothing is consumed, and the answer is -1.
  int ReadBufferForward(T *destination, int count, bool copy) {
    std::unique_lock<std::mutex> operation(m_operationLock, std::defer_lock);
    if (!LockBriefly(operation) || count < 0 || count > S || count > UsedLocked()) {
      if (copy && destination && count > 0) std::memset(destination, 0, sizeof(T) * static_cast<size_t>(count));
      return -1;
    }
    if (copy) {
      if (!m_pBuffer) return -3;
      if (destination) {
        CopyFromNeedle(destination, count);
      }
    }
    ToNeedle(count, true);
    return 1;
  }

  // Reader's mixer thread, under the operation lock: `count` elements from
  // the needle on into `destination`, across the ring's end.
  void CopyFromNeedle(T *destination, int count) const {
    const int needle = m_needle.Index();
    if (needle + count < S) {
      std::memcpy(destination, m_pBuffer + needle, sizeof(T) * static_cast<size_t>(count));
    } else {
      const int first = S - needle;
      std::memcpy(destination, m_pBuffer + needle, sizeof(T) * static_cast<size_t>(first));
      std::memcpy(destination + first, m_pBuffer, sizeof(T) * static_cast<size_t>(count - first));
    }
  }

  // Reader's mixer thread: consumes up to `count` elements into
  // `destination` and answers how many: fewer when the ring holds fewer,
  // none when the lock stays taken.
  int ReadAvailableForward(T *destination, int count) {
    std::unique_lock<std::mutex> operation(m_operationLock, std::defer_lock);
    if (!LockBriefly(operation) || count <= 0 || !m_pBuffer) return 0;
    if (count > S) count = S;
    const int used = UsedLocked();
    if (count > used) count = used;
    CopyFromNeedle(destination, count);
    ToNeedle(count, true);
    return count;
  }

  // How often the ring was reset: a reader or writer that keeps its own
  // count of what passed through sees that it starts again from empty.
  unsigned GetResets() const { return m_nResets.load(std::memory_order_acquire); }

  int GetUsedBufferSizeForward() {
    std::lock_guard<std::mutex> operation(m_operationLock);
    return UsedLocked();
  }
  int GetFreeBufferSize() {
    std::lock_guard<std::mutex> operation(m_operationLock);
    return FreeLocked();
  }
  int GetHistorySize() {
    std::lock_guard<std::mutex> operation(m_operationLock);
    return HistoryUnlocked();
  }
  // Positions, for diagnostics and tests.
  int GetTop() const { return m_top.GetValue(); }
  int GetNeedle() const { return m_needle.GetValue(); }
  int GetBottom() const { return m_bottom.GetValue(); }
  long long GetCounter() const { return m_nCounter; }

 private:
  int UsedUnlocked() const {
    int top = m_top.Index(), needle = m_needle.Index();
    return needle <= top ? top - needle : top + S - needle;
  }
  int HistoryUnlocked() const {
    int needle = m_needle.GetValue(), bottom = m_bottom.GetValue();
    int history = bottom <= needle ? needle - bottom : needle + S - bottom;
    return history % S;
  }
  // Operation lock held.
  int UsedLocked() { return UsedUnlocked(); }
  int FreeLocked() { return S - kLABufferGuard - UsedUnlocked() - HistoryUnlocked(); }

  // Advances top by n; when it comes within the guard of bottom, the oldest
  // history is dropped.
  void ToTop(int n) {
    m_top.SetValue(static_cast<long long>(m_top.Index()) + n);
    int gap = m_bottom.Index() - m_top.Index();
    if (gap < 0) gap += S;
    if (gap < kLABufferGuard) m_bottom.SetValue(static_cast<long long>(m_top.Index()) + kLABufferGuard);
  }

  // Advances the needle by n (forward only); keeps at most half the ring as history.
  void ToNeedle(int n, bool forward) {
    if (!forward) return;
    int before = m_needle.Index();
    int usedBefore = UsedUnlocked();
    m_needle.SetValue(static_cast<long long>(before) + n);
    if (HistoryUnlocked() > kLABufferMaxHistory)
      m_bottom.SetValue(static_cast<long long>(m_needle.Index()) - kLABufferMaxHistory);
    if (n > usedBefore) m_diagnostics.internalErrors.fetch_add(1, std::memory_order_relaxed);
  }

  // Some tens of microseconds of trying: longer than any copy or reset.
  static bool LockBriefly(std::unique_lock<std::mutex> &lock) {
    for (int attempt = 0; attempt < 4096; ++attempt) {
      if (lock.try_lock()) return true;
#if defined(__x86_64__) || defined(__i386__)
      _mm_pause();
#endif
    }
    return false;
  }

  void ReportDiagnostics() {
    for (int n = m_diagnostics.valueErrors.exchange(0); n > 0; --n) std::printf("CLAValue::SetValue: Error!");
    for (int n = m_diagnostics.internalErrors.exchange(0); n > 0; --n) std::printf("INTERNAL CLABuffer Error!");
  }

  T *m_pBuffer = nullptr;
  LABufferDiagnostics m_diagnostics;
  CLAValue<T> m_top, m_bottom, m_needle;
  // Whole fill, read, reset and size computation. (No second lock for the
  // positions: every reader of them holds this one, and a blocking lock
  // there was one a control thread also took, on the mixer threads.)
  std::mutex m_operationLock;
  long long m_nCounter = 0;
  std::atomic<unsigned> m_nResets{0};
};

}  // namespace deck
