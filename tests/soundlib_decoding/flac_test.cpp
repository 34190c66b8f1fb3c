// FLAC as users have it: every width of the format (the subset's 12 and 20
// bits among them), files whose STREAMINFO holds no length or a wrong one,
// and a damaged frame in the middle of a song. Files are written with
// libFLAC's own encoder, at the width asked for.
#include <FLAC/stream_encoder.h>

#include <cmath>
#include <cstring>

#include "sound_fixture.hpp"

namespace {

constexpr int kRate = 44100;

// A stereo signal at `bits`: a 441 Hz sine at -6 dBFS on the left, a
// 1 kHz one at -12 dBFS on the right (exact numbers of samples per cycle).
std::vector<FLAC__int32> signal(size_t frames, unsigned bits) {
  std::vector<FLAC__int32> pcm(frames * 2);
  const double full = std::ldexp(1.0, static_cast<int>(bits) - 1) - 1;
  for (size_t i = 0; i < frames; ++i) {
    pcm[2 * i] = static_cast<FLAC__int32>(std::lround(0.5 * full * std::sin(2 * M_PI * 441.0 * i / kRate)));
    pcm[2 * i + 1] = static_cast<FLAC__int32>(std::lround(0.25 * full * std::sin(2 * M_PI * 1000.0 * i / kRate)));
  }
  return pcm;
}

void writeFlac(const std::string &path, const std::vector<FLAC__int32> &pcm, unsigned bits) {
  FLAC__StreamEncoder *encoder = FLAC__stream_encoder_new();
  ASSERT_NE(encoder, nullptr);
  FLAC__stream_encoder_set_channels(encoder, 2);
  FLAC__stream_encoder_set_bits_per_sample(encoder, bits);
  FLAC__stream_encoder_set_sample_rate(encoder, kRate);
  FLAC__stream_encoder_set_compression_level(encoder, 5);
  ASSERT_EQ(FLAC__stream_encoder_init_file(encoder, path.c_str(), nullptr, nullptr),
            FLAC__STREAM_ENCODER_INIT_STATUS_OK);
  ASSERT_TRUE(FLAC__stream_encoder_process_interleaved(encoder, pcm.data(), static_cast<unsigned>(pcm.size() / 2)));
  ASSERT_TRUE(FLAC__stream_encoder_finish(encoder));
  FLAC__stream_encoder_delete(encoder);
}

// Rewrites STREAMINFO's 36-bit sample count (0: "unknown").
void setHeaderLength(std::vector<uint8_t> &bytes, uint64_t total) {
  uint8_t *s = bytes.data() + 8;
  s[13] = static_cast<uint8_t>((s[13] & 0xF0) | ((total >> 32) & 0x0F));
  s[14] = static_cast<uint8_t>(total >> 24);
  s[15] = static_cast<uint8_t>(total >> 16);
  s[16] = static_cast<uint8_t>(total >> 8);
  s[17] = static_cast<uint8_t>(total);
}

// The source sample as 16 bits, the way every decoder hands wider and
// narrower widths on (rounded, or widened exactly).
int16_t as16(FLAC__int32 v, unsigned bits) {
  return static_cast<int16_t>(std::lround(std::ldexp(static_cast<double>(v), 16 - static_cast<int>(bits))));
}

using FlacFiles = SilentSystemTest;

TEST_F(FlacFiles, EveryWidthPlaysAndSeeksExactly) {
  const size_t frames = 3 * kRate + 123;
  for (unsigned bits : {8u, 12u, 16u, 20u, 24u, 32u}) {
    const std::string path = dir_.file("w" + std::to_string(bits) + ".flac");
    const std::vector<FLAC__int32> pcm = signal(frames, bits);
    writeFlac(path, pcm, bits);
    for (FMOD_MODE mode : {kAccurateStream, kQuickStream, kInMemory}) {
      FMOD::Sound *sound = open(path, mode);
      ASSERT_NE(sound, nullptr) << bits << " bits";
      expectPcm16(sound, FMOD_SOUND_TYPE_FLAC, 2, kRate);
      EXPECT_EQ(lengthIn(sound, FMOD_TIMEUNIT_PCM), frames) << bits << " bits";
      std::vector<int16_t> got = readFrames(sound, frames + 1000, 2);
      ASSERT_EQ(got.size(), frames * 2) << bits << " bits";
      // One step of rounding where the source is wider than 16 bits.
      const int tolerance = bits > 16 ? 1 : 0;
      for (size_t i = 0; i < got.size(); i += 97)
        ASSERT_NEAR(got[i], as16(pcm[i], bits), tolerance) << bits << " bits, sample " << i;
      const unsigned target = kRate + 4321;
      ASSERT_EQ(sound->seekData(target), FMOD_OK);
      std::vector<int16_t> after = readFrames(sound, 64, 2);
      ASSERT_EQ(after.size(), 128u);
      for (size_t i = 0; i < after.size(); ++i)
        ASSERT_NEAR(after[i], as16(pcm[target * 2 + i], bits), tolerance) << bits << " bits after the seek";
      sound->release();
    }
  }
}

TEST_F(FlacFiles, LengthComesFromTheFramesWhereTheHeaderHasNoneOrAWrongOne) {
  const size_t frames = 5 * kRate + 777;
  const std::vector<FLAC__int32> pcm = signal(frames, 16);
  writeFlac(dir_.file("src.flac"), pcm, 16);
  const std::vector<uint8_t> original = testaudio::readBytes(dir_.file("src.flac"));
  struct Case {
    const char *name;
    uint64_t headerLength;
  } cases[] = {
      {"unknown.flac", 0},                   // an encoder that could not seek back
      {"short.flac", frames * 36 / 100},     // played 36 % of the song
      {"long.flac", frames * 3},             // a length past the end
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> bytes = original;
    setHeaderLength(bytes, c.headerLength);
    testaudio::writeBytes(dir_.file(c.name), bytes);
    for (FMOD_MODE mode : {kAccurateStream, kQuickStream, kInMemory}) {
      FMOD::Sound *sound = open(dir_.file(c.name), mode);
      ASSERT_NE(sound, nullptr) << c.name;
      EXPECT_EQ(lengthIn(sound, FMOD_TIMEUNIT_PCM), frames) << c.name;
      EXPECT_EQ(lengthIn(sound, FMOD_TIMEUNIT_MS), frames * 1000 / kRate) << c.name;
      // A seek into the part the header did not count lands on its sample.
      const unsigned target = static_cast<unsigned>(frames * 9 / 10);
      ASSERT_EQ(sound->seekData(target), FMOD_OK) << c.name;
      std::vector<int16_t> after = readFrames(sound, frames, 2);
      ASSERT_EQ(after.size(), (frames - target) * 2) << c.name;
      EXPECT_EQ(after[0], pcm[target * 2]) << c.name;
      EXPECT_EQ(after[1], pcm[target * 2 + 1]) << c.name;
      sound->release();
    }
  }
}

TEST_F(FlacFiles, ADamagedFrameIsSkippedNotTheEndOfTheSong) {
  const size_t frames = 20 * kRate;
  const std::vector<FLAC__int32> pcm = signal(frames, 16);
  writeFlac(dir_.file("src.flac"), pcm, 16);
  std::vector<uint8_t> bytes = testaudio::readBytes(dir_.file("src.flac"));
  // One byte flipped half a percent into the file: that frame fails its CRC.
  const size_t at = bytes.size() / 200 + 1000;
  bytes[at] ^= 0x5A;
  testaudio::writeBytes(dir_.file("damaged.flac"), bytes);
  for (FMOD_MODE mode : {kAccurateStream, kInMemory}) {
    FMOD::Sound *sound = open(dir_.file("damaged.flac"), mode);
    ASSERT_NE(sound, nullptr);
    std::vector<int16_t> got = readFrames(sound, frames + 1000, 2);
    ASSERT_EQ(got.size(), frames * 2) << "the song goes on past the damage";
    // Everything but a frame or two around the damage is the song itself.
    size_t wrong = 0;
    for (size_t i = 0; i < got.size(); ++i) wrong += got[i] != pcm[i];
    EXPECT_LT(wrong, 2u * 2 * 4608) << "samples differing from the source";
    EXPECT_EQ(got[got.size() - 2], pcm[got.size() - 2]);
    sound->release();
  }
}

}  // namespace
