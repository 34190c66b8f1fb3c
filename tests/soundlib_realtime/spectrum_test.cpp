// Spectra and wave data: the scaling of every window, and where the
// channel's and the system's analyses tap the signal.
#include <gtest/gtest.h>

#include "analysis/spectrum.hpp"
#include "realtime_fixture.hpp"

namespace {

constexpr int kRate = 48000;

std::vector<float> sineOnBin(int numvalues, int bin, double amplitude) {
  const int size = 2 * numvalues;
  std::vector<float> x(static_cast<size_t>(size));
  for (int n = 0; n < size; ++n) x[static_cast<size_t>(n)] = static_cast<float>(amplitude * std::sin(2 * M_PI * bin * n / size));
  return x;
}

TEST(Spectrum, FullScaleSineOnABinReadsOneWithEveryWindow) {
  const FMOD_DSP_FFT_WINDOW windows[] = {FMOD_DSP_FFT_WINDOW_RECT,     FMOD_DSP_FFT_WINDOW_TRIANGLE,
                                         FMOD_DSP_FFT_WINDOW_HAMMING,  FMOD_DSP_FFT_WINDOW_HANNING,
                                         FMOD_DSP_FFT_WINDOW_BLACKMAN, FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS};
  for (int numvalues : {64, 1024, 8192})
    for (FMOD_DSP_FFT_WINDOW window : windows) {
      const int bin = numvalues / 4;
      std::vector<float> out(static_cast<size_t>(numvalues));
      ASSERT_EQ(soundlib::computeSpectrum(sineOnBin(numvalues, bin, 1.0).data(), numvalues, window, out.data()),
                FMOD_OK);
      SCOPED_TRACE("numvalues " + std::to_string(numvalues) + " window " + std::to_string(window));
      // A window's own coherent-gain error is well under 1 % for these sizes.
      EXPECT_NEAR(out[static_cast<size_t>(bin)], 1.0f, window == FMOD_DSP_FFT_WINDOW_RECT ? 1e-4 : 0.01);
      EXPECT_LT(out[static_cast<size_t>(bin + 8)], 0.01f);
    }
}

TEST(Spectrum, RefusesLengthsThatAreNotPowersOfTwoInRange) {
  std::vector<float> in(32768), out(16384);
  for (int numvalues : {0, 32, 100, 16384})
    EXPECT_EQ(soundlib::computeSpectrum(in.data(), numvalues, FMOD_DSP_FFT_WINDOW_RECT, out.data()),
              FMOD_ERR_INVALID_PARAM)
        << numvalues;
}

using ChannelAnalysisTest = RealtimeTest;

// The channel's spectrum is its signal after its chain and before its fader;
// the system's is the final mix.
TEST_F(ChannelAnalysisTest, ChannelSpectrumIsPreFaderSystemSpectrumIsTheMix) {
  openSystem();
  // 750 Hz lies on bin 32 of a 1024-value spectrum at 48 kHz (23.4375 Hz a bin).
  FMOD::Sound *sound = memorySound(sines(kRate, {750.0, 750.0}, kRate, 1.0), 2, kRate, FMOD_LOOP_NORMAL);
  FMOD::Channel *channel = nullptr;
  ASSERT_EQ(system_->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
  ASSERT_EQ(channel->setVolume(0.5f), FMOD_OK);
  play(0.5);
  std::vector<float> spectrum(1024), mix(1024), wave(256);
  ASSERT_EQ(channel->getSpectrum(spectrum.data(), 1024, 0, FMOD_DSP_FFT_WINDOW_RECT), FMOD_OK);
  ASSERT_EQ(system_->getSpectrum(mix.data(), 1024, 1, FMOD_DSP_FFT_WINDOW_RECT), FMOD_OK);
  EXPECT_NEAR(spectrum[32], 1.0f, 0.01f);  // full scale, volume not applied
  EXPECT_NEAR(mix[32], 0.5f, 0.01f);       // the mix carries the volume
  EXPECT_LT(spectrum[40], 0.01f);
  ASSERT_EQ(channel->getWaveData(wave.data(), 256, 1), FMOD_OK);
  float peak = 0;
  for (float v : wave) peak = std::max(peak, std::fabs(v));
  EXPECT_NEAR(peak, 1.0f, 0.02f);
  EXPECT_EQ(channel->getSpectrum(spectrum.data(), 1024, 2, FMOD_DSP_FFT_WINDOW_RECT), FMOD_ERR_INVALID_PARAM)
      << "a stereo channel has no third channel";
  EXPECT_EQ(channel->getSpectrum(spectrum.data(), 100, 0, FMOD_DSP_FFT_WINDOW_RECT), FMOD_ERR_INVALID_PARAM);
}

}  // namespace
