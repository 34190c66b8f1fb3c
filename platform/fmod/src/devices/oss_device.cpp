// OSS playback through /dev/dsp*: the devices of the output type the engine
// enumerates as "OSS". Where the kernel offers none (the usual case today)
// the list is empty.
#include <fcntl.h>
#include <glob.h>
#include <linux/soundcard.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "oss_device.hpp"
#include "sample_format.hpp"

namespace soundlib {
namespace {

class OssDevice final : public OutputDevice {
 public:
  OssDevice(int fd, const DeviceFormat &format) : fd_(fd) {
    format_ = format;
    // Two bytes per sample: openOssDevice() accepts nothing but 16-bit.
    bytes_.assign(format.blockFrames * static_cast<size_t>(format.channels) * 2, 0);
  }
  ~OssDevice() override { close(); }

  // Runs on the mixer thread; write() blocks until the card has room.
  bool write(const float *block) override {
    convertToDevice(block, format_.blockFrames * static_cast<size_t>(format_.channels), FMOD_SOUND_FORMAT_PCM16,
                    bytes_.data());
    size_t done = 0;
    // The kernel may take only part of a block, so the rest is offered again from `done`. A signal
    // just repeats the call; any other error, or a write of nothing, abandons the block.
    while (done < bytes_.size()) {
      ssize_t n = ::write(fd_, bytes_.data() + done, bytes_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  void close() override {
    if (fd_ >= 0) ::close(fd_);
    // Marks the descriptor as closed, so the destructor may call close() again after an explicit
    // one.
    fd_ = -1;
  }

 private:
  int fd_;
  std::vector<unsigned char> bytes_;
};

}  // namespace

std::vector<DeviceInfo> ossDevices() {
  std::vector<DeviceInfo> devices;
  glob_t found{};
  // glob() returns non-zero when nothing matches, which leaves the list empty.
  if (glob("/dev/dsp*", 0, nullptr, &found) == 0) {
    for (size_t i = 0; i < found.gl_pathc; ++i) {
      DeviceInfo info;
      info.kind = DeviceInfo::Kind::Oss;
      info.name = found.gl_pathv[i];
      info.address = found.gl_pathv[i];
      devices.push_back(info);
    }
  }
  globfree(&found);
  return devices;
}

std::unique_ptr<OutputDevice> openOssDevice(const DeviceInfo &info, const DeviceFormat &wanted, FMOD_RESULT &why) {
  // Stays the answer for a failed open or a refused rate; the other failures set their own.
  why = FMOD_ERR_OUTPUT_INIT;
  int fd = ::open(info.address.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DeviceFormat format = wanted;
  format.format = FMOD_SOUND_FORMAT_PCM16;
  int fmt = AFMT_S16_LE, channels = format.channels, rate = format.rate;
  // The driver writes the value it chose back into the argument, so a successful call alone
  // doesn't prove that the format was granted.
  if (ioctl(fd, SNDCTL_DSP_SETFMT, &fmt) < 0 || fmt != AFMT_S16_LE) {
    ::close(fd);
    why = FMOD_ERR_OUTPUT_FORMAT;
    return nullptr;
  }
  // Another channel count can't be taken over as another rate can: the mixer's blocks are
  // interleaved for the count asked for.
  if (ioctl(fd, SNDCTL_DSP_CHANNELS, &channels) < 0 || channels != format.channels) {
    ::close(fd);
    why = FMOD_ERR_OUTPUT_CREATEBUFFER;
    return nullptr;
  }
  if (ioctl(fd, SNDCTL_DSP_SPEED, &rate) < 0) {
    ::close(fd);
    return nullptr;
  }
  // The granted rate may differ from the one asked for, say 44100 for 48000; the device carries
  // the real one in its format.
  format.rate = rate;
  why = FMOD_OK;
  // From here the device owns `fd` and closes it.
  return std::make_unique<OssDevice>(fd, format);
}

}  // namespace soundlib
