// The waveform overview through a handle: points checked against the
// definition on the same samples, the 8-bit mapping, resolution edges,
// positions past the end, and the block cache across requests.
#include <algorithm>
#include <array>
#include <thread>

#include "analysis_fixture.hpp"

namespace {

using Point = std::array<int8_t, 4>;

// The definition: 8-bit values of the first channel, s / 256 toward zero;
// frames past the end count as 0.
Point expectedPoint(const std::vector<int16_t> &pcm, int channels, uint64_t first, uint32_t frames) {
  const uint64_t total = pcm.size() / channels;
  int minimum = 0, maximum = 0;
  int64_t negativeSum = 0, positiveSum = 0, negatives = 0, positives = 0;
  for (uint64_t f = first; f < first + frames; ++f) {
    const int v = f < total ? pcm[f * channels] / 256 : 0;
    if (v < 0) {
      minimum = std::min(minimum, v), negativeSum += v, ++negatives;
    } else {
      maximum = std::max(maximum, v), positiveSum += v, ++positives;
    }
  }
  return {static_cast<int8_t>(minimum), static_cast<int8_t>(maximum),
          static_cast<int8_t>(negatives ? negativeSum / negatives : 0),
          static_cast<int8_t>(positives ? positiveSum / positives : 0)};
}

Point pointAt(const std::vector<uint8_t> &out, size_t index) {
  Point p;
  for (int i = 0; i < 4; ++i) p[i] = static_cast<int8_t>(out[4 * index + i]);
  return p;
}

// A left channel that sweeps the whole 16-bit range (every value, including
// -32768 and -1..-255) and a right channel that is its opposite, so that a
// right channel taken by mistake shows at once.
std::vector<int16_t> sweep(size_t frames, int channels) {
  std::vector<int16_t> pcm(frames * channels);
  uint32_t state = 99;
  for (size_t i = 0; i < frames; ++i) {
    state = state * 1664525u + 1013904223u;
    const auto left = static_cast<int16_t>(state >> 16);
    pcm[i * channels] = left;
    if (channels == 2) pcm[i * channels + 1] = static_cast<int16_t>(-(left / 2) + 12000);
  }
  return pcm;
}

class WaveformTest : public AnalysisTest {
 protected:
  int64_t open(const std::string &path) {
    int64_t handle = 0;
    EXPECT_EQ(t_core.OpenFile(path.c_str(), false, &handle), 1);
    return handle;
  }
};

TEST_F(WaveformTest, PointsFollowTheDefinition) {
  struct Case {
    int rate, channels;
    uint32_t startMs;
    double msPerPoint;
    uint32_t framesPerPoint;
    uint64_t startFrame;
  } cases[] = {
      {44100, 2, 0, 10.0, 441, 0},          // 100 points: 4.41 s from the start
      {44100, 2, 2500, 10.0, 441, 110250},  // a start inside the file seeks
      {48000, 1, 1000, 2.5, 120, 48000},
      {44100, 1, 300, 0.5, 22, 13230},      // points smaller than a block step through it
      {48000, 2, 0, 200.0, 9600, 0},        // points larger than a block
  };
  for (const Case &c : cases) {
    const auto pcm = sweep(static_cast<size_t>(c.rate) * 30, c.channels);
    const int64_t handle = open(wav("w.wav", pcm, c.channels, c.rate));
    std::vector<uint8_t> out(400, 0x55);
    ASSERT_EQ(t_core.CalcWaveForm(handle, c.startMs, out.data(), 400, c.msPerPoint), 1);
    for (size_t p = 0; p < 100; ++p) {
      ASSERT_EQ(pointAt(out, p), expectedPoint(pcm, c.channels, c.startFrame + 1 + p * c.framesPerPoint, c.framesPerPoint))
          << c.rate << " Hz, " << c.channels << " ch, start " << c.startMs << " ms, " << c.msPerPoint << " ms, point " << p;
    }
    EXPECT_EQ(t_core.CloseFile(handle), 1);
  }
}

TEST_F(WaveformTest, EightBitValuesTruncateTowardZero) {
  // Point 0 covers frames 1..441 (10 ms at 44.1 kHz).
  std::vector<int16_t> pcm(44100, 0);
  for (size_t f = 1; f <= 441; ++f) pcm[f] = static_cast<int16_t>(-1 - static_cast<int>(f % 255));  // -1..-255
  pcm[100] = -32768;
  pcm[200] = 32767;
  pcm[300] = -256;
  for (size_t f = 442; f <= 882; ++f) pcm[f] = static_cast<int16_t>(256 + f % 10);  // 1 when divided
  const int64_t handle = open(wav("t.wav", pcm, 1, 44100));
  std::vector<uint8_t> out(8);
  ASSERT_EQ(t_core.CalcWaveForm(handle, 0, out.data(), 8, 10.0), 1);
  // Negatives: -128 and -1; everything else (the -1..-255 run) reads 0.
  EXPECT_EQ(pointAt(out, 0), (Point{-128, 127, static_cast<int8_t>((-128 - 1) / 2), static_cast<int8_t>(127 / 439)}));
  EXPECT_EQ(pointAt(out, 1), (Point{0, 1, 0, 1}));  // nothing negative: bytes 0 and 2 are 0
}

TEST_F(WaveformTest, ResolutionAndLengthEdges) {
  const auto pcm = sweep(44100 * 2, 2);
  const int64_t handle = open(wav("r.wav", pcm, 2, 44100));
  std::vector<uint8_t> out(42, 0x55);
  // 0.01 ms per point is less than a frame: every point is four zero bytes.
  ASSERT_EQ(t_core.CalcWaveForm(handle, 0, out.data(), 40, 0.01), 1);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 40), std::vector<uint8_t>(40, 0));
  EXPECT_EQ(out[40], 0x55);
  // A length that is no multiple of 4: the last 1-3 bytes stay untouched.
  std::fill(out.begin(), out.end(), 0x55);
  ASSERT_EQ(t_core.CalcWaveForm(handle, 0, out.data(), 42, 10.0), 1);
  EXPECT_EQ(pointAt(out, 9), expectedPoint(pcm, 2, 1 + 9 * 441, 441));
  EXPECT_EQ(out[40], 0x55);
  EXPECT_EQ(out[41], 0x55);
  // Length 0 writes nothing; negative resolutions give empty points.
  std::fill(out.begin(), out.end(), 0x55);
  EXPECT_EQ(t_core.CalcWaveForm(handle, 0, out.data(), 0, 10.0), 1);
  EXPECT_EQ(out[0], 0x55);
  EXPECT_EQ(t_core.CalcWaveForm(handle, 0, out.data(), 8, -10.0), 1);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 8), std::vector<uint8_t>(8, 0));
}

// Past the end the overview is silence, whether the last read was partial or
// found nothing at all, and a later request near the start is right again.
TEST_F(WaveformTest, PastTheEndIsSilenceAndRequestsAreIndependent) {
  const size_t frames = 44100 * 3 + 1234;
  const auto pcm = sweep(frames, 2);
  const int64_t handle = open(wav("e.wav", pcm, 2, 44100));
  std::vector<uint8_t> out(4 * 50);
  ASSERT_EQ(t_core.CalcWaveForm(handle, 2800, out.data(), static_cast<uint32_t>(out.size()), 10.0), 1);
  for (size_t p = 0; p < 50; ++p)
    ASSERT_EQ(pointAt(out, p), expectedPoint(pcm, 2, 123480 + 1 + p * 441, 441)) << p;
  ASSERT_EQ(t_core.CalcWaveForm(handle, 60000, out.data(), 16, 10.0), 1);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 16), std::vector<uint8_t>(16, 0));
  ASSERT_EQ(t_core.CalcWaveForm(handle, 0, out.data(), 16, 10.0), 1);
  for (size_t p = 0; p < 4; ++p) EXPECT_EQ(pointAt(out, p), expectedPoint(pcm, 2, 1 + p * 441, 441));
}

TEST_F(WaveformTest, MoreThanTwoChannelsAnswerZero) {
  const int64_t handle = open(wav("six.wav", std::vector<int16_t>(6 * 44100, 1000), 6, 44100));
  std::vector<uint8_t> out(8, 0x55);
  EXPECT_EQ(t_core.CalcWaveForm(handle, 0, out.data(), 8, 10.0), 0);
  EXPECT_EQ(out, std::vector<uint8_t>(8, 0x55));
  EXPECT_NE(log().find("Can't handle more than 2 channels."), std::string::npos);
}

// Two threads asking for overviews of one handle take turns: each gets the
// points of its own request.
TEST_F(WaveformTest, RequestsOnOneHandleFromTwoThreadsTakeTurns) {
  const auto pcm = sweep(44100 * 20, 2);
  const int64_t handle = open(wav("two.wav", pcm, 2, 44100));
  auto run = [&](uint32_t startMs, std::vector<uint8_t> &out) {
    for (int i = 0; i < 20; ++i) ASSERT_EQ(t_core.CalcWaveForm(handle, startMs, out.data(), static_cast<uint32_t>(out.size()), 5.0), 1);
  };
  std::vector<uint8_t> a(4 * 400), b(4 * 400);
  std::thread other([&] { run(10000, b); });
  run(0, a);
  other.join();
  for (size_t p = 0; p < 400; ++p) {
    ASSERT_EQ(pointAt(a, p), expectedPoint(pcm, 2, 1 + p * 220, 220)) << p;
    ASSERT_EQ(pointAt(b, p), expectedPoint(pcm, 2, 441000 + 1 + p * 220, 220)) << p;
  }
}

}  // namespace
