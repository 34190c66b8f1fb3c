// AAC in MP4/M4A and in raw ADTS streams (and Apple Lossless in M4A) on
// FFmpeg's libavformat and libavcodec, behind the codec plug-in interface.
//
// Lengths are exact: the encoder delay ("priming") and the padding at the
// end that an MP4 file declares in its edit list are removed, so frame 0 is
// the first sample of the music and the last frame is its last sample. A
// raw ADTS stream declares neither, so it is delivered as encoded.
//
// Seeks are sample-exact: the decoder restarts a few thousand samples
// before the target (AAC needs the previous frame to rebuild the current
// one) and throws away what comes before the target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codec_plugin_abi.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVIOContext;
struct AVPacket;
struct AVFrame;

namespace codec_aac {

class AacDecoder {
 public:
  explicit AacDecoder(const de_codec_io *io) : io_(io) {}
  ~AacDecoder();
  AacDecoder(const AacDecoder &) = delete;
  AacDecoder &operator=(const AacDecoder &) = delete;

  // Answers DE_CODEC_OK with `info` filled, or a DE_CODEC_* failure.
  int open(bool accurateLength, de_codec_info &info);
  size_t read(int16_t *out, size_t frames);
  bool seek(uint64_t frame);

 private:
  enum class Next { Frame, End };
  Next decodeNext();
  bool takeFrame();
  bool restartAt(uint64_t from);
  bool scanAdts();
  void clearPending();

  const de_codec_io *io_;  // non-owning; valid until the plug-in's close
  AVIOContext *avio_ = nullptr;
  AVFormatContext *format_ = nullptr;
  AVCodecContext *codec_ = nullptr;
  AVPacket *packet_ = nullptr;
  AVFrame *frame_ = nullptr;
  int stream_ = -1;
  bool isMp4_ = false;
  int channels_ = 0;
  int rate_ = 0;

  uint64_t length_ = 0;
  bool lengthExact_ = false;
  uint64_t position_ = 0;  // the frame the next read delivers

  // Decoded frames not yet delivered, interleaved 16-bit.
  std::vector<int16_t> pending_;
  size_t pendingUsed_ = 0;       // frames of pending_ already delivered
  int64_t pendingStart_ = 0;     // where pending_ starts on the timeline
  int64_t nextFrameStart_ = 0;   // where the next decoded frame starts on the timeline (when known)
  bool flushed_ = false;         // end of input sent to the decoder
  bool ended_ = false;
  int badPackets_ = 0;

  // Raw ADTS: where each packet starts in the file, from the accurate scan.
  std::vector<int64_t> adtsPacketPositions_;
  int adtsFramesPerPacket_ = 0;
};

}  // namespace codec_aac
