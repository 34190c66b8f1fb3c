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
    out.bytes = out.samples / 8 * bitrate / rate + padding;
  }
  return out.bytes >= 4;
}

bool sameStream(const FrameHeader &a, const FrameHeader &b) {
  return a.version == b.version && a.layer == b.layer && a.rate == b.rate;
}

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
  const int windows = static_cast<int>(std::clamp<int64_t>(span / kBytesPerWindow, kMinWindows, kMaxWindows));

  uint64_t bytes = 0, frames = 0;
  for (int w = 0; w < windows; ++w) {
    const int64_t offset = start + span * (2 * w + 1) / (2 * windows);
    std::vector<uint8_t> window = readAt(source, offset, kWindowBytes);
    FrameHeader h;
    long at = firstChainedFrame(window, &stream, h);
    // Count the chain of frames from there whose successor is in the window too.
    while (at >= 0) {
      const size_t next = static_cast<size_t>(at) + static_cast<size_t>(h.bytes);
      FrameHeader following;
      if (next + 4 > window.size() || !parseHeader(&window[next], following) || !sameStream(following, stream)) break;
      bytes += static_cast<uint64_t>(h.bytes);
      ++frames;
      h = following;
      at = static_cast<long>(next);
    }
  }
  source.seek(restore, SEEK_SET);
  if (frames == 0) return estimate;
  const double meanFrameBytes = static_cast<double>(bytes) / static_cast<double>(frames);
  estimate.frames = frames;
  estimate.samples = static_cast<uint64_t>(static_cast<double>(span) / meanFrameBytes * stream.samples + 0.5);
  return estimate;
}

}  // namespace soundlib
