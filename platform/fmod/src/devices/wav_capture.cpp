/*
 * Passes a device's bytes from the mixer thread to a writer thread through a ring, and from there
 * into a WAV file. written_ and read_ are byte totals that only grow: push() advances the first,
 * drain() the second, and their difference is what waits in the ring. close() must not overlap
 * push(), because it ends the thread that makes room.
 */
#include "wav_capture.hpp"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "sample_format.hpp"

namespace soundlib {

std::unique_ptr<WavCapture> WavCapture::open(const std::string &path, int rate, int channels,
                                             FMOD_SOUND_FORMAT format, size_t ringBytes) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  switch (format) {
    case FMOD_SOUND_FORMAT_PCMFLOAT: info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT; break;
    case FMOD_SOUND_FORMAT_PCM32: info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_32; break;
    case FMOD_SOUND_FORMAT_PCM24: info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24; break;
    default: info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16; break;
  }
  SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) {
    std::fprintf(stderr, "virtual device: cannot create capture file %s: %s\n", path.c_str(), sf_strerror(nullptr));
    return nullptr;
  }
  sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
  std::unique_ptr<WavCapture> capture(new WavCapture());
  capture->file_ = file;
  capture->frameBytes_ = deviceSampleBytes(format) * static_cast<size_t>(channels);
  // Whole frames keep the wrap from splitting one. With 4-byte frames, 10000 bytes would be 2500
  // frames, so the minimum makes it 16384 bytes.
  const size_t frames = std::max<size_t>(ringBytes / capture->frameBytes_, 4096);
  capture->ring_.assign(frames * capture->frameBytes_, 0);
  capture->running_.store(true);
  // Started last, since run() uses the file and ring at once.
  capture->writer_ = std::thread([c = capture.get()] { c->run(); });
  return capture;
}

WavCapture::~WavCapture() { close(); }

void WavCapture::push(const unsigned char *bytes, size_t count) {
  const size_t cap = ring_.size();
  size_t done = 0;
  while (done < count) {
    const uint64_t w = written_.load(std::memory_order_relaxed);
    // The acquire pairs with the release in drain(), so bytes are overwritten only after they were
    // written out.
    const size_t room = cap - static_cast<size_t>(w - read_.load(std::memory_order_acquire));
    if (room == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    const size_t n = std::min(room, count - done);
    for (size_t i = 0; i < n;) {
      // In a 16384-byte ring at 16000, 1000 bytes go in as 384 at the end and 616 at the start.
      const size_t at = static_cast<size_t>((w + i) % cap);
      const size_t piece = std::min(n - i, cap - at);
      std::memcpy(&ring_[at], bytes + done + i, piece);
      i += piece;
    }
    written_.store(w + n, std::memory_order_release);
    done += n;
  }
}

// Writes whatever is in the ring, in whole frames.
void WavCapture::drain() {
  const size_t cap = ring_.size();
  for (;;) {
    const uint64_t r = read_.load(std::memory_order_relaxed);
    size_t avail = static_cast<size_t>(written_.load(std::memory_order_acquire) - r);
    const size_t at = static_cast<size_t>(r % cap);
    // Stops at the ring's end; the next pass takes the wrapped rest.
    size_t n = std::min(avail, cap - at);
    n -= n % frameBytes_;
    if (n == 0) return;
    sf_write_raw(file_, &ring_[at], static_cast<sf_count_t>(n));
    read_.store(r + n, std::memory_order_release);
  }
}

// Runs on the capture's writer thread.
void WavCapture::run() {
  while (running_.load(std::memory_order_acquire)) {
    drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Picks up what was pushed after the last pass.
  drain();
}

void WavCapture::close() {
  // Makes the destructor harmless after an explicit close().
  if (!file_) return;
  running_.store(false, std::memory_order_release);
  // The writer uses file_ until it is joined.
  if (writer_.joinable()) writer_.join();
  sf_write_sync(file_);
  sf_close(file_);
  file_ = nullptr;
}

}  // namespace soundlib
