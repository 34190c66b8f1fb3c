// File conversion through the engine core: generated sources (our own WAV
// writer, lame, sox) converted to WAV and MP3 and judged against the
// source's samples, an independent decoder (mpg123) and the files' headers.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis_fixture.hpp"
#include "encoded_audio.hpp"
#include "test_audio.hpp"

namespace {

namespace fs = std::filesystem;

// A WAV file as the writer leaves it, read strictly: a 44-byte header whose
// sizes agree with the file's size.
struct WavFile {
  int channels = 0, rate = 0, bits = 0, blockAlign = 0, byteRate = 0;
  uint32_t riffSize = 0, dataSize = 0;
  uint64_t fileSize = 0;
  std::vector<int16_t> pcm;
  size_t frames() const { return channels ? pcm.size() / static_cast<size_t>(channels) : 0; }
};

WavFile readWav(const std::string &path) {
  const std::vector<uint8_t> bytes = testaudio::readBytes(path);
  WavFile wav;
  wav.fileSize = bytes.size();
  if (bytes.size() < 44) return wav;
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
  EXPECT_EQ(u16(20), 1u) << "PCM";
  wav.riffSize = u32(4);
  wav.channels = static_cast<int>(u16(22));
  wav.rate = static_cast<int>(u32(24));
  wav.byteRate = static_cast<int>(u32(28));
  wav.blockAlign = static_cast<int>(u16(32));
  wav.bits = static_cast<int>(u16(34));
  wav.dataSize = u32(40);
  wav.pcm.resize((bytes.size() - 44) / 2);
  std::memcpy(wav.pcm.data(), bytes.data() + 44, wav.pcm.size() * 2);
  return wav;
}

// A finished file: both sizes in the header describe exactly what is there.
void expectComplete(const WavFile &wav) {
  EXPECT_EQ(wav.dataSize, wav.fileSize - 44);
  EXPECT_EQ(wav.riffSize, wav.fileSize - 8);
  EXPECT_EQ(wav.bits, 16);
  EXPECT_EQ(wav.blockAlign, wav.channels * 2);
  EXPECT_EQ(wav.byteRate, wav.rate * wav.channels * 2);
}

// Every sample of a file through libsndfile as 16-bit (the reference for
// 8- and 24-bit sources is sndfile's own reduction; ours may round the
// other way by one step).
std::vector<int16_t> sndfileShorts(const std::string &path, int *channels = nullptr, int *rate = nullptr) {
  SF_INFO info{};
  SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(f, nullptr) << path;
  if (!f) return {};
  std::vector<int16_t> pcm(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  sf_readf_short(f, pcm.data(), info.frames);
  sf_close(f);
  if (channels) *channels = info.channels;
  if (rate) *rate = info.samplerate;
  return pcm;
}

int maxDifference(const std::vector<int16_t> &a, const std::vector<int16_t> &b) {
  int worst = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

bool exists(const std::string &path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

size_t entries(const fs::path &dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

class ConversionTest : public AnalysisTest {
 protected:
  int convert(const std::string &from, const std::string &to, int format, int bitrate = 128,
              int32_t *stop = nullptr) {
    return t_core.ConvertFile(from.c_str(), to.c_str(), nullptr, nullptr, stop, format, bitrate);
  }
  // A stereo 44.1 kHz MP3 from lame at 192 kbit/s, 3.3 s and 77 frames:
  // no whole number of any block size.
  std::string mp3Source() {
    const std::string wavPath = wav("mp3 source.wav", testaudio::tones(kSourceFrames, 2), 2, 44100);
    const std::string mp3 = file("mp3 source.mp3");
    testaudio::run("lame --quiet -b 192 '" + wavPath + "' '" + mp3 + "'");
    fs::remove(wavPath);
    return mp3;
  }
  static constexpr size_t kSourceFrames = 3 * 44100 + 13230 + 77;
};

TEST_F(ConversionTest, Mp3ToWavHoldsTheAccuratelyDecodedSourceToTheFrame) {
  const std::string mp3 = mp3Source();
  const std::string out = file("out.wav");
  ASSERT_EQ(convert(mp3, out, 1), 1);
  const WavFile wav = readWav(out);
  expectComplete(wav);
  EXPECT_EQ(wav.channels, 2);
  EXPECT_EQ(wav.rate, 44100);

  // The engine's own accurate decode: every frame, the last short block too.
  const encoded::Decoded ours = encoded::decodeAccurate(mp3);
  ASSERT_EQ(ours.frames(), kSourceFrames) << "gapless decode of lame's file";
  ASSERT_EQ(wav.frames(), ours.frames());
  EXPECT_TRUE(wav.pcm == ours.pcm) << "largest difference " << maxDifference(wav.pcm, ours.pcm);

  // An independent decoder of the same file agrees on length and content.
  const std::string reference = file("mpg123.wav");
  testaudio::run("mpg123 --quiet -w '" + reference + "' '" + mp3 + "'");
  int channels = 0, rate = 0;
  const std::vector<int16_t> theirs = sndfileShorts(reference, &channels, &rate);
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(rate, 44100);
  ASSERT_EQ(theirs.size(), wav.pcm.size());
  EXPECT_LE(maxDifference(wav.pcm, theirs), 1);
}

TEST_F(ConversionTest, WavToWavIsTheSourceBitForBitWithItsLastPartialBlock) {
  // Lengths around every block size a copy loop might use, and a mono file.
  for (const size_t frames : {size_t{1}, size_t{255}, size_t{256}, size_t{8191}, size_t{8193}, size_t{100003}}) {
    for (const int channels : {1, 2}) {
      SCOPED_TRACE(std::to_string(frames) + " frames, " + std::to_string(channels) + " channels");
      const std::vector<int16_t> pcm = testaudio::tones(frames, channels);
      const std::string source = wav("in.wav", pcm, channels, 44100);
      const std::string out = file("out.wav");
      ASSERT_EQ(convert(source, out, 1), 1);
      const WavFile wav = readWav(out);
      expectComplete(wav);
      EXPECT_EQ(wav.channels, channels);
      EXPECT_TRUE(wav.pcm == pcm) << wav.frames() << " frames written";
    }
  }
}

TEST_F(ConversionTest, Mp3At128KbitDecodesToTheSourceLength) {
  for (const int channels : {2, 1}) {
    SCOPED_TRACE(std::to_string(channels) + " channels");
    const std::vector<int16_t> pcm = testaudio::tones(kSourceFrames, channels);
    const std::string source = wav("in.wav", pcm, channels, 44100);
    const std::string out = file("out.mp3");
    ASSERT_EQ(convert(source, out, 2, 128), 1);

    // Constant 128 kbit/s; the first frame is the information tag.
    const std::vector<int> bitrates = encoded::frameBitrates(out);
    ASSERT_GT(bitrates.size(), 100u);
    for (int kbps : bitrates) ASSERT_EQ(kbps, 128);
    const std::vector<uint8_t> bytes = testaudio::readBytes(out);
    const std::string head(bytes.begin(), bytes.begin() + 200);
    EXPECT_NE(head.find("Info"), std::string::npos) << "no information tag";

    // The tag's delay and padding give back the source's length; without
    // the encoder's flush the end would be missing.
    const encoded::Decoded back = encoded::decodeAccurate(out);
    EXPECT_EQ(back.channels, channels);
    EXPECT_NEAR(static_cast<double>(back.frames()), static_cast<double>(kSourceFrames), 1152.0);
    // And it is the source: aligned to the frame, the tones correlate.
    const size_t n = std::min(back.pcm.size(), pcm.size());
    std::vector<float> a = encoded::toFloat(std::vector<int16_t>(pcm.begin(), pcm.begin() + n));
    std::vector<float> b = encoded::toFloat(std::vector<int16_t>(back.pcm.begin(), back.pcm.begin() + n));
    EXPECT_GT(encoded::correlation(a, b), 0.99);

    const std::string reference = file("mpg123.wav");
    testaudio::run("mpg123 --quiet -w '" + reference + "' '" + out + "'");
    EXPECT_EQ(sndfileShorts(reference).size(), back.pcm.size()) << "mpg123 reads the same length";
  }
}

TEST_F(ConversionTest, TheStopFlagLeavesAShorterCompletePlayableFile) {
  const std::vector<int16_t> pcm = testaudio::tones(kSourceFrames, 2);
  const std::string source = wav("in.wav", pcm, 2, 44100);
  for (const int format : {1, 2}) {
    SCOPED_TRACE("format " + std::to_string(format));
    const std::string out = file(format == 1 ? "stopped.wav" : "stopped.mp3");
    int32_t stop = 1;
    ASSERT_EQ(convert(source, out, format, 128, &stop), 1);
    EXPECT_EQ(stop, 0) << "the flag is cleared";
    const std::string reference = file("mpg123.wav");
    if (format == 1) {
      const WavFile wav = readWav(out);
      expectComplete(wav);
      ASSERT_GT(wav.frames(), 0u);
      ASSERT_LT(wav.frames(), kSourceFrames);
      EXPECT_TRUE(std::equal(wav.pcm.begin(), wav.pcm.end(), pcm.begin())) << "the start of the source";
    } else {
      const encoded::Decoded back = encoded::decodeAccurate(out);
      EXPECT_GT(back.frames(), 0u);
      EXPECT_LT(back.frames(), kSourceFrames / 2);
      testaudio::run("mpg123 --quiet -w '" + reference + "' '" + out + "'");
      EXPECT_EQ(sndfileShorts(reference).size(), back.pcm.size());
    }
  }
}

TEST_F(ConversionTest, RefusalsCreateNothing) {
  const std::string source = wav("in.wav", testaudio::tones(5000, 2), 2, 44100);
  const fs::path dir = dir_.path();
  const size_t before = entries(dir);

  // A source that does not exist: its open code, as opening it answers.
  FMOD::Sound *none = nullptr;
  const std::string missing = file("no such song.mp3");
  const int openCode = t_core._openFmodSound(missing.c_str(), &none, true);
  ASSERT_LT(openCode, 0);
  EXPECT_EQ(convert(missing, file("a.wav"), 1), openCode);
  EXPECT_EQ(convert(missing, file("a.mp3"), 2), openCode);

  // Formats the writer does not write, memory (-1) among them: the caller
  // would get 1 and no file.
  for (const int format : {7, 0, -1, 3})
    EXPECT_EQ(convert(source, file("b." + std::to_string(format)), format), -16) << "format " << format;

  // A folder that does not exist.
  EXPECT_EQ(convert(source, file("no folder/c.wav"), 1), -29);
  EXPECT_EQ(convert(source, file("no folder/c.mp3"), 2), -29);
  EXPECT_EQ(entries(dir), before) << "no file was left behind";

  // The source itself as destination: it stays as it was.
  const std::vector<uint8_t> original = testaudio::readBytes(source);
  EXPECT_EQ(convert(source, source, 1), -4);
  EXPECT_EQ(convert(source, dir_.path().string() + "/./in.wav", 2), -4);
  EXPECT_TRUE(testaudio::readBytes(source) == original);
  EXPECT_EQ(entries(dir), before);
}

TEST_F(ConversionTest, DestinationNamesAreUsedWhole) {
  const std::string source = wav("in.wav", testaudio::tones(3000, 2), 2, 44100);
  const std::string folder = dir_.path().string() + "/";
  // Cyrillic, Japanese and an emoji beyond U+FFFF, as UTF-8.
  const std::string name = "Дискотека 夜の曲 \xF0\x9F\x8E\xA7.wav";
  ASSERT_EQ(convert(source, folder + name, 1), 1);
  EXPECT_TRUE(exists(folder + name));
  EXPECT_EQ(readWav(folder + name).frames(), 3000u);

  // 255 bytes is the most a destination may have; one more is refused and
  // nothing is created, not even under a cut name.
  const size_t room = 255 - folder.size() - 4;
  const std::string longest = folder + std::string(room, 'x') + ".wav";
  ASSERT_EQ(longest.size(), 255u);
  EXPECT_EQ(convert(source, longest, 1), 1);
  EXPECT_TRUE(exists(longest));
  const size_t before = entries(dir_.path());
  const std::string tooLong = folder + std::string(room + 1, 'y') + ".wav";
  EXPECT_EQ(convert(source, tooLong, 1), -4);
  // Short in characters, long in bytes: 3 bytes per character.
  std::string japanese;
  for (size_t i = 0; i < (room + 3) / 3 + 1; ++i) japanese += "曲";
  EXPECT_EQ(convert(source, folder + japanese + ".wav", 1), -4);
  EXPECT_EQ(entries(dir_.path()), before);
}

TEST_F(ConversionTest, SourcesKeepTheirChannelsAndRate) {
  struct Case {
    const char *name;
    int channels, rate, format;
  };
  const Case cases[] = {
      {"mono 16-bit 44.1 kHz", 1, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"stereo 8-bit 44.1 kHz", 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
      {"stereo 24-bit 44.1 kHz", 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
      {"stereo 16-bit 48 kHz", 2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"mono 24-bit 48 kHz FLAC", 1, 48000, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
      {"six channels 16-bit 48 kHz", 6, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const size_t frames = static_cast<size_t>(c.rate) * 2 + 333;
    std::vector<float> samples(frames * static_cast<size_t>(c.channels));
    for (size_t i = 0; i < frames; ++i)
      for (int ch = 0; ch < c.channels; ++ch)
        samples[i * static_cast<size_t>(c.channels) + static_cast<size_t>(ch)] =
            static_cast<float>(0.4 * std::sin(2 * M_PI * (300.0 + 100.0 * ch) * static_cast<double>(i) / c.rate));
    const std::string source = file(std::string("source.") + ((c.format & SF_FORMAT_FLAC) ? "flac" : "wav"));
    testaudio::writeWavFloat(source, samples, c.channels, c.rate, c.format);

    const std::string out = file("out.wav");
    ASSERT_EQ(convert(source, out, 1), 1);
    const WavFile wav = readWav(out);
    expectComplete(wav);
    EXPECT_EQ(wav.channels, c.channels);
    EXPECT_EQ(wav.rate, c.rate);
    ASSERT_EQ(wav.frames(), frames);
    EXPECT_LE(maxDifference(wav.pcm, sndfileShorts(source)), 1);

    // An MP3 keeps the rate, and one channel or two.
    const std::string mp3 = file("out.mp3");
    ASSERT_EQ(convert(source, mp3, 2, 128), 1);
    const encoded::Decoded back = encoded::decodeAccurate(mp3);
    EXPECT_EQ(back.channels, std::min(c.channels, 2));
    EXPECT_EQ(static_cast<int>(back.rate), c.rate);
    EXPECT_NEAR(static_cast<double>(back.frames()), static_cast<double>(frames), 1152.0);
  }
}

TEST_F(ConversionTest, BitratesTheEncoderCannotUseGiveAFileOrARefusal) {
  const std::vector<int16_t> pcm = testaudio::tones(44100, 2);
  const std::string source = wav("in.wav", pcm, 2, 44100);
  for (const int bitrate : {0, -1, 1, 7, 100000, 2147483647}) {
    SCOPED_TRACE("bitrate " + std::to_string(bitrate));
    const std::string out = file("out " + std::to_string(bitrate) + ".mp3");
    const int result = convert(source, out, 2, bitrate);
    if (result == 1) {
      const encoded::Decoded back = encoded::decodeAccurate(out);
      // The encoder may have lowered the rate to reach the bitrate, and
      // below 40 kbit/s its frames have no room for the information tag, so
      // its delay and padding stay in: the length in time, within three
      // encoder frames.
      ASSERT_GT(back.rate, 0.0f);
      EXPECT_NEAR(static_cast<double>(back.frames()) / back.rate, 1.0, 3 * 1152.0 / back.rate);
    } else {
      EXPECT_EQ(result, -16);
      EXPECT_FALSE(exists(out)) << "a refused file is not left behind";
    }
  }
}

TEST_F(ConversionTest, AFullDiskIsReportedWithTheWritersCode) {
  const std::string source = wav("in.wav", testaudio::tones(200000, 2), 2, 44100);
  // A disk that fills up: the process may write no more than 64 KiB into a
  // file (writes past it fail with EFBIG once SIGXFSZ is ignored). This
  // test runs in a process of its own, so the limit touches nothing else.
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The writer's short-write code, never 1: nothing usable was written.
  const int wavResult = convert(source, dir_.file("full.wav"), 1);
  const int mp3Result = convert(source, dir_.file("full.mp3"), 2);
  ::setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(wavResult, 19);
  EXPECT_EQ(mp3Result, 19);
}

TEST_F(ConversionTest, ADeviceOrAFifoIsNoOutputFile) {
  const std::string source = wav("in.wav", testaudio::tones(20000, 2), 2, 44100);
  ASSERT_TRUE(testaudio::run("mkfifo " + dir_.file("pipe.wav")));
  // The writer's cannot-create code, at once: a FIFO without a reader used
  // to block the conversion (and the lock it held) for ever.
  for (const std::string &target : {std::string("/dev/null"), dir_.file("pipe.wav")}) {
    EXPECT_EQ(convert(source, target, 1), -29) << target;
    EXPECT_EQ(convert(source, target, 2), -29) << target;
  }
}

}  // namespace
