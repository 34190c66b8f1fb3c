/*
 * Plays blocks against the system clock. A written block is converted into the shared `bytes_`
 * buffer and pushed to the capture, if there is one, and the pacer then sleeps or returns. While
 * idle, the pacer counts the blocks that have gone by, and that many silent ones go to the
 * capture, keeping its length true to the clock.
 */
#include "clocked_device.hpp"

#include <algorithm>

#include "sample_format.hpp"

namespace soundlib {

ClockedDevice::ClockedDevice(const DeviceFormat &format, double speed, std::unique_ptr<WavCapture> capture)
    : speed_(speed),
      pacer_(static_cast<double>(format.blockFrames) / format.rate / speed, format.blockCount,
             blocksPerWakeFor(format.blockFrames, format.blockCount)),
      capture_(std::move(capture)) {
  format_ = format;
  bytes_.assign(format.blockFrames * static_cast<size_t>(format.channels) * deviceSampleBytes(format.format), 0);
  if (capture_) {
    // A quarter of the capture's ring: the silence of one tick always fits.
    const double ringSeconds = static_cast<double>(capture_->ringBytes()) /
                               (static_cast<double>(bytes_.size()) / static_cast<double>(format.blockFrames)) /
                               format.rate / speed;
    // A 262144-byte ring of 16-bit stereo at 48000 Hz and speed 1 holds about 1.37 s, so a tick
    // comes every 0.34 s.
    tickInterval_ = std::chrono::nanoseconds(static_cast<int64_t>(ringSeconds / 4 * 1e9));
  }
}

// Runs on the mixer thread.
uint64_t ClockedDevice::playSilenceUntil(int64_t untilNs) {
  const uint64_t blocks = untilNs < 0 ? pacer_.skipToNow() : pacer_.skipTo(untilNs);
  if (capture_ && blocks > 0) {
    std::fill(bytes_.begin(), bytes_.end(), 0);  // silence in every format this device takes
    for (uint64_t b = 0; b < blocks; ++b) capture_->push(bytes_.data(), bytes_.size());
  }
  return blocks;
}

// Runs on the mixer thread.
bool ClockedDevice::write(const float *block) {
  if (capture_) {
    const size_t samples = format_.blockFrames * static_cast<size_t>(format_.channels);
    convertToDevice(block, samples, format_.format, bytes_.data());
    capture_->push(bytes_.data(), bytes_.size());
  }
  // The result tells whether the block met its deadline, not how the capture fared.
  return pacer_.blockDone();
}

void ClockedDevice::close() {
  if (capture_) capture_->close();
}

}  // namespace soundlib
