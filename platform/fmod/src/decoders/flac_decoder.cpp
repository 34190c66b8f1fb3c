// Native FLAC on libFLAC, at every width the format allows (4 to 32 bits),
// widened or rounded to 16 bits like every other source.
//
// Files met in the wild do not always tell their length: STREAMINFO may
// hold 0 (an encoder that could not seek back) or a count that the frames
// contradict (a file cut or joined). The length is then what the frames
// say: the last frame's header, found from the end of the file, gives the
// number of its first sample and its block size. The decoder is handed
// that length in STREAMINFO (patched as the bytes pass through the read
// callback), so that its seeks search the whole stream. A frame that fails
// its CRC is played as silence of its length, as libFLAC hands it over,
// instead of ending the song there.
#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../pcm_convert.hpp"
#include "decoder_registry.hpp"

namespace soundlib {
namespace {

constexpr int kMaxChannels = 8;
// The tail searched for the last frame header: larger than any frame an
// encoder writes for music (a 4608-sample stereo block at 24 bits is 28 KB
// unencoded).
constexpr int64_t kTailBytes = 256 * 1024;

struct StreamInfo {
  unsigned minBlock = 0, maxBlock = 0;
  unsigned rate = 0, channels = 0, bits = 0;
  uint64_t total = 0;
  int64_t offset = -1;  // where its 34 bytes start in the file
};

uint8_t crc8(const uint8_t *data, size_t size) {
  uint8_t crc = 0;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int b = 0; b < 8; ++b) crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

// Bytes of an ID3v2 tag at the start (which libFLAC skips), or 0.
int64_t id3Length(ByteSource &source) {
  uint8_t head[10] = {};
  source.seek(0, SEEK_SET);
  if (source.read(head, 10) != 10 || std::memcmp(head, "ID3", 3) != 0) return 0;
  int64_t size = (head[6] & 0x7F) << 21 | (head[7] & 0x7F) << 14 | (head[8] & 0x7F) << 7 | (head[9] & 0x7F);
  return 10 + size + ((head[5] & 0x10) ? 10 : 0);
}

bool readStreamInfo(ByteSource &source, StreamInfo &info) {
  const int64_t start = id3Length(source);
  uint8_t bytes[8 + 34] = {};
  if (source.seek(start, SEEK_SET) < 0 || source.read(bytes, sizeof bytes) != sizeof bytes) return false;
  if (std::memcmp(bytes, "fLaC", 4) != 0 || (bytes[4] & 0x7F) != 0) return false;  // STREAMINFO comes first
  const uint8_t *s = bytes + 8;
  info.minBlock = static_cast<unsigned>(s[0] << 8 | s[1]);
  info.maxBlock = static_cast<unsigned>(s[2] << 8 | s[3]);
  info.rate = static_cast<unsigned>(s[10] << 12 | s[11] << 4 | s[12] >> 4);
  info.channels = ((s[12] >> 1) & 7u) + 1;
  info.bits = static_cast<unsigned>(((s[12] & 1) << 4 | s[13] >> 4) + 1);
  info.total = static_cast<uint64_t>(s[13] & 0x0F) << 32 | static_cast<uint64_t>(s[14]) << 24 |
               static_cast<uint64_t>(s[15]) << 16 | static_cast<uint64_t>(s[16]) << 8 | s[17];
  info.offset = start + 8;
  return true;
}

// A frame header at `p` (with `left` bytes after it) consistent with the
// stream: answers the sample just past the frame, or 0 when it is none.
uint64_t frameEnd(const uint8_t *p, size_t left, const StreamInfo &info) {
  if (left < 6 || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8) return 0;
  const bool variable = p[1] & 1;
  const unsigned blockCode = p[2] >> 4, rateCode = p[2] & 0x0F;
  const unsigned channelCode = p[3] >> 4, sizeCode = (p[3] >> 1) & 7;
  if (blockCode == 0 || rateCode == 15 || channelCode > 10 || sizeCode == 3 || (p[3] & 1)) return 0;
  const unsigned channels = channelCode < 8 ? channelCode + 1 : 2;
  if (channels != info.channels) return 0;
  // Width and rate, where the header names them, are the stream's.
  static constexpr unsigned kBits[8] = {0, 8, 12, 0, 16, 20, 24, 32};
  if (sizeCode != 0 && kBits[sizeCode] != info.bits) return 0;
  static constexpr unsigned kRates[12] = {0, 88200, 176400, 192000, 8000, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
  if (rateCode >= 1 && rateCode <= 11 && kRates[rateCode] != info.rate) return 0;
  // The frame or sample number, UTF-8 coded (up to 36 bits in 7 bytes).
  size_t at = 4;
  const uint8_t lead = p[at++];
  int more = 0;
  uint64_t number = 0;
  if (lead < 0x80) {
    number = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    number = lead & 0x1F, more = 1;
  } else if ((lead & 0xF0) == 0xE0) {
    number = lead & 0x0F, more = 2;
  } else if ((lead & 0xF8) == 0xF0) {
    number = lead & 0x07, more = 3;
  } else if ((lead & 0xFC) == 0xF8) {
    number = lead & 0x03, more = 4;
  } else if ((lead & 0xFE) == 0xFC) {
    number = lead & 0x01, more = 5;
  } else if (lead == 0xFE) {
    more = 6;
  } else {
    return 0;
  }
  for (int i = 0; i < more; ++i) {
    if (at >= left || (p[at] & 0xC0) != 0x80) return 0;
    number = number << 6 | (p[at++] & 0x3F);
  }
  unsigned block = 0;
  if (blockCode == 1) {
    block = 192;
  } else if (blockCode <= 5) {
    block = 576u << (blockCode - 2);
  } else if (blockCode == 6) {
    if (at >= left) return 0;
    block = p[at++] + 1u;
  } else if (blockCode == 7) {
    if (at + 1 >= left) return 0;
    block = (p[at] << 8 | p[at + 1]) + 1u;
    at += 2;
  } else {
    block = 256u << (blockCode - 8);
  }
  if (info.maxBlock > 0 && block > info.maxBlock) return 0;
  if (rateCode == 12) at += 1;
  if (rateCode == 13 || rateCode == 14) at += 2;
  if (at >= left || crc8(p, at) != p[at]) return 0;
  const uint64_t first = variable ? number : number * info.minBlock;
  return first + block;
}

// The sample just past the last frame, from the last frame header in the
// file's tail; 0 when none is found.
uint64_t lengthFromLastFrame(ByteSource &source, const StreamInfo &info) {
  const int64_t size = source.size();
  const int64_t from = std::max<int64_t>(info.offset + 34, size - kTailBytes);
  if (size - from < 6) return 0;  // no room for a frame header
  std::vector<uint8_t> tail(static_cast<size_t>(size - from));
  if (source.seek(from, SEEK_SET) < 0 || source.read(tail.data(), tail.size()) != tail.size()) return 0;
  // Headers are searched from the end backwards: a sync pattern inside the
  // audio of the last frame must also pass the header's CRC-8 and name the
  // stream's channels, width, rate and largest block to be taken.
  for (size_t i = tail.size() - 6; i-- > 0;) {
    const uint64_t end = frameEnd(&tail[i], tail.size() - i, info);
    if (end > 0) return end;
  }
  return 0;
}

class FlacDecoder final : public Decoder {
 public:
  explicit FlacDecoder(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {}
  ~FlacDecoder() override {
    if (decoder_) FLAC__stream_decoder_delete(decoder_);
  }

  bool start() {
    StreamInfo header;
    if (!readStreamInfo(*source_, header)) return false;
    if (header.channels < 1 || header.channels > kMaxChannels || header.rate < 1000 || header.rate > 768000 ||
        header.bits < 4 || header.bits > 32)
      return false;
    stream_ = header;
    uint64_t frames = header.total;
    const uint64_t fromFrames = lengthFromLastFrame(*source_, header);
    if (fromFrames > 0) frames = fromFrames;
    decoder_ = FLAC__stream_decoder_new();
    if (!decoder_) return false;
    patchedTotal_ = frames;
    if (FLAC__stream_decoder_init_stream(decoder_, readCallback, seekCallback, tellCallback, lengthCallback,
                                         eofCallback, writeCallback, nullptr, errorCallback,
                                         this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
      return false;
    source_->seek(0, SEEK_SET);
    if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder_)) return false;
    // No FLAC stream holds more than a few thousand frames per byte (digital
    // silence in the largest blocks: about 3 300); a length beyond that is a
    // damaged number, and the frames are counted instead.
    constexpr uint64_t kMaxFramesPerByte = 4096;
    if (frames / kMaxFramesPerByte > static_cast<uint64_t>(std::max<int64_t>(source_->size(), 1)))
      frames = 0;
    if (frames == 0) frames = countByDecoding();
    info_.channels = static_cast<int>(header.channels);
    info_.rate = static_cast<int>(header.rate);
    info_.sourceBits = static_cast<int>(header.bits);
    info_.type = FMOD_SOUND_TYPE_FLAC;
    info_.frames = frames;
    info_.framesExact = frames > 0;
    patchedTotal_ = frames;
    return true;
  }

  std::unique_ptr<ByteSource> releaseSource() { return std::move(source_); }

  size_t read(int16_t *out, size_t frames) override {
    if (atEnd_) return 0;
    const size_t ch = static_cast<size_t>(info_.channels);
    size_t done = 0;
    while (done < frames) {
      if (pendingAt_ == pendingFrames_) {
        pendingAt_ = pendingFrames_ = 0;
        if (FLAC__stream_decoder_get_state(decoder_) == FLAC__STREAM_DECODER_END_OF_STREAM) break;
        if (!FLAC__stream_decoder_process_single(decoder_)) break;
        if (pendingFrames_ == 0) {
          if (FLAC__stream_decoder_get_state(decoder_) >= FLAC__STREAM_DECODER_END_OF_STREAM) break;
          continue;
        }
      }
      const size_t n = std::min(frames - done, pendingFrames_ - pendingAt_);
      std::memcpy(out + done * ch, pending_.data() + pendingAt_ * ch, n * ch * sizeof(int16_t));
      pendingAt_ += n;
      done += n;
    }
    return done;
  }

  bool seek(uint64_t frame) override {
    if (info_.frames > 0 && frame >= info_.frames) {
      // At the end: nothing more to play. libFLAC refuses to seek there.
      pendingAt_ = pendingFrames_ = 0;
      atEnd_ = true;
      return true;
    }
    atEnd_ = false;
    pendingAt_ = pendingFrames_ = 0;
    expectNext_ = kUnknown;  // the seek's first frame comes trimmed to the target
    if (FLAC__stream_decoder_seek_absolute(decoder_, frame)) return true;
    if (FLAC__stream_decoder_get_state(decoder_) == FLAC__STREAM_DECODER_SEEK_ERROR)
      FLAC__stream_decoder_flush(decoder_);
    pendingAt_ = pendingFrames_ = 0;
    return false;
  }

 private:
  static FlacDecoder *self(void *client) { return static_cast<FlacDecoder *>(client); }

  // Hands libFLAC the file's bytes, with STREAMINFO's sample count replaced
  // by the length the frames give.
  static FLAC__StreamDecoderReadStatus readCallback(const FLAC__StreamDecoder *, FLAC__byte buffer[], size_t *bytes,
                                                    void *client) {
    FlacDecoder *d = self(client);
    const int64_t at = d->source_->tell();
    const size_t got = d->source_->read(buffer, *bytes);
    *bytes = got;
    if (got == 0) return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    d->patchTotal(buffer, at, got);
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
  }

  void patchTotal(FLAC__byte *buffer, int64_t at, size_t got) {
    if (stream_.offset < 0) return;
    // Bytes 13..17 of STREAMINFO: 4 bits of the sample size, then the 36-bit count.
    std::array<uint8_t, 5> field{};
    field[0] = static_cast<uint8_t>((stream_.bits - 1) << 4 | ((patchedTotal_ >> 32) & 0x0F));
    field[1] = static_cast<uint8_t>(patchedTotal_ >> 24);
    field[2] = static_cast<uint8_t>(patchedTotal_ >> 16);
    field[3] = static_cast<uint8_t>(patchedTotal_ >> 8);
    field[4] = static_cast<uint8_t>(patchedTotal_);
    for (size_t k = 0; k < field.size(); ++k) {
      const int64_t pos = stream_.offset + 13 + static_cast<int64_t>(k);
      if (pos >= at && pos < at + static_cast<int64_t>(got)) buffer[pos - at] = field[k];
    }
  }

  static FLAC__StreamDecoderSeekStatus seekCallback(const FLAC__StreamDecoder *, FLAC__uint64 offset, void *client) {
    FlacDecoder *d = self(client);
    return d->source_->seek(static_cast<int64_t>(offset), SEEK_SET) < 0 ? FLAC__STREAM_DECODER_SEEK_STATUS_ERROR
                                                                         : FLAC__STREAM_DECODER_SEEK_STATUS_OK;
  }
  static FLAC__StreamDecoderTellStatus tellCallback(const FLAC__StreamDecoder *, FLAC__uint64 *offset, void *client) {
    const int64_t at = self(client)->source_->tell();
    if (at < 0) return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
    *offset = static_cast<FLAC__uint64>(at);
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
  }
  static FLAC__StreamDecoderLengthStatus lengthCallback(const FLAC__StreamDecoder *, FLAC__uint64 *length,
                                                        void *client) {
    *length = static_cast<FLAC__uint64>(std::max<int64_t>(self(client)->source_->size(), 0));
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
  }
  static FLAC__bool eofCallback(const FLAC__StreamDecoder *, void *client) {
    FlacDecoder *d = self(client);
    return d->source_->tell() >= d->source_->size();
  }

  // Takes one decoded frame: every width to 16 bits (narrower ones
  // widened exactly, wider ones rounded), as the other decoders do.
  static FLAC__StreamDecoderWriteStatus writeCallback(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                                      const FLAC__int32 *const buffer[], void *client) {
    FlacDecoder *d = self(client);
    const unsigned channels = frame->header.channels;
    const unsigned blocksize = frame->header.blocksize;
    if (channels != d->stream_.channels) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    if (d->counting_) {
      if (frame->header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER)
        d->counted_ = std::max<uint64_t>(d->counted_, frame->header.number.sample_number + blocksize);
      else
        d->counted_ += blocksize;
      return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    const unsigned bits = frame->header.bits_per_sample ? frame->header.bits_per_sample : d->stream_.bits;
    const int shift = 32 - static_cast<int>(bits);
    // A frame lost whole (its header damaged, so libFLAC resynchronised at
    // the next one) leaves a gap in the sample numbers: it is played as
    // silence of its length, so that the song keeps its time.
    uint64_t gap = 0;
    if (frame->header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER && d->expectNext_ != kUnknown &&
        frame->header.number.sample_number > d->expectNext_)
      gap = frame->header.number.sample_number - d->expectNext_;
    if (gap > static_cast<uint64_t>(d->stream_.rate) * 10) gap = 0;  // a number damaged, not a gap
    if (frame->header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER)
      d->expectNext_ = frame->header.number.sample_number + blocksize;
    // After a damaged frame libFLAC may hand over the next one in the same
    // call: frames not yet read stay, the new ones go behind them.
    const size_t kept = d->pendingFrames_ - d->pendingAt_;
    if (d->pendingAt_ > 0 && kept > 0)
      std::memmove(d->pending_.data(), d->pending_.data() + d->pendingAt_ * channels, kept * channels * sizeof(int16_t));
    const size_t total = kept + static_cast<size_t>(gap) + blocksize;
    try {
      d->pending_.resize(total * channels);
    } catch (const std::bad_alloc &) {
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    int16_t *silence = d->pending_.data() + kept * channels;
    std::fill(silence, silence + gap * channels, int16_t{0});
    int16_t *to = silence + gap * channels;
    for (unsigned f = 0; f < blocksize; ++f)
      for (unsigned c = 0; c < channels; ++c) {
        const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(buffer[c][f]) << shift);
        to[static_cast<size_t>(f) * channels + c] = roundInt32ToInt16(v);
      }
    d->pendingFrames_ = total;
    d->pendingAt_ = 0;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }
  static void errorCallback(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *) {
    // Lost sync and bad CRCs are survived: libFLAC resynchronises at the
    // next frame, and a frame that fails its CRC arrives as silence.
  }

  // A stream that tells no length anywhere: counted by decoding it once.
  uint64_t countByDecoding() {
    counting_ = true;
    counted_ = 0;
    FLAC__stream_decoder_process_until_end_of_stream(decoder_);
    counting_ = false;
    const uint64_t frames = counted_;
    patchedTotal_ = frames;
    FLAC__stream_decoder_reset(decoder_);
    source_->seek(0, SEEK_SET);
    FLAC__stream_decoder_process_until_end_of_metadata(decoder_);
    expectNext_ = 0;
    return frames;
  }

  std::unique_ptr<ByteSource> source_;  // read by decoder_ through the callbacks
  FLAC__StreamDecoder *decoder_ = nullptr;
  StreamInfo stream_;
  uint64_t patchedTotal_ = 0;
  std::vector<int16_t> pending_;  // the last decoded frame, interleaved
  size_t pendingFrames_ = 0;
  size_t pendingAt_ = 0;
  static constexpr uint64_t kUnknown = ~uint64_t{0};
  uint64_t expectNext_ = 0;  // the sample number the next frame should start at
  bool atEnd_ = false;
  bool counting_ = false;
  uint64_t counted_ = 0;
};

}  // namespace

std::unique_ptr<Decoder> probeFlac(std::unique_ptr<ByteSource> &source, const OpenOptions &, FMOD_RESULT &why) {
  why = FMOD_ERR_FORMAT;
  StreamInfo header;
  if (!readStreamInfo(*source, header)) return nullptr;
  auto decoder = std::make_unique<FlacDecoder>(std::move(source));
  if (decoder->start()) return decoder;
  source = decoder->releaseSource();
  return nullptr;
}

}  // namespace soundlib
