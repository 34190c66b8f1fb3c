// The capture of a virtual device: a WAV file of exactly the bytes the
// device plays. The mixer thread only copies each block into a ring; a
// writer thread of its own writes the file, keeping its header current so
// that even an interrupted capture is a readable WAV; close() drains the
// ring and finalises the file.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fmod_common.h"

typedef struct sf_private_tag SNDFILE;

namespace soundlib {

class WavCapture {
 public:
  static std::unique_ptr<WavCapture> open(const std::string &path, int rate, int channels, FMOD_SOUND_FORMAT format,
                                          size_t ringBytes);
  ~WavCapture();

  // Mixer thread: appends whole frames. Waits (sleeping briefly) only when
  // the writer is a full ring behind: a capture loses nothing.
  void push(const unsigned char *bytes, size_t count);
  size_t ringBytes() const { return ring_.size(); }
  // Control thread: writes what is left and closes the file.
  void close();

 private:
  WavCapture() = default;
  void run();
  void drain();

  SNDFILE *file_ = nullptr;
  size_t frameBytes_ = 0;
  std::vector<unsigned char> ring_;
  std::atomic<uint64_t> written_{0}, read_{0};
  std::atomic<bool> running_{false};
  std::thread writer_;
};

}  // namespace soundlib
