// The path of captured audio from a mixer thread to the mix-down writer:
// blocks taken from a pool made before capture starts, handed over through
// single-producer single-consumer rings, so that the mixer never allocates,
// never waits on a lock and never blocks.
//
// Threads:
//   mixer  - the captured system's mixer thread: takeFree(), pushFilled(),
//            countLost(). Wait-free.
//   writer - the mix-down writer thread (or the control thread while no
//            writer runs): popFilled(), giveBack().
//   keeper - the recorder's pool keeper (or the control thread while it
//            does not run): growTo(), release(). It is not the writer, so
//            that a writer stuck on a slow disk does not stop the pool
//            from growing; new blocks reach the mixer through a ring of
//            their own, so that every ring keeps one producer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// One captured block: up to `capacity` stereo frames, interleaved.
struct CaptureBlock {
  explicit CaptureBlock(unsigned int capacityFrames)
      : capacity(capacityFrames), samples(new float[static_cast<size_t>(capacityFrames) * 2]) {}
  unsigned int capacity;
  unsigned int frames = 0;
  std::unique_ptr<float[]> samples;
};

// A bounded single-producer single-consumer ring of block pointers.
class BlockRing {
 public:
  explicit BlockRing(size_t capacityPowerOfTwo) : slots_(capacityPowerOfTwo), mask_(capacityPowerOfTwo - 1) {}
  bool push(CaptureBlock *block) {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) > mask_) return false;
    slots_[tail & mask_] = block;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }
  CaptureBlock *pop() {
    const size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return nullptr;
    CaptureBlock *block = slots_[head & mask_];
    head_.store(head + 1, std::memory_order_release);
    return block;
  }
  size_t size() const { return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire); }
  size_t capacity() const { return mask_ + 1; }

 private:
  std::vector<CaptureBlock *> slots_;
  const size_t mask_;
  alignas(64) std::atomic<size_t> head_{0};
  alignas(64) std::atomic<size_t> tail_{0};
};

// The pool and the two rings of one captured system.
class CaptureQueue {
 public:
  // Room for this many blocks in all; the pool never grows beyond it.
  static constexpr size_t kRingBlocks = 1u << 16;

  CaptureQueue() : free_(kRingBlocks), spare_(kRingBlocks), filled_(kRingBlocks) {}
  CaptureQueue(const CaptureQueue &) = delete;
  CaptureQueue &operator=(const CaptureQueue &) = delete;

  // Mixer side.
  CaptureBlock *takeFree() {
    CaptureBlock *block = free_.pop();
    return block ? block : spare_.pop();
  }
  void pushFilled(CaptureBlock *block) { filled_.push(block); }  // never full: it holds the whole pool
  void countLost(unsigned int frames) { lostFrames_.fetch_add(frames, std::memory_order_relaxed); }

  // Writer side.
  CaptureBlock *popFilled() { return filled_.pop(); }
  void giveBack(CaptureBlock *block) { free_.push(block); }
  // Keeper side. Adds blocks of `capacityFrames` until the pool holds
  // `poolBlocks` (within the rings' room); false when memory ran out.
  bool growTo(size_t poolBlocks, unsigned int capacityFrames);
  // Frees the whole pool; only while no thread uses the queue and every
  // block is back (false, and nothing freed, when one is not).
  bool release();
  size_t freeCount() const { return free_.size() + spare_.size(); }
  size_t filledCount() const { return filled_.size(); }
  size_t poolSize() const { return pool_.size(); }
  unsigned int blockCapacity() const { return capacity_; }
  // Frames the mixer could not queue since the last call.
  uint64_t takeLostFrames() { return lostFrames_.exchange(0, std::memory_order_relaxed); }
  // Frames lost and not yet taken (any thread).
  uint64_t lostFramesNotTaken() const { return lostFrames_.load(std::memory_order_relaxed); }

 private:
  BlockRing free_;    // writer -> mixer: blocks written and given back
  BlockRing spare_;   // keeper -> mixer: blocks new to the pool
  BlockRing filled_;  // mixer -> writer
  std::vector<std::unique_ptr<CaptureBlock>> pool_;  // owns every block; keeper side
  unsigned int capacity_ = 0;
  std::atomic<uint64_t> lostFrames_{0};
};
