// Lengths, reads and seeks of decoded files in every open mode.
#include <gtest/gtest.h>

#include "byte_source.hpp"
#include "decoders/decoder_registry.hpp"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sound_fixture.hpp"

namespace {

constexpr size_t kFrames = 100003;  // not a multiple of any codec's frame size
constexpr int kChannels = 2;

struct Encoding {
  const char *name;
  const char *file;
  const char *command;  // turns src.wav into `file`; empty: the WAV itself
  bool lossless;
  int rate = 44100;  // what the decoder delivers: Opus always decodes at 48 kHz
  // 0: a seek then read gives the straight read's samples, each within
  // `seekSampleSlack`; else the RMS difference allowed (16-bit units) for a
  // decoder with memory.
  int seekTolerance = 0;
  // libmpg123's floating-point synthesis filters (SSE in 32 bits, x86-64 and
  // generic in 64 bits; not AVX) round a sample by one unit differently
  // depending on where their 16-slot window ring stands, which a seek moves
  // relative to a straight read. One unit is far below what any misplaced
  // seek leaves on these tones (a frame's lag is hundreds of units).
  int seekSampleSlack = 0;
};

const Encoding kEncodings[] = {
    {"wav", "src.wav", "", true},
    {"flac", "out.flac", "flac -s -f src.wav -o out.flac", true},
    {"mp3_cbr", "cbr.mp3", "lame --quiet -b 192 src.wav cbr.mp3", false, 44100, 0, 1},
    {"mp3_vbr", "vbr.mp3", "lame --quiet -V 2 src.wav vbr.mp3", false, 44100, 0, 1},
    {"ogg_vorbis", "out.ogg", "oggenc -Q -q 4 src.wav -o out.ogg", false},
    {"ogg_opus", "out.opus", "opusenc --quiet --bitrate 128 src.wav out.opus", false, 48000, 16},
};

class DecodedFile : public SilentSystemTest, public ::testing::WithParamInterface<Encoding> {
 protected:
  void SetUp() override {
    SilentSystemTest::SetUp();
    source_ = testaudio::tones(kFrames, kChannels);
    testaudio::writeWav16(dir_.file("src.wav"), source_, kChannels);
    if (*GetParam().command) {
      ASSERT_TRUE(testaudio::run("cd " + dir_.path().string() + " && " + GetParam().command));
    }
    path_ = dir_.file(GetParam().file);
  }
  // The source's length at the rate the decoder delivers.
  // Worked out in 64 bits: frames times 48000 overflows a 32-bit size_t.
  static size_t framesDelivered() {
    return static_cast<size_t>(uint64_t{kFrames} * static_cast<uint64_t>(GetParam().rate) / 44100);
  }
  std::vector<int16_t> source_;
  std::string path_;
};

TEST_P(DecodedFile, ExactLengthInAccurateAndMemoryModes) {
  const size_t frames = framesDelivered();
  for (FMOD_MODE mode : {kAccurateStream, kInMemory}) {
    FMOD::Sound *sound = open(path_, mode);
    ASSERT_NE(sound, nullptr);
    const size_t length = lengthIn(sound, FMOD_TIMEUNIT_PCM);
    if (GetParam().rate == 44100)
      EXPECT_EQ(length, kFrames) << "mode " << std::hex << mode;
    else  // the encoder's resampler decides the last frame
      EXPECT_NEAR(static_cast<double>(length), static_cast<double>(frames), 2.0) << "mode " << std::hex << mode;
    EXPECT_EQ(lengthIn(sound, FMOD_TIMEUNIT_PCMBYTES), length * kChannels * 2);
    EXPECT_EQ(lengthIn(sound, FMOD_TIMEUNIT_MS), length * 1000 / static_cast<size_t>(GetParam().rate));

    FMOD_SOUND_FORMAT format;
    int channels = 0, bits = 0;
    float rate = 0;
    ASSERT_EQ(sound->getFormat(nullptr, &format, &channels, &bits), FMOD_OK);
    ASSERT_EQ(sound->getDefaults(&rate, nullptr, nullptr, nullptr), FMOD_OK);
    EXPECT_EQ(format, FMOD_SOUND_FORMAT_PCM16);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(channels, kChannels);
    EXPECT_EQ(rate, static_cast<float>(GetParam().rate));

    // Reading delivers exactly the length, then reports the end.
    std::vector<int16_t> all = readFrames(sound, length + 5000, kChannels);
    EXPECT_EQ(all.size(), length * kChannels);
    if (GetParam().lossless) {
      EXPECT_EQ(all, source_);
    }
    sound->release();
  }
}

TEST_P(DecodedFile, SeekThenReadMatchesStraightRead) {
  FMOD::Sound *sound = open(path_, kAccurateStream);
  ASSERT_NE(sound, nullptr);
  const size_t frames = lengthIn(sound, FMOD_TIMEUNIT_PCM);
  std::vector<int16_t> straight = readFrames(sound, frames, kChannels);
  ASSERT_EQ(straight.size(), frames * kChannels);

  // Backwards too, as cue points are jumped to.
  for (size_t at : {size_t{1}, size_t{1153}, size_t{12345}, frames / 2, frames - 3000, frames - 100, size_t{40000},
                    size_t{0}}) {
    ASSERT_EQ(sound->seekData(static_cast<unsigned>(at)), FMOD_OK);
    std::vector<int16_t> part = readFrames(sound, 2000, kChannels);
    size_t expected = std::min<size_t>(2000, frames - at) * kChannels;
    ASSERT_EQ(part.size(), expected) << "after seek to " << at;
    if (GetParam().seekTolerance == 0) {
      const auto within = [&](int16_t a, int16_t b) { return std::abs(a - b) <= GetParam().seekSampleSlack; };
      EXPECT_TRUE(
          std::equal(part.begin(), part.end(), straight.begin() + static_cast<ptrdiff_t>(at * kChannels), within))
          << "samples differ after seek to frame " << at;
      if (GetParam().seekSampleSlack > 0 && at + 1 + 2000 <= frames) {
        // The slack must still tell a seek one frame late from a right one.
        EXPECT_FALSE(std::equal(part.begin(), part.end(),
                                straight.begin() + static_cast<ptrdiff_t>((at + 1) * kChannels), within))
            << "a one-frame lag passes the check at frame " << at;
      }
      continue;
    }
    // A decoder with memory (Opus) restarts a little before the target and
    // does not reproduce the straight decode bit for bit: the samples must
    // still line up with frame `at`, closer to it than one frame early or
    // late, and differ only within the tolerance (RMS, second half).
    auto rmsDifference = [&](ptrdiff_t lag) {
      double sum = 0;
      size_t n = 0;
      for (size_t i = part.size() / 2; i < part.size(); ++i) {
        const ptrdiff_t j = static_cast<ptrdiff_t>(at * kChannels + i) + lag * kChannels;
        if (j < 0 || static_cast<size_t>(j) >= straight.size()) continue;
        const double d = part[i] - straight[static_cast<size_t>(j)];
        sum += d * d;
        ++n;
      }
      return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
    };
    const double aligned = rmsDifference(0);
    EXPECT_LE(aligned, GetParam().seekTolerance) << "after seek to frame " << at;
    EXPECT_LT(aligned, rmsDifference(-1)) << "after seek to frame " << at;
    EXPECT_LT(aligned, rmsDifference(1)) << "after seek to frame " << at;
  }
  sound->release();
}

TEST_P(DecodedFile, CompressedSampleDecodesLikeMemory) {
  FMOD::Sound *memory = open(path_, kInMemory);
  FMOD::Sound *compressed = open(path_, kCompressed | FMOD_ACCURATETIME);
  ASSERT_TRUE(memory && compressed);
  EXPECT_EQ(readFrames(compressed, kFrames, kChannels), readFrames(memory, kFrames, kChannels));
  memory->release();
  compressed->release();
}

TEST_P(DecodedFile, ByteCountsThatSplitFramesReassemble) {
  FMOD::Sound *sound = open(path_, kAccurateStream);
  ASSERT_NE(sound, nullptr);
  std::vector<int16_t> straight = readFrames(sound, lengthIn(sound, FMOD_TIMEUNIT_PCM), kChannels);
  ASSERT_EQ(sound->seekData(0), FMOD_OK);

  std::vector<uint8_t> pieces;
  uint8_t chunk[4099];  // an odd count: every call ends inside a frame
  FMOD_RESULT r = FMOD_OK;
  while (r == FMOD_OK) {
    unsigned int got = 0;
    r = sound->readData(chunk, sizeof chunk, &got);
    pieces.insert(pieces.end(), chunk, chunk + got);
  }
  EXPECT_EQ(r, FMOD_ERR_FILE_EOF);
  ASSERT_EQ(pieces.size(), straight.size() * 2);
  EXPECT_EQ(0, std::memcmp(pieces.data(), straight.data(), pieces.size()));
  sound->release();
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodedFile, ::testing::ValuesIn(kEncodings),
                         [](const auto &info) { return std::string(info.param.name); });

// The song-length query opens MPEG files without a full scan: a VBR file
// without an Info header gets an estimate from its start alone.
TEST_F(SilentSystemTest, QuickLengthOfVbrWithoutInfoHeaderReadsLittle) {
  const size_t frames = 44100 * 20;
  testaudio::writeWav16(dir_.file("long.wav"), testaudio::tones(frames, 2), 2);
  ASSERT_TRUE(testaudio::run("cd " + dir_.path().string() + " && lame --quiet -t -V 2 long.wav noinfo.mp3"));

  FMOD_RESULT why = FMOD_OK;
  auto source = soundlib::FileByteSource::open(dir_.file("noinfo.mp3"), why);
  ASSERT_TRUE(source);
  const soundlib::ByteSource *watched = source.get();
  const int64_t fileSize = source->size();
  soundlib::OpenOptions quick;
  quick.extension = "mp3";
  auto decoder = soundlib::openDecoder(std::move(source), quick, soundlib::builtinFamilies(), why);
  ASSERT_TRUE(decoder) << FMOD_ErrorString(why);
  EXPECT_FALSE(decoder->info().framesExact);
  EXPECT_GT(decoder->info().frames, 0u);
  EXPECT_LT(watched->bytesRead(), static_cast<uint64_t>(fileSize / 4))
      << "the quick length must not read the whole file";

  // The accurate open of the same file scans it and knows better.
  FMOD::Sound *accurate = open(dir_.file("noinfo.mp3"), kAccurateStream);
  ASSERT_NE(accurate, nullptr);
  // Without the Info header the decoder cannot remove the encoder delay and
  // padding, so the exact count is a little over the source's.
  unsigned int exact = lengthIn(accurate, FMOD_TIMEUNIT_PCM);
  EXPECT_GE(exact, frames);
  EXPECT_LT(exact, frames + 4 * 1152);
  accurate->release();
}

// Without an Info header the quick length used to extrapolate the first
// frame's bitrate: a song with a quiet intro read as a fraction of its
// length. Frames sampled across the file must come within 3 %, reading far
// less than the accurate open's full scan.
TEST_F(SilentSystemTest, QuickLengthOfVbrWithoutInfoHeaderFollowsTheWholeFile) {
  const size_t seconds = 150, rate = 44100, frames = seconds * rate;
  std::vector<int16_t> song(frames * 2);
  uint32_t noise = 12345;
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    // A near-silent intro, then noise under a slow deep tremolo, over a tone.
    const double loudness = t < 30 ? 0.002 : 0.05 + 0.6 * (0.5 + 0.5 * std::sin(2 * M_PI * 0.13 * t));
    for (int c = 0; c < 2; ++c) {
      noise = noise * 1664525u + 1013904223u;
      const double white = static_cast<double>(static_cast<int32_t>(noise)) / 2147483648.0;
      const double tone = 0.2 * std::sin(2 * M_PI * 220.0 * t);
      song[i * 2 + static_cast<size_t>(c)] = static_cast<int16_t>(32767.0 * loudness * (0.7 * white + tone));
    }
  }
  testaudio::writeWav16(dir_.file("varied.wav"), song, 2);
  ASSERT_TRUE(testaudio::run("cd " + dir_.path().string() + " && lame --quiet -t -V 2 varied.wav varied.mp3"));

  auto openWatched = [&](bool accurate, uint64_t &bytesRead) -> uint64_t {
    FMOD_RESULT why = FMOD_OK;
    auto source = soundlib::FileByteSource::open(dir_.file("varied.mp3"), why);
    if (!source) return 0;
    const soundlib::ByteSource *watched = source.get();
    soundlib::OpenOptions options;
    options.extension = "mp3";
    options.accurateLength = accurate;
    auto decoder = soundlib::openDecoder(std::move(source), options, soundlib::builtinFamilies(), why);
    if (!decoder) return 0;
    bytesRead = watched->bytesRead();
    return decoder->info().frames;
  };
  uint64_t quickBytes = 0, accurateBytes = 0;
  const uint64_t quick = openWatched(false, quickBytes);
  const uint64_t exact = openWatched(true, accurateBytes);
  ASSERT_GT(exact, frames);
  EXPECT_NEAR(static_cast<double>(quick), static_cast<double>(exact), 0.03 * static_cast<double>(exact))
      << "quick " << quick << " frames, accurate " << exact;
  EXPECT_LE(5 * quickBytes, accurateBytes) << "quick read " << quickBytes << " bytes, accurate " << accurateBytes;
}

}  // namespace
