/*
 * Fills a capture queue's pool with equally sized blocks ahead of the mixer's need.
 */
#include "mixdown/capture_queue.hpp"

#include <new>

bool CaptureQueue::grow(size_t freeBlocks, unsigned int capacityFrames) {
  // The first call fixes the block length; later sizes are ignored.
  if (capacity_ == 0) capacity_ = capacityFrames;
  try {
    pool_.reserve(kRingBlocks);
    while (free_.size() < freeBlocks && pool_.size() < kRingBlocks - 1) {
      pool_.push_back(std::make_unique<CaptureBlock>(capacity_));
      free_.push(pool_.back().get());
    }
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}
