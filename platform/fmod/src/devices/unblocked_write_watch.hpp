// Tells a device that blocks on its own clock from one that takes every
// write at once (`null`, a `file` over `null`, a plug chain ending in one),
// whatever the PCM is called: a device with a clock cannot take more than
// its buffer plus what it has played since the first write.
#pragma once

#include <time.h>

#include <cstddef>
#include <cstdint>

namespace soundlib {

class UnblockedWriteWatch {
 public:
  // `bufferFrames`: what the device holds; `rate`: its frames per second.
  UnblockedWriteWatch(size_t bufferFrames, size_t periodFrames, int rate)
      : allowanceFrames_(static_cast<double>(bufferFrames + 2 * periodFrames)), rate_(rate) {}

  // Before handing frames over.
  void beforeWrite() {
    if (started_) return;
    startNs_ = nowNs();
    started_ = true;
  }

  // After `frames` were taken: whether the device has now taken clearly more
  // than a clock could have let through. 5% spare covers a card whose
  // crystal runs fast against the system clock.
  bool took(size_t frames) {
    accepted_ += frames;
    const double elapsed = static_cast<double>(nowNs() - startNs_) * 1e-9;
    return static_cast<double>(accepted_) > allowanceFrames_ + elapsed * rate_ * 1.05;
  }

  // After an under-run the buffer is empty again: count from scratch.
  void restart() {
    started_ = false;
    accepted_ = 0;
  }

 private:
  static int64_t nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  }

  double allowanceFrames_;
  int rate_;
  int64_t startNs_ = 0;
  uint64_t accepted_ = 0;
  bool started_ = false;
};

}  // namespace soundlib
