// Every source width reaches the engine as 16-bit PCM: wider sources rounded,
// floats saturated, 8-bit widened.
#include <sndfile.h>

#include <cmath>

#include "sound_fixture.hpp"

namespace {

TEST_F(SilentSystemTest, SourceWidthsConvertToSixteenBits) {
  const size_t frames = 4410;
  std::vector<float> samples(frames);
  for (size_t i = 0; i < frames; ++i) samples[i] = static_cast<float>(0.8 * std::sin(2 * M_PI * 441.0 * i / 44100.0));
  samples[100] = 1.5f;   // past full scale: must saturate, not wrap
  samples[200] = -1.5f;

  struct Case {
    const char *file;
    int format;
    int tolerance;  // in 16-bit steps: writers scale by 2^(n-1) - 1, readers by 2^(n-1)
  } cases[] = {
      {"w16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2},
      {"w24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2},
      {"w32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2},
      {"wf.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2},
      {"w24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2},
      {"w24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2},
      {"w8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 260},
  };
  for (const Case &c : cases) {
    testaudio::writeWavFloat(dir_.file(c.file), samples, 1, 44100, c.format);
    FMOD::Sound *sound = open(dir_.file(c.file), kAccurateStream);
    ASSERT_NE(sound, nullptr) << c.file;
    int bits = 0;
    FMOD_SOUND_FORMAT format;
    sound->getFormat(nullptr, &format, nullptr, &bits);
    EXPECT_EQ(format, FMOD_SOUND_FORMAT_PCM16) << c.file;
    EXPECT_EQ(bits, 16) << c.file;
    std::vector<int16_t> pcm = readFrames(sound, frames, 1);
    ASSERT_EQ(pcm.size(), frames) << c.file;
    for (size_t i = 0; i < frames; ++i) {
      float clipped = std::fmax(-1.0f, std::fmin(1.0f, samples[i]));
      double want = std::fmax(-32768.0, std::fmin(32767.0, clipped * 32768.0));
      ASSERT_NEAR(pcm[i], want, c.tolerance) << c.file << " sample " << i;
    }
    sound->release();
  }
}

}  // namespace
