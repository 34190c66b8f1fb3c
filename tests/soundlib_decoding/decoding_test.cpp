// Lengths, reads and seeks of decoded files in every open mode.
#include <gtest/gtest.h>

#include "byte_source.hpp"
#include "decoders/decoder_registry.hpp"
#include <algorithm>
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
};

const Encoding kEncodings[] = {
    {"wav", "src.wav", "", true},
    {"flac", "out.flac", "flac -s -f src.wav -o out.flac", true},
    {"mp3_cbr", "cbr.mp3", "lame --quiet -b 192 src.wav cbr.mp3", false},
    {"mp3_vbr", "vbr.mp3", "lame --quiet -V 2 src.wav vbr.mp3", false},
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
  std::vector<int16_t> source_;
  std::string path_;
};

TEST_P(DecodedFile, ExactLengthInAccurateAndMemoryModes) {
  for (FMOD_MODE mode : {kAccurateStream, kInMemory}) {
    FMOD::Sound *sound = open(path_, mode);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(lengthIn(sound, FMOD_TIMEUNIT_PCM), kFrames) << "mode " << std::hex << mode;
    EXPECT_EQ(lengthIn(sound, FMOD_TIMEUNIT_PCMBYTES), kFrames * kChannels * 2);
    EXPECT_EQ(lengthIn(sound, FMOD_TIMEUNIT_MS), kFrames * 1000 / 44100);

    FMOD_SOUND_FORMAT format;
    int channels = 0, bits = 0;
    float rate = 0;
    ASSERT_EQ(sound->getFormat(nullptr, &format, &channels, &bits), FMOD_OK);
    ASSERT_EQ(sound->getDefaults(&rate, nullptr, nullptr, nullptr), FMOD_OK);
    EXPECT_EQ(format, FMOD_SOUND_FORMAT_PCM16);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(channels, kChannels);
    EXPECT_EQ(rate, 44100.0f);

    // Reading delivers exactly the length, then reports the end.
    std::vector<int16_t> all = readFrames(sound, kFrames + 5000, kChannels);
    EXPECT_EQ(all.size(), kFrames * kChannels);
    if (GetParam().lossless) {
      EXPECT_EQ(all, source_);
    }
    sound->release();
  }
}

TEST_P(DecodedFile, SeekThenReadMatchesStraightRead) {
  FMOD::Sound *sound = open(path_, kAccurateStream);
  ASSERT_NE(sound, nullptr);
  std::vector<int16_t> straight = readFrames(sound, kFrames, kChannels);
  ASSERT_EQ(straight.size(), kFrames * kChannels);

  for (size_t at : {size_t{1}, size_t{1153}, kFrames / 2, kFrames - 100}) {
    ASSERT_EQ(sound->seekData(static_cast<unsigned>(at)), FMOD_OK);
    std::vector<int16_t> part = readFrames(sound, 2000, kChannels);
    size_t expected = std::min<size_t>(2000, kFrames - at) * kChannels;
    ASSERT_EQ(part.size(), expected) << "after seek to " << at;
    EXPECT_TRUE(std::equal(part.begin(), part.end(), straight.begin() + static_cast<ptrdiff_t>(at * kChannels)))
        << "samples differ after seek to frame " << at;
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
  std::vector<int16_t> straight = readFrames(sound, kFrames, kChannels);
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

}  // namespace
