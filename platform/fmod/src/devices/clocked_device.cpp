#include "clocked_device.hpp"

#include "sample_format.hpp"

namespace soundlib {

ClockedDevice::ClockedDevice(const DeviceFormat &format, double speed, std::unique_ptr<WavCapture> capture)
    : speed_(speed),
      pacer_(static_cast<double>(format.blockFrames) / format.rate / speed, format.blockCount),
      capture_(std::move(capture)) {
  format_ = format;
  bytes_.assign(format.blockFrames * static_cast<size_t>(format.channels) * deviceSampleBytes(format.format), 0);
}

// Runs on the mixer thread.
bool ClockedDevice::write(const float *block) {
  if (capture_) {
    const size_t samples = format_.blockFrames * static_cast<size_t>(format_.channels);
    convertToDevice(block, samples, format_.format, bytes_.data());
    capture_->push(bytes_.data(), bytes_.size());
  }
  return pacer_.blockDone();
}

void ClockedDevice::close() {
  if (capture_) capture_->close();
}

}  // namespace soundlib
