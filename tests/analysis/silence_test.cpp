// Silence at start and end: CalcSilence exact to the frame (start rounded
// down to an even frame), CalcSilenceDB exact to the 1000-frame block, on
// generated material with known edges, under a low noise floor, mono and
// stereo, 44.1 and 48 kHz, through PCM, FLAC and MP3 decoders.
#include <cmath>

#include "analysis_fixture.hpp"

namespace {

// A square wave of +-16000 (period 100 frames) in [from, to) of the chosen
// channels, over deterministic noise of +-noise everywhere: the first
// audible frame is `from` and the last is `to - 1` for any limit between
// noise and 15000.
std::vector<int16_t> edges(size_t frames, int channels, size_t from, size_t to, int noise, int loudChannels = 3) {
  std::vector<int16_t> pcm(frames * channels);
  uint32_t state = 12345;
  for (size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      state = state * 1664525u + 1013904223u;
      int value = noise ? static_cast<int>(state >> 16) % (2 * noise + 1) - noise : 0;
      if (i >= from && i < to && (loudChannels >> c & 1)) value += (i / 50) % 2 ? -16000 : 16000;
      pcm[i * channels + c] = static_cast<int16_t>(value);
    }
  }
  return pcm;
}

struct Silence {
  int result;
  uint32_t start, end;
};

class SilenceTest : public AnalysisTest {
 protected:
  Silence peak(const std::string &path, float startPercent, float endPercent) {
    Silence s{0, 0xDEAD, 0xBEEF};
    s.result = t_core.CalcSilence(path.c_str(), &s.start, &s.end, startPercent, endPercent, false);
    return s;
  }
  Silence level(const std::string &path, float db) {
    Silence s{0, 0xDEAD, 0xBEEF};
    s.result = t_core.CalcSilenceDB(path.c_str(), &s.start, &s.end, db, false);
    return s;
  }
};

TEST_F(SilenceTest, PeakEdgesAreExactToTheFrame) {
  struct Case {
    const char *what;
    int rate, channels;
    size_t frames, from, to;
    int noise, loudChannels;
    bool flacFile;
    uint32_t start, end;  // expected ms
  } cases[] = {
      // from = 441 * 151 is odd: rounded down to 66590 = 1509.98 ms.
      {"44.1k stereo, noise floor", 44100, 2, 44100 * 5, 66591, 441 * 401, 300, 3, false, 1509, 4010},
      // Only the right channel is loud; 33599 is odd, 33598 = 699.96 ms;
      // the end 144000 = exactly 3000 ms (one frame early would read 2999).
      {"48k stereo FLAC, right channel only", 48000, 2, 48000 * 4, 48 * 700 - 1, 48 * 3000, 200, 2, true, 699, 3000},
      {"48k mono, 1.5 s lead, loud to the end", 48000, 1, 48000 * 3, 72000, 48000 * 3, 0, 1, false, 1500, 3000},
      // One frame before a whole millisecond: 441 * 300 - 1 ends at 2999.97.
      {"44.1k mono FLAC, end one frame short", 44100, 1, 44100 * 4, 44100, 441 * 300 - 1, 250, 1, true, 1000, 2999},
      {"loud from frame 0", 44100, 2, 44100 * 2, 0, 44100, 300, 3, false, 0, 1000},
  };
  for (const Case &c : cases) {
    const auto pcm = edges(c.frames, c.channels, c.from, c.to, c.noise, c.loudChannels);
    const std::string path = c.flacFile ? flac("e.flac", pcm, c.channels, c.rate) : wav("e.wav", pcm, c.channels, c.rate);
    const Silence s = peak(path, 1.0f, 1.0f);
    EXPECT_EQ(s.result, 1) << c.what;
    EXPECT_EQ(s.start, c.start) << c.what;
    EXPECT_EQ(s.end, c.end) << c.what;
  }
  EXPECT_NE(log().find("\n==========\nCalcedSilence(0,1000)\n==========\n"), std::string::npos);
}

TEST_F(SilenceTest, ThresholdsOutsideTheRangeGiveTheWholeFile) {
  const size_t frames = 44100 * 3 + 77;
  const std::string path = wav("e.wav", edges(frames, 2, 44100, 88200, 300), 2, 44100);
  for (float off : {0.0f, -5.0f, 150.0f}) {
    const Silence s = peak(path, off, off);
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(s.start, 0u) << off;
    EXPECT_EQ(s.end, msOf(frames - 1, 44100)) << off;
  }
  // Each end has its own threshold.
  const Silence s = peak(path, 1.0f, 150.0f);
  EXPECT_EQ(s.start, 1000u);
  EXPECT_EQ(s.end, msOf(frames - 1, 44100));
  const Silence t = peak(path, 0.0f, 1.0f);
  EXPECT_EQ(t.start, 0u);
  EXPECT_EQ(t.end, 2000u);
}

// The limit is the integer part of percent x 327.68: 1 % is 327, so a
// sample of 327 is silent and 328 audible.
TEST_F(SilenceTest, TheLimitIsStrictlyExceeded) {
  std::vector<int16_t> pcm(44100 * 2, 0);
  pcm[2 * 10000] = 327;
  pcm[2 * 10000 + 1] = -327;
  pcm[2 * 20000 + 1] = -328;  // right channel, frame 20000 (even)
  pcm[2 * 30000] = 328;       // left channel, the last audible frame
  const Silence s = peak(wav("l.wav", pcm, 2, 44100), 1.0f, 1.0f);
  EXPECT_EQ(s.start, msOf(20000, 44100));
  EXPECT_EQ(s.end, msOf(30001, 44100));
}

// Nothing audible: the start is after the last frame read, and the end stays
// at the last frame (the file is not cut).
TEST_F(SilenceTest, AnAllSilentFile) {
  const size_t frames = 44100 * 3 + 123;
  const std::string path = wav("quiet.wav", edges(frames, 2, 0, 0, 300), 2, 44100);
  const Silence s = peak(path, 1.0f, 1.0f);
  EXPECT_EQ(s.result, 1);
  EXPECT_EQ(s.start, msOf(frames, 44100));
  EXPECT_EQ(s.end, msOf(frames - 1, 44100));
  const Silence d = level(path, -60.0f);
  EXPECT_EQ(d.result, 1);
  EXPECT_EQ(d.start, 0u);
  EXPECT_EQ(d.end, msOf(frames, 44100));
}

TEST_F(SilenceTest, LevelEdgesAreExactToTheBlock) {
  struct Case {
    const char *what;
    int rate, channels;
    size_t frames, from, to;
    int loudChannels;
    bool flacFile;
    uint32_t start, end;
  } cases[] = {
      // Audible blocks 5..20: the start is the end of block 5 (6000 frames),
      // the end that of block 20 (21000 frames = 437.5 ms).
      {"48k stereo", 48000, 2, 48000, 5500, 20500, 3, false, 125, 437},
      {"48k stereo FLAC, left only", 48000, 2, 48000 * 2, 5500, 20500, 1, true, 125, 437},
      // A long file: the last audible block lies several reads back.
      {"48k stereo, 10 s", 48000, 2, 48000 * 10, 5500, 200500, 3, false, 125, 4187},
      // Loud from the first frame: the start is one block in (22 ms).
      {"44.1k mono, loud from frame 0", 44100, 1, 44100, 0, 30000, 1, false, 22, 680},
  };
  for (const Case &c : cases) {
    const auto pcm = edges(c.frames, c.channels, c.from, c.to, 30, c.loudChannels);
    const std::string path = c.flacFile ? flac("d.flac", pcm, c.channels, c.rate) : wav("d.wav", pcm, c.channels, c.rate);
    const Silence s = level(path, -60.0f);
    EXPECT_EQ(s.result, 1) << c.what;
    EXPECT_EQ(s.start, c.start) << c.what;
    EXPECT_EQ(s.end, c.end) << c.what;
  }
  EXPECT_NE(log().find("\n==========\nCalcSilenceDB("), std::string::npos);
}

TEST_F(SilenceTest, MoreThanTwoChannelsAnswerZero) {
  const std::string path = wav("six.wav", edges(44100, 6, 1000, 2000, 0, 63), 6, 44100);
  Silence s = peak(path, 1.0f, 1.0f);
  EXPECT_EQ(s.result, 0);
  EXPECT_EQ(s.start, 0xDEADu);
  EXPECT_EQ(s.end, 0xBEEFu);
  s = level(path, -60.0f);
  EXPECT_EQ(s.result, 0);
  EXPECT_NE(log().find("Can't handle more than 2 channels."), std::string::npos);
}

TEST_F(SilenceTest, FilesThatCannotBeOpened) {
  testaudio::writeBytes(file("text.mp3"), std::vector<uint8_t>(3000, 'a'));
  Silence s = peak(file("missing.wav"), 1.0f, 1.0f);
  EXPECT_EQ(s.result, -3);
  EXPECT_EQ(s.start, 0xDEADu);  // nothing written
  EXPECT_EQ(s.end, 0xBEEFu);
  s = peak(file("text.mp3"), 1.0f, 1.0f);
  EXPECT_EQ(s.result, -16);
  s = level(file("missing.wav"), -60.0f);
  EXPECT_EQ(s.result, -3);
  EXPECT_EQ(s.start, 0u);  // the level variant writes a start of 0
  EXPECT_EQ(s.end, 0xBEEFu);
}

// Through a lossy decoder the edges blur by a few milliseconds at most.
TEST_F(SilenceTest, Mp3EdgesComeWithinMilliseconds) {
  if (!testaudio::haveTool("lame")) GTEST_SKIP() << "lame not installed";
  const auto pcm = edges(44100 * 6, 2, 66150, 44100 * 4, 0);
  const std::string source = wav("m.wav", pcm, 2, 44100);
  const std::string path = file("m.mp3");
  ASSERT_TRUE(testaudio::run("lame --quiet -b 192 '" + source + "' '" + path + "'"));
  const Silence s = peak(path, 1.0f, 1.0f);
  EXPECT_EQ(s.result, 1);
  EXPECT_NEAR(s.start, 1500, 5);
  EXPECT_NEAR(s.end, 4000, 5);
}

}  // namespace
