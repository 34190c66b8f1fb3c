#include "aac_decoder.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fmod_common.h"

namespace codec_aac {
namespace {

constexpr int kIoBufferBytes = 32768;
// AAC rebuilds each frame from the one before it (overlap of the
// transform), and SBR adds its own filter delay: two AAC frames of HE-AAC
// output are enough; this is a little more.
constexpr uint64_t kSeekPrerollFrames = 4096;
// Consecutive undecodable packets after which the rest of a file is given up.
constexpr int kMaxBadPackets = 64;

int ioRead(void *opaque, uint8_t *buffer, int size) {
  auto *io = static_cast<const de_codec_io *>(opaque);
  if (size <= 0) return 0;
  size_t got = io->read(io->handle, buffer, static_cast<size_t>(size));
  return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

int64_t ioSeek(void *opaque, int64_t offset, int whence) {
  auto *io = static_cast<const de_codec_io *>(opaque);
  if (whence & AVSEEK_SIZE) return io->size(io->handle);
  whence &= ~AVSEEK_FORCE;
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
  return io->seek(io->handle, offset, whence);
}

int16_t fromFloat(float v) {
  if (std::isnan(v)) return 0;
  float s = v * 32768.0f;
  if (s <= -32768.0f) return -32768;
  if (s >= 32767.0f) return 32767;
  return static_cast<int16_t>(std::lrintf(s));
}

int16_t fromInt32(int32_t v) {
  int64_t r = (static_cast<int64_t>(v) + 0x8000) >> 16;
  return static_cast<int16_t>(r > 32767 ? 32767 : r);
}

}  // namespace

AacDecoder::~AacDecoder() {
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  avcodec_free_context(&codec_);
  avformat_close_input(&format_);
  if (avio_) {
    av_freep(&avio_->buffer);
    avio_context_free(&avio_);
  }
}

int AacDecoder::open(bool accurateLength, de_codec_info &info) {
  auto *buffer = static_cast<unsigned char *>(av_malloc(kIoBufferBytes));
  if (!buffer) return DE_CODEC_NO_MEMORY;
  avio_ = avio_alloc_context(buffer, kIoBufferBytes, 0, const_cast<de_codec_io *>(io_), ioRead, nullptr, ioSeek);
  if (!avio_) {
    av_free(buffer);
    return DE_CODEC_NO_MEMORY;
  }
  format_ = avformat_alloc_context();
  if (!format_) return DE_CODEC_NO_MEMORY;
  format_->pb = avio_;
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  // Only the containers and codecs this plug-in stands for: FFmpeg would
  // otherwise take MP3, WAV and everything else, which belong to other families.
  format_->format_whitelist = av_strdup("mov,mp4,m4a,aac");
  format_->codec_whitelist = av_strdup("aac,alac");
  if (!format_->format_whitelist || !format_->codec_whitelist) return DE_CODEC_NO_MEMORY;
  if (avformat_open_input(&format_, nullptr, nullptr, nullptr) < 0) return DE_CODEC_NOT_MINE;  // frees format_
  isMp4_ = std::strcmp(format_->iformat->name, "aac") != 0;
  if (avformat_find_stream_info(format_, nullptr) < 0) return DE_CODEC_CORRUPT;

  stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (stream_ < 0) return DE_CODEC_NOT_MINE;
  AVStream *st = format_->streams[stream_];
  if (st->codecpar->codec_id != AV_CODEC_ID_AAC && st->codecpar->codec_id != AV_CODEC_ID_ALAC) return DE_CODEC_NOT_MINE;
  for (unsigned i = 0; i < format_->nb_streams; ++i)
    if (static_cast<int>(i) != stream_) format_->streams[i]->discard = AVDISCARD_ALL;

  const AVCodec *decoder = avcodec_find_decoder(st->codecpar->codec_id);
  if (!decoder) return DE_CODEC_NOT_MINE;
  codec_ = avcodec_alloc_context3(decoder);
  packet_ = av_packet_alloc();
  frame_ = av_frame_alloc();
  if (!codec_ || !packet_ || !frame_) return DE_CODEC_NO_MEMORY;
  if (avcodec_parameters_to_context(codec_, st->codecpar) < 0) return DE_CODEC_CORRUPT;
  // With the stream's time base the decoder keeps frame timestamps right
  // while it drops the priming samples the container asks it to skip.
  codec_->pkt_timebase = st->time_base;
  if (avcodec_open2(codec_, decoder, nullptr) < 0) return DE_CODEC_CORRUPT;

  // The first frame tells the true output shape (implicit SBR doubles the
  // rate the container states).
  channels_ = 0;
  if (decodeNext() != Next::Frame) return DE_CODEC_CORRUPT;
  adtsFramesPerPacket_ = static_cast<int>(pending_.size() / static_cast<size_t>(channels_));

  if (isMp4_ && st->duration != AV_NOPTS_VALUE && st->duration > 0) {
    length_ = static_cast<uint64_t>(av_rescale_q(st->duration, st->time_base, AVRational{1, rate_}));
    lengthExact_ = true;
  } else if (!isMp4_ && accurateLength) {
    if (!scanAdts()) return DE_CODEC_CORRUPT;
    length_ = adtsPacketPositions_.size() * static_cast<uint64_t>(adtsFramesPerPacket_);
    lengthExact_ = true;
    if (!restartAt(0)) return DE_CODEC_CORRUPT;
  } else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
    length_ = static_cast<uint64_t>(av_rescale(format_->duration, rate_, AV_TIME_BASE));
    lengthExact_ = false;
  }

  info.channels = channels_;
  info.rate = rate_;
  info.source_bits = codec_->bits_per_raw_sample > 0 ? codec_->bits_per_raw_sample : 16;
  info.sound_type = FMOD_SOUND_TYPE_AUDIOQUEUE;
  info.frames = length_;
  info.frames_exact = lengthExact_ ? 1 : 0;
  return DE_CODEC_OK;
}

// Notes where every packet of a raw ADTS stream starts: the exact length,
// and a seek to any packet without decoding from the top.
bool AacDecoder::scanAdts() {
  if (av_seek_frame(format_, -1, 0, AVSEEK_FLAG_BYTE) < 0) return false;
  adtsPacketPositions_.clear();
  while (av_read_frame(format_, packet_) >= 0) {
    if (packet_->stream_index == stream_ && packet_->pos >= 0) adtsPacketPositions_.push_back(packet_->pos);
    av_packet_unref(packet_);
  }
  return !adtsPacketPositions_.empty();
}

void AacDecoder::clearPending() {
  pending_.clear();
  pendingUsed_ = 0;
}

// Puts the demuxer and the decoder at a point at or before frame `from`
// whose place on the timeline is known or will be known from the next
// frame's timestamp.
bool AacDecoder::restartAt(uint64_t from) {
  clearPending();
  avcodec_flush_buffers(codec_);
  flushed_ = ended_ = false;
  badPackets_ = 0;
  if (!isMp4_) {
    size_t packet = 0;
    int64_t bytePosition = 0;
    if (!adtsPacketPositions_.empty() && adtsFramesPerPacket_ > 0) {
      packet = std::min<size_t>(from / static_cast<uint64_t>(adtsFramesPerPacket_), adtsPacketPositions_.size() - 1);
      bytePosition = adtsPacketPositions_[packet];
    }
    nextFrameStart_ = static_cast<int64_t>(packet) * adtsFramesPerPacket_;
    return av_seek_frame(format_, -1, bytePosition, AVSEEK_FLAG_BYTE) >= 0;
  }
  AVStream *st = format_->streams[stream_];
  // One AAC frame further back: the demuxer lands on the packet that holds
  // the timestamp, and at the start that must be the priming packet (whose
  // output the decoder drops) so that the first kept frame has its
  // predecessor.
  int64_t ts = av_rescale_q(static_cast<int64_t>(from) - 2048, AVRational{1, rate_}, st->time_base);
  nextFrameStart_ = -1;  // taken from the first frame's timestamp
  return avformat_seek_file(format_, stream_, INT64_MIN, ts, ts, 0) >= 0;
}

AacDecoder::Next AacDecoder::decodeNext() {
  while (!ended_) {
    int r = avcodec_receive_frame(codec_, frame_);
    if (r == 0) {
      bool taken = takeFrame();
      av_frame_unref(frame_);
      if (!taken) break;
      if (!pending_.empty()) return Next::Frame;
      continue;
    }
    if (r == AVERROR_EOF || (r == AVERROR(EAGAIN) && flushed_)) break;
    if (r != AVERROR(EAGAIN)) {  // a frame that would not decode
      if (++badPackets_ > kMaxBadPackets) break;
      continue;
    }
    if (av_read_frame(format_, packet_) < 0) {
      avcodec_send_packet(codec_, nullptr);  // drain what the decoder still holds
      flushed_ = true;
      continue;
    }
    if (packet_->stream_index == stream_ && avcodec_send_packet(codec_, packet_) < 0 && ++badPackets_ > kMaxBadPackets) {
      av_packet_unref(packet_);
      break;
    }
    av_packet_unref(packet_);
  }
  ended_ = true;
  clearPending();
  return Next::End;
}

// Converts the decoded frame into pending_; answers false for a frame the
// stream cannot continue with (its shape changed, or an unknown sample format).
bool AacDecoder::takeFrame() {
  const int channels = frame_->ch_layout.nb_channels;
  if (channels_ == 0) {
    if (channels < 1 || channels > 8 || frame_->sample_rate < 1000 || frame_->sample_rate > 768000) return false;
    channels_ = channels;
    rate_ = frame_->sample_rate;
  }
  if (channels != channels_ || frame_->sample_rate != rate_) return false;
  badPackets_ = 0;

  const size_t n = static_cast<size_t>(std::max(frame_->nb_samples, 0));
  const size_t ch = static_cast<size_t>(channels_);
  pending_.resize(n * ch);
  pendingUsed_ = 0;
  auto planar = [&](auto convert, auto type) {
    using T = decltype(type);
    for (size_t c = 0; c < ch; ++c) {
      const T *src = reinterpret_cast<const T *>(frame_->extended_data[c]);
      for (size_t i = 0; i < n; ++i) pending_[i * ch + c] = convert(src[i]);
    }
  };
  auto packed = [&](auto convert, auto type) {
    using T = decltype(type);
    const T *src = reinterpret_cast<const T *>(frame_->data[0]);
    for (size_t i = 0; i < n * ch; ++i) pending_[i] = convert(src[i]);
  };
  auto same16 = [](int16_t v) { return v; };
  switch (frame_->format) {
    case AV_SAMPLE_FMT_FLTP: planar(fromFloat, float{}); break;
    case AV_SAMPLE_FMT_FLT: packed(fromFloat, float{}); break;
    case AV_SAMPLE_FMT_S32P: planar(fromInt32, int32_t{}); break;
    case AV_SAMPLE_FMT_S32: packed(fromInt32, int32_t{}); break;
    case AV_SAMPLE_FMT_S16P: planar(same16, int16_t{}); break;
    case AV_SAMPLE_FMT_S16: packed(same16, int16_t{}); break;
    default: return false;
  }

  if (nextFrameStart_ < 0) {
    // The first frame after a seek in an MP4 file: its timestamp says where it is.
    if (frame_->pts == AV_NOPTS_VALUE) return false;
    nextFrameStart_ = av_rescale_q(frame_->pts, codec_->pkt_timebase, AVRational{1, rate_});
  }
  pendingStart_ = nextFrameStart_;
  nextFrameStart_ += static_cast<int64_t>(n);
  return true;
}

size_t AacDecoder::read(int16_t *out, size_t frames) {
  if (lengthExact_) frames = static_cast<size_t>(std::min<uint64_t>(frames, length_ - std::min(position_, length_)));
  const size_t ch = static_cast<size_t>(channels_);
  size_t done = 0;
  while (done < frames) {
    size_t available = pending_.size() / ch - pendingUsed_;
    if (available == 0) {
      if (decodeNext() == Next::End) break;
      continue;
    }
    size_t n = std::min(available, frames - done);
    std::memcpy(out + done * ch, pending_.data() + pendingUsed_ * ch, n * ch * sizeof(int16_t));
    pendingUsed_ += n;
    done += n;
  }
  position_ += done;
  return done;
}

bool AacDecoder::seek(uint64_t frame) {
  const uint64_t target = lengthExact_ ? std::min(frame, length_) : frame;
  uint64_t from = target > kSeekPrerollFrames ? target - kSeekPrerollFrames : 0;
  if (!restartAt(from)) return false;
  for (;;) {
    if (decodeNext() == Next::End) break;  // the target lies at or past the end of what decodes
    const int64_t start = pendingStart_;
    const int64_t count = static_cast<int64_t>(pending_.size() / static_cast<size_t>(channels_));
    if (start > static_cast<int64_t>(target)) {
      // Landed past the target: only a file whose index disagrees with its
      // timestamps does that. Decode from the top instead.
      if (from == 0 || !restartAt(0)) return false;
      from = 0;
      continue;
    }
    if (start + count > static_cast<int64_t>(target)) {
      pendingUsed_ = static_cast<size_t>(static_cast<int64_t>(target) - start);
      break;
    }
  }
  position_ = target;
  return true;
}

}  // namespace codec_aac
