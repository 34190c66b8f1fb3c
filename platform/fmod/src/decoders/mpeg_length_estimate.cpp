#include "mpeg_length_estimate.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace soundlib {
namespace {

struct FrameHeader {
  int version = 0;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  int layer = 0;    // 1, 2 or 3
  int rate = 0;
  int bytes = 0;
  int samples = 0;
  bool mono = false;
};

// Needs four readable bytes at h. Reserved field values are refused, and so is bitrate index 0
// (free format), whose frame size the header does not tell. A refusal at these checks leaves out
// untouched.
bool parseHeader(const uint8_t *h, FrameHeader &out) {
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return false;
  const int version = (h[1] >> 3) & 3;
  const int layerBits = (h[1] >> 1) & 3;
  const int bitrateIndex = h[2] >> 4;
  const int rateIndex = (h[2] >> 2) & 3;
  if (version == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return false;
  static const int kBitrates[2][3][15] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  static const int kRates[3] = {44100, 48000, 32000};
  const int layer = 4 - layerBits;
  const bool mpeg1 = version == 3;
  const int bitrate = kBitrates[mpeg1 ? 0 : 1][layer - 1][bitrateIndex] * 1000;
  // MPEG-2 halves the MPEG-1 rates and MPEG-2.5 quarters them: 44100 becomes 22050 or 11025.
  const int rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  const int padding = (h[2] >> 1) & 1;
  out.version = version;
  out.layer = layer;
  out.rate = rate;
  out.mono = (h[3] >> 6) == 3;
  if (layer == 1) {
    out.samples = 384;
    out.bytes = (12 * bitrate / rate + padding) * 4;
  } else {
    out.samples = layer == 3 && !mpeg1 ? 576 : 1152;
    // For MPEG-1 layer 3 at 128 kbit/s and 44100 Hz this is 144 * 128000 / 44100 = 417 bytes, or
    // 418 with padding.
    out.bytes = out.samples / 8 * bitrate / rate + padding;
  }
  return out.bytes >= 4;
}

// Bitrate, padding and channel mode are not compared, since they may change from frame to frame
// within one stream.
bool sameStream(const FrameHeader &a, const FrameHeader &b) {
  return a.version == b.version && a.layer == b.layer && a.rate == b.rate;
}

// Gives fewer bytes than asked near the end of the source and none when the seek fails, so callers
// check the size before they index. The source stays where the read ended.
std::vector<uint8_t> readAt(ByteSource &source, int64_t offset, size_t count) {
  std::vector<uint8_t> bytes(count);
  if (source.seek(offset, SEEK_SET) < 0) return {};
  bytes.resize(source.read(bytes.data(), count));
  return bytes;
}

// Offset in `bytes` of the first frame whose successor follows where its
// length says (a lone sync pattern in audio data is no frame), or -1.
long firstChainedFrame(const std::vector<uint8_t> &bytes, const FrameHeader *like, FrameHeader &found) {
  for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
    FrameHeader first, next;
    if (!parseHeader(&bytes[i], first) || (like && !sameStream(first, *like))) continue;
    const size_t at = i + static_cast<size_t>(first.bytes);
    if (at + 4 > bytes.size() || !parseHeader(&bytes[at], next) || !sameStream(first, next)) continue;
    found = first;
    return static_cast<long>(i);
  }
  return -1;
}

// A Xing/Info or VBRI header in the first frame: the frame count is known.
bool carriesFrameCount(const std::vector<uint8_t> &bytes, size_t at, const FrameHeader &h) {
  // The Xing or Info tag follows the 4-byte header and the side information, at 4 + 32 = 36 for
  // MPEG-1 stereo and 4 + 17 = 21 for mono; VBRI sits at 36 whatever the mode.
  const size_t sideInfo = h.version == 3 ? (h.mono ? 17 : 32) : (h.mono ? 9 : 17);
  auto tagAt = [&](size_t offset, const char *tag) {
    return at + offset + 4 <= bytes.size() && std::memcmp(&bytes[at + offset], tag, 4) == 0;
  };
  return tagAt(4 + sideInfo, "Xing") || tagAt(4 + sideInfo, "Info") || tagAt(36, "VBRI");
}

constexpr size_t kWindowBytes = 4096;
constexpr int kMinWindows = 8;
constexpr int kMaxWindows = 48;
constexpr int64_t kBytesPerWindow = 64 * 1024;  // one sampling place per 64 KiB, within the bounds above
// The head of the stream, an eighth of it up to 256 KiB, is walked frame by
// frame: a silent intro (frames a tenth of the music's size) is counted, not
// guessed from a sample that lands in it or misses it. A minute of silence
// at 32 kbit/s fits in a song of 2 MiB or more.
constexpr int64_t kHeadBytes = 256 * 1024;
constexpr int64_t kHeadShare = 8;

// Frames of the chain from `at` in `bytes` (the first frame known to be of
// `stream`) while each next header follows where its length says; `walked`
// gets the bytes they cover.
uint64_t walkChain(const std::vector<uint8_t> &bytes, size_t at, const FrameHeader &stream, uint64_t &walked) {
  uint64_t frames = 0;
  walked = 0;
  FrameHeader h;
  while (at + 4 <= bytes.size() && parseHeader(&bytes[at], h) && sameStream(h, stream) &&
         at + static_cast<size_t>(h.bytes) <= bytes.size()) {
    ++frames;
    walked += static_cast<uint64_t>(h.bytes);
    at += static_cast<size_t>(h.bytes);
  }
  return frames;
}
}  // namespace

MpegLengthEstimate estimateMpegLength(ByteSource &source) {
  MpegLengthEstimate estimate;
  const int64_t restore = source.tell();
  const int64_t size = source.size();

  // The audio lies between an ID3v2 tag at the start and an ID3v1 tag at the end.
  int64_t start = 0;
  std::vector<uint8_t> head = readAt(source, 0, 10);
  if (head.size() == 10 && std::memcmp(head.data(), "ID3", 3) == 0) {
    start = 10 + ((head[6] & 0x7F) << 21 | (head[7] & 0x7F) << 14 | (head[8] & 0x7F) << 7 | (head[9] & 0x7F));
    if (head[5] & 0x10) start += 10;  // a footer
  }
  int64_t end = size;
  if (size >= 128) {
    std::vector<uint8_t> tail = readAt(source, size - 128, 3);
    if (tail.size() == 3 && std::memcmp(tail.data(), "TAG", 3) == 0) end -= 128;
  }

  FrameHeader stream;
  std::vector<uint8_t> first = readAt(source, start, kWindowBytes);
  const long firstAt = start < end ? firstChainedFrame(first, nullptr, stream) : -1;
  if (firstAt < 0) {
    source.seek(restore, SEEK_SET);
    return estimate;
  }
  if (carriesFrameCount(first, static_cast<size_t>(firstAt), stream)) {
    estimate.hasFrameCountHeader = true;
    source.seek(restore, SEEK_SET);
    return estimate;
  }
  start += firstAt;
  const int64_t span = end - start;
  // A chain found only inside the trailing tag (or past a tag that claims
  // more than the file holds) leaves no audio to measure.
  if (span <= 0) {
    source.seek(restore, SEEK_SET);
    return estimate;
  }

  // The head, exactly.
  uint64_t walked = 0;
  const std::vector<uint8_t> headBytes = readAt(source, start, static_cast<size_t>(std::min(span / kHeadShare, kHeadBytes)));
  const uint64_t headFrames = walkChain(headBytes, 0, stream, walked);
  const int64_t restStart = start + static_cast<int64_t>(walked);
  const int64_t rest = end - restStart;
  double restFrames = 0;
  // Less than a frame's worth left: the walk counted the stream (a broken
  // last frame or padding are no frames).
  if (rest > static_cast<int64_t>(kWindowBytes / 2)) {
    // The rest by sampling: each place stands for an equal share of the
    // bytes, so its own frames-per-byte counts, however large its frames
    // (a place in loud music finds fewer whole frames than one in quiet).
    const int windows = static_cast<int>(std::clamp<int64_t>(rest / kBytesPerWindow, kMinWindows, kMaxWindows));
    double density = 0;
    int measured = 0;
    for (int w = 0; w < windows; ++w) {
      const int64_t offset = restStart + rest * (2 * w + 1) / (2 * windows);
      std::vector<uint8_t> window = readAt(source, offset, kWindowBytes);
      FrameHeader h;
      const long at = firstChainedFrame(window, &stream, h);
      if (at < 0) continue;
      uint64_t bytes = 0;
      const uint64_t frames = walkChain(window, static_cast<size_t>(at), stream, bytes);
      if (frames == 0 || bytes == 0) continue;
      density += static_cast<double>(frames) / static_cast<double>(bytes);
      ++measured;
    }
    if (measured == 0 && headFrames == 0) {
      source.seek(restore, SEEK_SET);
      return estimate;
    }
    if (measured > 0) restFrames = static_cast<double>(rest) * density / measured;
  }
  source.seek(restore, SEEK_SET);
  if (headFrames == 0 && restFrames == 0) return estimate;
  estimate.frames = headFrames;
  estimate.samples = static_cast<uint64_t>((static_cast<double>(headFrames) + restFrames) * stream.samples + 0.5);
  return estimate;
}

}  // namespace soundlib
