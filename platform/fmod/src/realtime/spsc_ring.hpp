// Single-producer single-consumer rings of plain values. The producer and
// the consumer each own one counter; neither ever waits for the other, and
// neither allocates after construction.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace soundlib {

// The counters are shared by two threads without a lock.
static_assert(std::atomic<uint64_t>::is_always_lock_free, "ring counters must be lock-free");

// Interleaved float frames. Counters run freely (64-bit) and count frames.
class FrameRing {
 public:
  // Allocates; control thread only, while neither side runs.
  void allocate(size_t frames, int channels) {
    size_t cap = 1;
    while (cap < frames) cap <<= 1;
    capacity_ = cap;
    channels_ = channels;
    data_.assign(cap * static_cast<size_t>(channels), 0.0f);
    reset();
  }
  void reset() {
    written_.store(0, std::memory_order_relaxed);
    read_.store(0, std::memory_order_relaxed);
  }
  size_t capacity() const { return capacity_; }
  int channels() const { return channels_; }

  // Producer side.
  uint64_t written() const { return written_.load(std::memory_order_relaxed); }
  uint64_t readForProducer() const { return read_.load(std::memory_order_acquire); }
  size_t freeFrames() const { return capacity_ - static_cast<size_t>(written() - readForProducer()); }
  void write(const float *frames, size_t count) {
    uint64_t w = written();
    const size_t ch = static_cast<size_t>(channels_);
    // At most two runs: up to the end of the storage, then from its start.
    for (size_t done = 0; done < count;) {
      const size_t at = static_cast<size_t>((w + done) & (capacity_ - 1));
      const size_t run = std::min(count - done, capacity_ - at);
      std::memcpy(&data_[at * ch], frames + done * ch, run * ch * sizeof(float));
      done += run;
    }
    written_.store(w + count, std::memory_order_release);
  }

  // Consumer side.
  uint64_t readCount() const { return read_.load(std::memory_order_relaxed); }
  uint64_t available() const { return written_.load(std::memory_order_acquire) - readCount(); }
  uint64_t writtenForConsumer() const { return written_.load(std::memory_order_acquire); }
  void read(float *frames, size_t count) {
    uint64_t r = readCount();
    const size_t ch = static_cast<size_t>(channels_);
    for (size_t done = 0; done < count;) {
      const size_t at = static_cast<size_t>((r + done) & (capacity_ - 1));
      const size_t run = std::min(count - done, capacity_ - at);
      std::memcpy(frames + done * ch, &data_[at * ch], run * ch * sizeof(float));
      done += run;
    }
    read_.store(r + count, std::memory_order_release);
  }
  // Frame number `frame`, which must be written and not yet read: until the
  // consumer reads past it, its storage is the consumer's alone, so it may
  // be changed in place (a cut's crossfade).
  float *frameAt(uint64_t frame) { return &data_[static_cast<size_t>(frame & (capacity_ - 1)) * static_cast<size_t>(channels_)]; }
  // Drops everything before frame number `to`: never beyond what is
  // written, never back to frames already given up (the producer may have
  // written over them).
  void skipTo(uint64_t to) {
    const uint64_t w = written_.load(std::memory_order_acquire);
    const uint64_t r = readCount();
    if (to > w) to = w;
    if (to > r) read_.store(to, std::memory_order_release);
  }

 private:
  std::vector<float> data_;
  size_t capacity_ = 0;
  int channels_ = 0;
  std::atomic<uint64_t> written_{0};
  std::atomic<uint64_t> read_{0};
};

// A fixed-capacity queue of small structs.
template <typename T, size_t Capacity>
class SpscQueue {
  static_assert((Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");

 public:
  void reset() {
    head_.store(0, std::memory_order_relaxed);
    tail_.store(0, std::memory_order_relaxed);
  }
  bool push(const T &value) {
    uint64_t t = tail_.load(std::memory_order_relaxed);
    if (t - head_.load(std::memory_order_acquire) >= Capacity) return false;
    items_[t & (Capacity - 1)] = value;
    tail_.store(t + 1, std::memory_order_release);
    return true;
  }
  bool full() const { return tail_.load(std::memory_order_relaxed) - head_.load(std::memory_order_acquire) >= Capacity; }
  const T *front() const {
    uint64_t h = head_.load(std::memory_order_relaxed);
    if (h == tail_.load(std::memory_order_acquire)) return nullptr;
    return &items_[h & (Capacity - 1)];
  }
  // Consumer side: how many items wait, and the one `i` places behind the
  // front (null past the last).
  size_t size() const {
    return static_cast<size_t>(tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_relaxed));
  }
  const T *peek(size_t i) const {
    const uint64_t h = head_.load(std::memory_order_relaxed);
    if (h + i >= tail_.load(std::memory_order_acquire)) return nullptr;
    return &items_[(h + i) & (Capacity - 1)];
  }
  void pop() { head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

 private:
  T items_[Capacity]{};
  std::atomic<uint64_t> head_{0};
  std::atomic<uint64_t> tail_{0};
};

}  // namespace soundlib
