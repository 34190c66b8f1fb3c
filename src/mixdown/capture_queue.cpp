/*
 * Grows and frees the pool of blocks whose pointers travel through the rings.
 */
#include "mixdown/capture_queue.hpp"

#include <new>

bool CaptureQueue::growTo(size_t poolBlocks, unsigned int capacityFrames) {
  // The first block size holds until release().
  if (capacity_ == 0) capacity_ = capacityFrames;
  try {
    pool_.reserve(kRingBlocks);
    while (pool_.size() < poolBlocks && pool_.size() < kRingBlocks - 1) {
      pool_.push_back(std::make_unique<CaptureBlock>(capacity_));
      spare_.push(pool_.back().get());
    }
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

bool CaptureQueue::release() {
  // A block still held outside the rings leaves the sum short, say 9 of 10.
  if (filled_.size() != 0 || free_.size() + spare_.size() != pool_.size()) return false;
  while (free_.pop()) {
  }
  while (spare_.pop()) {
  }
  pool_.clear();
  pool_.shrink_to_fit();
  capacity_ = 0;
  return true;
}
