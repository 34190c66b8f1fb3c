// AAC and Apple Lossless through the codec plug-in: files encoded with
// Debian's ffmpeg at test time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "build_names.h"
#include "pcm_compare.hpp"
#include "sound_fixture.hpp"

namespace {

constexpr size_t kFrames = 100003;  // not a multiple of AAC's 1024-sample frame

// A rising sweep with a little noise: unlike a steady tone it lines up with
// itself at one offset only, so a decoder delay left in would show.
std::vector<int16_t> sweep(size_t frames, int channels, int rate) {
  std::vector<int16_t> pcm(frames * static_cast<size_t>(channels));
  std::mt19937 random(3);
  double phase = 0;
  for (size_t i = 0; i < frames; ++i) {
    double f = 200.0 + 4000.0 * static_cast<double>(i) / static_cast<double>(frames);
    phase += 2 * M_PI * f / rate;
    for (int c = 0; c < channels; ++c) {
      double v = 12000 * std::sin(phase + c) + static_cast<int>(random() % 401) - 200;
      pcm[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] = static_cast<int16_t>(v);
    }
  }
  return pcm;
}

// The length an MP4 file declares for its audio (its edit list), as ffprobe reads it.
size_t declaredLength(const std::string &path) {
  std::string out = path + ".duration";
  if (!testaudio::run("(ffprobe -v error -select_streams a:0 -show_entries stream=duration_ts -of csv=p=0 " + path +
                      " > " + out + ")"))
    return 0;
  std::vector<uint8_t> text = testaudio::readBytes(out);
  return static_cast<size_t>(std::strtoull(std::string(text.begin(), text.end()).c_str(), nullptr, 10));
}

// The offset (in frames, within ±range) at which `decoded` lines up best with `source` (first channel).
long bestLag(const std::vector<int16_t> &source, const std::vector<int16_t> &decoded, int channels, long range) {
  const long from = 20000, count = 8192;
  long best = 0;
  double bestSum = -1e300;
  for (long lag = -range; lag <= range; ++lag) {
    double sum = 0;
    for (long i = from; i < from + count; ++i)
      sum += double(source[static_cast<size_t>(i * channels)]) * decoded[static_cast<size_t>((i + lag) * channels)];
    if (sum > bestSum) bestSum = sum, best = lag;
  }
  return best;
}

struct Encoding {
  const char *name;
  const char *file;
  int rate;
  int channels;
  const char *ffmpegArgs;
  bool lossless;
};

// FFmpeg's AAC encoder fills some bands with noise ("perceptual noise
// substitution"); a decoder draws that noise from a generator whose state
// depends on everything decoded before, so no decoder can repeat it after a
// seek. The test files do without it, so that seeks can be held to exact
// equality.
const Encoding kEncodings[] = {
    {"m4a_aac_stereo", "out.m4a", 44100, 2, "-c:a aac -aac_pns 0 -b:a 192k", false},
    {"m4a_aac_mono_48k", "mono.m4a", 48000, 1, "-c:a aac -aac_pns 0 -b:a 96k", false},
    {"m4a_alac", "lossless.m4a", 44100, 2, "-c:a alac", true},
};

class AacTest : public SilentSystemTest {
 protected:
  void SetUp() override {
    SilentSystemTest::SetUp();
    if (!testaudio::haveTool("ffmpeg")) GTEST_SKIP() << "Debian's ffmpeg is not installed";
    ASSERT_EQ(system_->setPluginPath(DE_TEST_PLUGIN_DIR), FMOD_OK);
    unsigned handle = 0;
    ASSERT_EQ(system_->loadPlugin(DECKENGINE_AAC_PLUGIN_NAME, &handle), FMOD_OK);
    EXPECT_NE(handle, 0u);
  }
  std::string encode(const Encoding &e, const std::vector<int16_t> &pcm, const std::string &extraArgs = "") {
    std::string wav = dir_.file(std::string(e.name) + ".wav");
    testaudio::writeWav16(wav, pcm, e.channels, e.rate);
    std::string out = dir_.file(e.file);
    EXPECT_TRUE(testaudio::run("ffmpeg -nostdin -v error -y -i " + wav + " " + e.ffmpegArgs + " " + extraArgs + " " + out));
    return out;
  }
  FMOD_RESULT tryOpen(const std::string &path, FMOD_MODE mode, FMOD::System *system = nullptr) {
    FMOD::Sound *sound = nullptr;
    FMOD_RESULT r = (system ? system : system_)->createSound(path.c_str(), mode, nullptr, &sound);
    if (sound) sound->release();
    return r;
  }
};

TEST_F(AacTest, Mp4LengthsAreExactWithPrimingAndPaddingRemoved) {
  for (const Encoding &e : kEncodings) {
    SCOPED_TRACE(e.name);
    const std::vector<int16_t> source = sweep(kFrames, e.channels, e.rate);
    const std::string path = encode(e, source);
    // FFmpeg's AAC encoder may declare a few frames less than it was given;
    // the file's own word is the length.
    const size_t declared = declaredLength(path);
    ASSERT_NEAR(static_cast<double>(declared), static_cast<double>(kFrames), 64.0);
    if (e.lossless) {
      ASSERT_EQ(declared, kFrames);
    }
    for (FMOD_MODE mode : {kAccurateStream, kQuickStream, kInMemory, kCompressed}) {
      SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << mode);
      FMOD::Sound *sound = open(path, mode);
      ASSERT_NE(sound, nullptr);
      EXPECT_EQ(lengthIn(sound, FMOD_TIMEUNIT_PCM), declared);
      expectPcm16(sound, FMOD_SOUND_TYPE_AUDIOQUEUE, e.channels, static_cast<float>(e.rate));

      std::vector<int16_t> decoded = readFrames(sound, kFrames + 5000, e.channels);
      ASSERT_EQ(decoded.size(), declared * static_cast<size_t>(e.channels));
      if (e.lossless) {
        EXPECT_EQ(decoded, source);
      } else {
        // Frame 0 is the first frame of the music: no encoder delay in front.
        EXPECT_EQ(bestLag(source, decoded, e.channels, 3000), 0);
      }
      sound->release();
    }
  }
}

TEST_F(AacTest, SeeksAreSampleExact) {
  for (const Encoding &e : kEncodings) {
    SCOPED_TRACE(e.name);
    const std::string path = encode(e, sweep(kFrames, e.channels, e.rate));
    FMOD::Sound *reference = open(path, kAccurateStream);
    ASSERT_NE(reference, nullptr);
    const size_t length = lengthIn(reference, FMOD_TIMEUNIT_PCM);
    const std::vector<int16_t> whole = readFrames(reference, length, e.channels);
    const size_t ch = static_cast<size_t>(e.channels);
    for (FMOD_MODE mode : {kAccurateStream, kCompressed}) {
      FMOD::Sound *sound = open(path, mode);
      ASSERT_NE(sound, nullptr);
      // Around AAC frame edges, around the seek's re-decode distance, the
      // middle, and the end.
      for (size_t target : {size_t{0}, size_t{1}, size_t{1023}, size_t{1024}, size_t{4095}, size_t{4096}, size_t{4097},
                            size_t{50001}, length - 1, length}) {
        SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << mode << std::dec << " seek to " << target);
        ASSERT_EQ(sound->seekData(static_cast<unsigned>(target)), FMOD_OK);
        std::vector<int16_t> got = readFrames(sound, 4096, e.channels);
        ASSERT_EQ(got.size() / ch, std::min<size_t>(4096, length - target));
        EXPECT_TRUE(pcmcmp::sameWithin(got, whole, target * ch, pcmcmp::kAacSeekTolerance))
            << pcmcmp::firstDifference(got, whole, target * ch);
      }
      sound->release();
    }
    reference->release();
  }
}

TEST_F(AacTest, RawAdtsStreamsDecodeWholeWithExactSeeks) {
  const Encoding adts{"adts", "out.aac", 44100, 2, "-c:a aac -aac_pns 0 -b:a 160k", false};
  const std::string path = encode(adts, sweep(kFrames, 2, 44100));
  FMOD::Sound *sound = open(path, kAccurateStream);
  ASSERT_NE(sound, nullptr);
  // A raw stream does not say how much of it is encoder delay and padding:
  // it is delivered whole, a whole number of AAC frames that holds the music.
  const unsigned length = lengthIn(sound, FMOD_TIMEUNIT_PCM);
  EXPECT_EQ(length % 1024, 0u);
  EXPECT_GE(length, kFrames);
  EXPECT_LE(length, kFrames + 3 * 1024);
  const std::vector<int16_t> whole = readFrames(sound, length + 5000, 2);
  ASSERT_EQ(whole.size() / 2, length);

  FMOD::Sound *inMemory = open(path, kInMemory);
  ASSERT_NE(inMemory, nullptr);
  EXPECT_EQ(lengthIn(inMemory, FMOD_TIMEUNIT_PCM), length);

  for (FMOD_MODE mode : {kAccurateStream, kQuickStream}) {
    FMOD::Sound *seeking = open(path, mode);
    ASSERT_NE(seeking, nullptr);
    for (size_t target : {size_t{0}, size_t{3000}, size_t{70000}, size_t{length - 7}}) {
      SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << mode << std::dec << " seek to " << target);
      ASSERT_EQ(seeking->seekData(static_cast<unsigned>(target)), FMOD_OK);
      std::vector<int16_t> got = readFrames(seeking, 4096, 2);
      ASSERT_EQ(got.size() / 2, std::min<size_t>(4096, length - target));
      EXPECT_TRUE(pcmcmp::sameWithin(got, whole, target * 2, pcmcmp::kAacSeekTolerance))
          << pcmcmp::firstDifference(got, whole, target * 2);
    }
    seeking->release();
  }
}

TEST_F(AacTest, WithoutThePluginAacFilesAreRefusedWithFormat) {
  const std::string m4a = encode(kEncodings[0], sweep(20000, 2, 44100));
  const Encoding adts{"adts", "out.aac", 44100, 2, "-c:a aac", false};
  const std::string aac = encode(adts, sweep(20000, 2, 44100));
  FMOD::System *plain = nullptr;
  ASSERT_EQ(FMOD_System_Create(&plain), FMOD_OK);
  plain->setOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT);
  plain->init(16, FMOD_INIT_NORMAL, nullptr);
  for (const std::string &path : {m4a, aac}) {
    EXPECT_EQ(tryOpen(path, kAccurateStream, plain), FMOD_ERR_FORMAT) << path;
    EXPECT_EQ(tryOpen(path, kAccurateStream), FMOD_OK) << path;  // the system with the plug-in
  }
  plain->release();
}

TEST_F(AacTest, BadFilesAreRefusedWithFormat) {
  std::mt19937 random(5);
  std::vector<uint8_t> noise(20000);
  for (auto &b : noise) b = static_cast<uint8_t>(random());
  const std::vector<uint8_t> m4a = testaudio::readBytes(encode(kEncodings[0], sweep(kFrames, 2, 44100)));
  // ffmpeg writes the index after the audio: the first half holds no index.
  std::vector<uint8_t> firstHalf(m4a.begin(), m4a.begin() + static_cast<ptrdiff_t>(m4a.size() / 2));
  std::vector<uint8_t> headerOnly(m4a.begin(), m4a.begin() + 40);
  struct Case {
    const char *name;
    const std::vector<uint8_t> &bytes;
  } cases[] = {{"noise.m4a", noise}, {"noise.aac", noise}, {"cut.m4a", firstHalf}, {"header.m4a", headerOnly}};
  for (const Case &c : cases) {
    std::string path = dir_.file(c.name);
    testaudio::writeBytes(path, c.bytes);
    for (FMOD_MODE mode : {kAccurateStream, kQuickStream, kInMemory, kCompressed})
      EXPECT_EQ(tryOpen(path, mode), FMOD_ERR_FORMAT) << c.name << " mode " << std::hex << mode;
  }
}

TEST_F(AacTest, AFileCutInsideItsAudioEndsAtTheCut) {
  // With the index in front, a file cut short still opens; it ends where
  // the audio stops, in every mode, instead of running on.
  const std::string path = encode(kEncodings[0], sweep(kFrames, 2, 44100), "-movflags +faststart");
  std::vector<uint8_t> bytes = testaudio::readBytes(path);
  bytes.resize(bytes.size() / 2);
  const std::string cut = dir_.file("cut-faststart.m4a");
  testaudio::writeBytes(cut, bytes);
  for (FMOD_MODE mode : {kAccurateStream, kInMemory, kCompressed}) {
    FMOD::Sound *sound = open(cut, mode);
    ASSERT_NE(sound, nullptr);
    size_t got = readFrames(sound, kFrames, 2).size() / 2;
    EXPECT_GT(got, kFrames * 4 / 10);
    EXPECT_LT(got, kFrames * 6 / 10);
    sound->release();
  }
}

TEST_F(AacTest, OtherFormatsNamedM4aGoToTheirOwnDecoder) {
  if (!testaudio::haveTool("lame")) GTEST_SKIP() << "lame is not installed";
  testaudio::writeWav16(dir_.file("src.wav"), testaudio::tones(30000, 2), 2);
  ASSERT_TRUE(testaudio::run("lame --quiet -b 128 " + dir_.file("src.wav") + " " + dir_.file("song.m4a")));
  FMOD::Sound *sound = open(dir_.file("song.m4a"), kAccurateStream);
  ASSERT_NE(sound, nullptr);
  FMOD_SOUND_TYPE type;
  sound->getFormat(&type, nullptr, nullptr, nullptr);
  EXPECT_EQ(type, FMOD_SOUND_TYPE_MPEG);
}

}  // namespace
