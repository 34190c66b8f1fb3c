// Paces a mixer like a sound card would: block k must be handed over before
// the device starts playing it, at anchor + k x period; the device buffers
// `blockCount` blocks, so the mixer may run that far ahead and no further.
// Sleeps with absolute deadlines (clock_nanosleep), so the pace never drifts.
//
// The mixer may be woken once for several blocks (blocksPerWake() in
// output_device.hpp) and then writes them in one go: each wake of a thread
// costs tens of microseconds on a virtual machine, as much as mixing a
// block. A block is still mixed no earlier than the buffer's length before
// it plays, so a control change is heard no later than with a wake per
// block; a batch's first blocks are mixed later than they could be.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace soundlib {

class ClockPacer {
 public:
  // `batch`: blocks written per wake.
  ClockPacer(double periodSeconds, int blockCount, int batch = 1)
      : periodNs_(static_cast<int64_t>(periodSeconds * 1e9)),
        ahead_(blockCount > 1 ? blockCount - 1 : 1),
        batch_(std::clamp<int64_t>(batch, 1, ahead_)) {}

  // After block number `written_` has been handed over: answers whether it
  // met its deadline, then sleeps until the device has room for the next.
  bool blockDone() {
    const int64_t now = nowNs();
    if (!started_) {
      // The first block starts playing once the buffer holds `ahead_` blocks.
      anchorNs_ = now + ahead_ * periodNs_;
      started_ = true;
    }
    bool onTime = true;
    const int64_t deadline = anchorNs_ + written_ * periodNs_;
    if (now > deadline) {
      // The device ran dry: it restarts from now, as a card recovers from an under-run.
      onTime = false;
      if (now - deadline > worstLateNs_) worstLateNs_ = now - deadline;
      anchorNs_ = now - written_ * periodNs_;
    }
    ++written_;
    if (batchLeft_ > 0) {
      // The last wait made room for this block too.
      --batchLeft_;
      return onTime;
    }
    // Until there is room for the whole next batch.
    sleepUntil(anchorNs_ + (written_ + batch_ - 1 - ahead_) * periodNs_);
    batchLeft_ = batch_ - 1;
    return onTime;
  }

  // Blocks the mixer writes per wake, and whether the next block ends one.
  int64_t batch() const { return batch_; }
  bool nextBlockWaits() const { return batchLeft_ == 0; }

  // While the mixer writes nothing: when the device has room for the next
  // block (it had room since then, had the mixer been writing).
  int64_t nextSlotNs() const { return anchorNs_ + (written_ - ahead_) * periodNs_; }
  int64_t periodNs() const { return periodNs_; }
  // The blocks the device would have taken by `untilNs`, had the mixer gone
  // on writing: counted as written (the device played silence in their
  // place), so that the next block keeps the grid. Answers how many.
  uint64_t skipTo(int64_t untilNs) {
    if (!started_) return 0;
    const int64_t since = untilNs - nextSlotNs();
    if (since < 0) return 0;
    const int64_t skipped = since / periodNs_ + 1;
    written_ += skipped;
    batchLeft_ = 0;  // the next block starts a batch
    return static_cast<uint64_t>(skipped);
  }

  uint64_t skipToNow() { return skipTo(nowNs()); }

  // How late the latest of the late blocks was.
  int64_t worstLateNs() const { return worstLateNs_; }

  // When the device will have played every block handed over, once the
  // next one is (CLOCK_MONOTONIC ns): its deadline's end, or a period from
  // now for a block that comes late (the device restarts with it).
  int64_t drainAfterNextNs() const {
    const int64_t now = nowNs();
    if (!started_) return now + (ahead_ + 1) * periodNs_;
    return std::max(anchorNs_ + (written_ + 1) * periodNs_, now + periodNs_);
  }

  // Time stood still (the mixer waited on purpose): move every deadline.
  void shift(std::chrono::nanoseconds by) { anchorNs_ += by.count(); }

 private:
  static int64_t nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  }
  static void sleepUntil(int64_t ns) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1000000000);
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
  }

  int64_t periodNs_;
  int64_t ahead_;
  int64_t batch_;
  int64_t batchLeft_ = 0;  // blocks of the current batch still to come
  int64_t anchorNs_ = 0;
  int64_t written_ = 0;
  int64_t worstLateNs_ = 0;
  bool started_ = false;
};

}  // namespace soundlib
