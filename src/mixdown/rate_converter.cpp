/*
 * Streams interleaved stereo floats through one libswresample context, which open() builds and
 * close() frees. convert() and flush() share run(), which appends to the caller's vector. Without
 * an open context run() returns false and compensate() does nothing.
 */
#include "mixdown/rate_converter.hpp"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

RateConverter::~RateConverter() { close(); }

bool RateConverter::open(int fromRate, int toRate) {
  // Reopening drops any tail not yet flushed.
  close();
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  if (swr_alloc_set_opts2(&swr_, &stereo, AV_SAMPLE_FMT_FLT, toRate, &stereo, AV_SAMPLE_FMT_FLT, fromRate, 0,
                          nullptr) < 0 ||
      swr_init(swr_) < 0) {
    // swr_free also nulls swr_, so isOpen() is false after a failed open().
    swr_free(&swr_);
    return false;
  }
  fromRate_ = fromRate;
  toRate_ = toRate;
  compensation_ = 0;
  return true;
}

void RateConverter::close() { swr_free(&swr_); }

bool RateConverter::run(const float *in, unsigned int frames, std::vector<float> &out) {
  if (!swr_) return false;
  // Room for what this input gives plus what the filter held back.
  const int room = swr_get_out_samples(swr_, static_cast<int>(frames)) + 16;
  if (room <= 0) return true;
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(room) * 2);
  uint8_t *to[1] = {reinterpret_cast<uint8_t *>(out.data() + at)};
  const uint8_t *from[1] = {reinterpret_cast<const uint8_t *>(in)};
  // Null input makes swr_convert drain the frames it holds; flush() relies on this.
  const int got = swr_convert(swr_, to, room, in ? from : nullptr, in ? static_cast<int>(frames) : 0);
  // With room 500 and got 480, the vector grew by 1000 floats and keeps 960; on failure it returns
  // to its old size.
  out.resize(at + static_cast<size_t>(got > 0 ? got : 0) * 2);
  return got >= 0;
}

bool RateConverter::convert(const float *in, unsigned int frames, std::vector<float> &out) {
  return frames == 0 || run(in, frames, out);
}

bool RateConverter::flush(std::vector<float> &out) { return run(nullptr, 0, out); }

void RateConverter::compensate(int delta, int distance) {
  // The resampler's compensation ends after `distance` frames: it is set
  // again for every block.
  if (!swr_ || (delta == 0 && compensation_ == 0)) return;
  // Stored only on success, so a refused return to 0 is tried again at the next call.
  if (swr_set_compensation(swr_, delta, delta == 0 ? 0 : distance) >= 0) compensation_ = delta;
}
