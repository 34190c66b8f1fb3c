// MPEG audio layers 1, 2 and 3 on libmpg123.
//
// Accurate mode scans every frame header once (mpg123_scan): the length is
// then exact and gapless (encoder delay and padding from the LAME/Info tag
// removed) and seeks are sample-exact through the frame index. Quick mode
// takes the length from the Info header or, failing that, estimates it from
// frames sampled across the file (mpeg_length_estimate.hpp).
#include <mpg123.h>

#include <cstring>
#include <mutex>

#include "decoder_registry.hpp"
#include "mpeg_length_estimate.hpp"

namespace soundlib {
namespace {

mpg123_ssize_t readCallback(void *handle, void *dst, size_t count) {
  return static_cast<mpg123_ssize_t>(static_cast<ByteSource *>(handle)->read(dst, count));
}

off_t seekCallback(void *handle, off_t offset, int whence) {
  return static_cast<off_t>(static_cast<ByteSource *>(handle)->seek(offset, whence));
}

// Answers whether the bytes at the start look like MPEG audio: an ID3v2 tag
// or a frame sync at offset 0. Used only for files whose name does not say
// MPEG, so that random data is not mistaken for a stream with junk in front.
bool startsLikeMpeg(ByteSource &source) {
  unsigned char head[4] = {};
  source.seek(0, SEEK_SET);
  size_t got = source.read(head, sizeof head);
  source.seek(0, SEEK_SET);
  if (got < 4) return false;
  if (std::memcmp(head, "ID3", 3) == 0) return true;
  return head[0] == 0xFF && (head[1] & 0xE0) == 0xE0;
}

class MpegDecoder final : public Decoder {
 public:
  MpegDecoder(std::unique_ptr<ByteSource> source, mpg123_handle *handle)
      : source_(std::move(source)), handle_(handle) {}
  ~MpegDecoder() override {
    mpg123_close(handle_);
    mpg123_delete(handle_);
  }

  bool start(const OpenOptions &options) {
    long rate = 0;
    int channels = 0, encoding = 0;
    // Before the decoder reads: the estimate moves the source under it.
    MpegLengthEstimate estimate;
    if (!options.accurateLength) {
      estimate = estimateMpegLength(*source_);
      source_->seek(0, SEEK_SET);
    }
    if (mpg123_open_handle(handle_, source_.get()) != MPG123_OK) return false;
    if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK) return false;
    if (rate <= 0 || channels < 1 || channels > 2) return false;
    // Fix the output layout to the first frame's: a stream that later
    // changes its channel count is mixed or doubled instead of changing shape.
    mpg123_format_none(handle_);
    mpg123_format(handle_, rate, channels, MPG123_ENC_SIGNED_16);
    mpg123_param(handle_, MPG123_ADD_FLAGS, channels == 1 ? MPG123_FORCE_MONO : MPG123_FORCE_STEREO, 0);

    if (options.accurateLength && mpg123_scan(handle_) != MPG123_OK) return false;
    off_t length = mpg123_length(handle_);
    if (length < 0) length = 0;
    // Without a frame count the decoder extrapolates the first frame's bitrate.
    if (!options.accurateLength && !estimate.hasFrameCountHeader && estimate.samples > 0)
      length = static_cast<off_t>(estimate.samples);

    info_.channels = channels;
    info_.rate = static_cast<int>(rate);
    info_.sourceBits = 16;
    info_.type = FMOD_SOUND_TYPE_MPEG;
    info_.frames = static_cast<uint64_t>(length);
    info_.framesExact = options.accurateLength;
    return true;
  }

  std::unique_ptr<ByteSource> releaseSourceForRetry() {
    mpg123_close(handle_);
    return std::move(source_);
  }

  size_t read(int16_t *out, size_t frames) override {
    const size_t frameBytes = sizeof(int16_t) * static_cast<size_t>(info_.channels);
    unsigned char *dst = reinterpret_cast<unsigned char *>(out);
    size_t want = frames * frameBytes, have = 0;
    while (have < want && !ended_) {
      size_t done = 0;
      int err = mpg123_read(handle_, dst + have, want - have, &done);
      have += done;
      if (err == MPG123_DONE || (err != MPG123_OK && err != MPG123_NEW_FORMAT && done == 0)) ended_ = true;
    }
    // A truncated last frame can leave half a sample frame: drop it.
    return have / frameBytes;
  }

  bool seek(uint64_t frame) override {
    ended_ = false;
    if (info_.framesExact && frame > info_.frames) frame = info_.frames;
    return mpg123_seek(handle_, static_cast<off_t>(frame), SEEK_SET) >= 0;
  }

 private:
  std::unique_ptr<ByteSource> source_;  // read by handle_ through the callbacks
  mpg123_handle *handle_;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<Decoder> probeMpeg(std::unique_ptr<ByteSource> &source, const OpenOptions &options,
                                   FMOD_RESULT &why) {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
  why = FMOD_ERR_FORMAT;

  bool namedMpeg = options.extension == "mp3" || options.extension == "mp2" || options.extension == "mp1" ||
                   options.extension == "mpa" || options.extension == "mpga";
  if (!namedMpeg && !startsLikeMpeg(*source)) return nullptr;

  int err = MPG123_OK;
  mpg123_handle *handle = mpg123_new(nullptr, &err);
  if (!handle) {
    why = FMOD_ERR_MEMORY;
    return nullptr;
  }
  mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
  // Look for the first frame in the first 64 KiB past any tag, no further:
  // a file that holds no audio is refused quickly instead of being searched.
  mpg123_param(handle, MPG123_RESYNC_LIMIT, 65536, 0);
  mpg123_replace_reader_handle(handle, readCallback, seekCallback, nullptr);
  mpg123_set_filesize(handle, static_cast<off_t>(source->size()));

  source->seek(0, SEEK_SET);
  auto decoder = std::make_unique<MpegDecoder>(std::move(source), handle);
  if (decoder->start(options)) return decoder;
  // Hand the source back untouched for the next probe.
  source = decoder->releaseSourceForRetry();
  return nullptr;
}

}  // namespace soundlib
