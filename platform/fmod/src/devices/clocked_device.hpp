// Devices paced by the system clock instead of a sound card: virtual
// devices (with an optional capture), the no-sound output, and ALSA
// devices that take samples without pacing (the `null` device).
#pragma once

#include <memory>
#include <vector>

#include "clock_pacer.hpp"
#include "output_device.hpp"
#include "wav_capture.hpp"

namespace soundlib {

class ClockedDevice final : public OutputDevice {
 public:
  // `speed`: how many times faster than real time the clock runs.
  ClockedDevice(const DeviceFormat &format, double speed, std::unique_ptr<WavCapture> capture);
  bool write(const float *block) override;
  bool nextWriteWaits() const override { return pacer_.nextBlockWaits(); }
  int blocksPerWake() const override { return static_cast<int>(pacer_.batch()); }
  bool mayWaitForFeeds() const override { return speed_ > 1.0; }
  void stall(std::chrono::nanoseconds by) override { pacer_.shift(by); }
  int64_t worstLateNanoseconds() const override { return pacer_.worstLateNs(); }
  bool pacedByClock() const override { return true; }
  int64_t drainAfterNextWriteNs() const override { return pacer_.drainAfterNextNs(); }
  void close() override;

  // Idle, the clock runs on as if silent blocks were written; a capture
  // gets those blocks too, so that it stays a true timeline.
  bool canIdle() const override { return true; }
  std::chrono::nanoseconds idleTickInterval() const override { return tickInterval_; }
  uint64_t idleTick() override { return playSilenceUntil(-1); }
  uint64_t endIdle(int64_t untilNs) override { return playSilenceUntil(untilNs); }
  int64_t idleFromNs() const override { return pacer_.nextSlotNs(); }
  int64_t blockPeriodNs() const override { return pacer_.periodNs(); }

 private:
  // -1: until now.
  uint64_t playSilenceUntil(int64_t untilNs);
  std::chrono::nanoseconds tickInterval_{0};  // zero without a capture
  double speed_;
  ClockPacer pacer_;
  std::unique_ptr<WavCapture> capture_;
  std::vector<unsigned char> bytes_;
};

}  // namespace soundlib
