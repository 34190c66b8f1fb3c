// The band-limited resampler, judged from what the virtual card played:
// songs at every common rate on 44.1 and 48 kHz cards, at the speeds of a
// pitch fader, mono and stereo, each tone's aliases and images measured by
// a long, steep-windowed FFT of the capture.
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "realtime_fixture.hpp"

namespace {

constexpr double kAmplitude = 0.9;     // of full scale; levels below are relative to it
constexpr double kBandTop = 18000.0;   // aliases and images count up to here
constexpr size_t kFftFrames = 32768;
constexpr double kWindowBeta = 16.0;   // Kaiser window: side lobes far below -140 dB

double besselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 300; ++k) {
    term *= x * x / 4.0 / (static_cast<double>(k) * k);
    sum += term;
  }
  return sum;
}

struct Spectrum {
  double toneDb = 0.0;  // the tone's level relative to its level in the song
  double spurDb = -400; // the strongest other component below kBandTop, same reference
  double spurHz = 0.0;
};

// `x` holds what the card played of one source tone, heard at `outHz`.
Spectrum measure(const std::vector<float> &x, int rate, double outHz) {
  Spectrum s;
  std::vector<float> in(kFftFrames);
  std::vector<double> window(kFftFrames);
  double windowSum = 0.0;
  const size_t offset = x.size() - kFftFrames;
  for (size_t i = 0; i < kFftFrames; ++i) {
    const double r = 2.0 * static_cast<double>(i) / (kFftFrames - 1) - 1.0;
    window[i] = besselI0(kWindowBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / besselI0(kWindowBeta);
    windowSum += window[i];
    in[i] = static_cast<float>(x[offset + i] * window[i]);
  }
  fftwf_complex *out = fftwf_alloc_complex(kFftFrames / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(static_cast<int>(kFftFrames), in.data(), out, FFTW_ESTIMATE);
  fftwf_execute(plan);
  const double binHz = static_cast<double>(rate) / kFftFrames;
  const double toneBin = outHz / binHz;
  for (size_t b = 1; b <= kFftFrames / 2; ++b) {
    const double hz = static_cast<double>(b) * binHz;
    if (hz > kBandTop) break;
    if (std::fabs(static_cast<double>(b) - toneBin) <= 14.0) continue;  // the window's main lobe is +-6 bins
    const double level = 2.0 * std::hypot(out[b][0], out[b][1]) / windowSum / kAmplitude;
    const double db = 20.0 * std::log10(level + 1e-30);
    if (db > s.spurDb) s.spurDb = db, s.spurHz = hz;
  }
  fftwf_destroy_plan(plan);
  fftwf_free(out);
  // The tone at its exact frequency, through the same window.
  double re = 0.0, im = 0.0;
  for (size_t i = 0; i < kFftFrames; ++i) {
    const double w = 2.0 * M_PI * outHz * static_cast<double>(i) / rate;
    re += x[offset + i] * window[i] * std::cos(w);
    im += x[offset + i] * window[i] * std::sin(w);
  }
  s.toneDb = 20.0 * std::log10(2.0 * std::hypot(re, im) / windowSum / kAmplitude + 1e-30);
  return s;
}

struct RateCase {
  int song;
  int card;
};

std::string rateName(const ::testing::TestParamInfo<RateCase> &info) {
  return "song" + std::to_string(info.param.song) + "_card" + std::to_string(info.param.card);
}

class ResamplerAliasTest : public RealtimeTest, public ::testing::WithParamInterface<RateCase> {};

// Tones of the song's pass band (up to 0.8 of its Nyquist frequency, and
// 18 kHz on the card), and, for songs faster than the card, tones above the
// card's Nyquist frequency whose aliases would land below 18 kHz.
std::vector<double> tonesFor(int song, int card, double speed) {
  std::vector<double> tones;
  for (double hz : {997.0, 5000.0, 8000.0, 10000.0, 12000.0, 15000.0, 17000.0, 19000.0})
    if (hz <= 0.8 * song / 2.0 && hz * speed <= kBandTop) tones.push_back(hz);
  for (double hz : {26300.0, 30000.0, 40000.0})
    if (hz <= 0.8 * song / 2.0 && hz * speed > card / 2.0) tones.push_back(hz);
  return tones;
}

TEST_P(ResamplerAliasTest, AliasesAndImagesStayBelowMinus90dB) {
  const RateCase rc = GetParam();
  for (double speed : {0.92, 1.0, 1.08}) {
    const std::vector<double> tones = tonesFor(rc.song, rc.card, speed);
    // Stereo streams carry two tones at once; every tone also plays alone
    // from a mono sound in memory.
    for (size_t t = 0; t < tones.size(); ++t) {
      for (int channels : {1, 2}) {
        if (channels == 2 && t % 2 == 1) continue;
        std::vector<double> hz = {tones[t]};
        if (channels == 2) hz.push_back(tones[(t + 1) % tones.size()]);
        DeviceSpec spec;
        spec.rate = rc.card;
        spec.resampler = FMOD_DSP_RESAMPLER_SINC;
        openSystem(spec);
        // Far longer than it plays: on a loaded machine the fast clock runs
        // on for a while between the last block waited for and the close.
        const double seconds = 8.0;
        const std::vector<int16_t> pcm =
            sines(static_cast<size_t>(seconds * speed * rc.song) + 4096, hz, rc.song, kAmplitude);
        FMOD::Sound *sound =
            channels == 1 ? memorySound(pcm, 1, rc.song) : streamSound(pcm, 2, rc.song);
        FMOD::Channel *channel = nullptr;
        ASSERT_EQ(system_->playSound(FMOD_CHANNEL_FREE, sound, true, &channel), FMOD_OK);
        ASSERT_EQ(channel->setFrequency(static_cast<float>(rc.song * speed)), FMOD_OK);
        ASSERT_EQ(channel->setPaused(false), FMOD_OK);
        play(1.0);
        Capture capture = closeAndCapture();
        ASSERT_GE(capture.frames(), kFftFrames + 2048);
        for (size_t c = 0; c < hz.size(); ++c) {
          // The capture's end holds the sound's middle: the mixer stops
          // with the system, before the sound ends.
          const std::vector<float> x = capture.channel(static_cast<int>(c), capture.frames() - kFftFrames - 1024,
                                                       capture.frames() - 1024);
          const double outHz = hz[c] * speed;
          const Spectrum s = measure(x, rc.card, outHz);
          SCOPED_TRACE("speed " + std::to_string(speed) + ", " + std::to_string(channels) + " channel(s), tone " +
                       std::to_string(hz[c]) + " Hz");
          EXPECT_LE(s.spurDb, -90.0) << "at " << s.spurHz << " Hz";
          if (outHz <= kBandTop) {
            EXPECT_NEAR(s.toneDb, 0.0, 0.1);
          }
          std::printf("song %6d card %5d speed %.2f ch %d tone %7.0f Hz: tone %+.3f dB, worst %.1f dB at %.0f Hz\n",
                      rc.song, rc.card, speed, channels, hz[c], s.toneDb, s.spurDb, s.spurHz);
        }
      }
    }
  }
}

std::vector<RateCase> rateCases() {
  std::vector<RateCase> cases;
  for (int card : {44100, 48000})
    for (int song : {22050, 32000, 44100, 48000, 88200, 96000}) cases.push_back({song, card});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Rates, ResamplerAliasTest, ::testing::ValuesIn(rateCases()), rateName);


class ResamplerTest : public RealtimeTest {
 protected:
  // Waits until the mixer has mixed `blocks` more blocks.
  void waitBlocks(uint64_t blocks) {
    soundlib_diagnostics::MixerStats stats;
    soundlib_diagnostics::getMixerStats(system_, &stats);
    const uint64_t target = stats.blocksMixed + blocks;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (stats.blocksMixed < target && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      soundlib_diagnostics::getMixerStats(system_, &stats);
    }
    ASSERT_GE(stats.blocksMixed, target) << "the mixer stopped";
  }
};

// A pitch fader ridden, or a scratch: the speed moves every block. The
// read point moves on where the last block left it, so the tone bends
// without a step: no sample-to-sample change beyond the tone's own at its
// highest speed.
TEST_F(ResamplerTest, SpeedMovingEveryBlockBendsWithoutAClick) {
  constexpr int kSong = 48000;
  for (int channels : {1, 2}) {
    SCOPED_TRACE(std::to_string(channels) + " channel(s)");
    DeviceSpec spec;
    spec.rate = 44100;
    spec.blockFrames = 256;
    spec.speed = 4.0;
    spec.resampler = FMOD_DSP_RESAMPLER_SINC;
    openSystem(spec);
    const double toneHz = 3000.0;
    const std::vector<int16_t> pcm = sines(kSong * 4, std::vector<double>(static_cast<size_t>(channels), toneHz),
                                           kSong, kAmplitude);
    // From memory: a stream that a loaded machine starves for a moment
    // would step to silence, which is not what this test is about. Looped
    // (a whole number of cycles), for however many blocks a loaded machine
    // lets pass between two changes.
    FMOD::Sound *sound = memorySound(pcm, channels, kSong, FMOD_LOOP_NORMAL);
    FMOD::Channel *channel = nullptr;
    ASSERT_EQ(system_->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> speed(0.92, 1.08);
    for (int block = 0; block < 300; ++block) {
      ASSERT_EQ(channel->setFrequency(static_cast<float>(kSong * speed(random))), FMOD_OK);
      waitBlocks(1);
    }
    Capture capture = closeAndCapture();
    // The tone's largest second difference at the fastest speed: A w^2.
    const double w = 2.0 * M_PI * toneHz * 1.08 / spec.rate;
    const double bound = kAmplitude * w * w * 1.05;
    for (int c = 0; c < channels; ++c) {
      const std::vector<float> x = capture.channel(c, capture.frames() - capture.framesOf(1.0), capture.frames() - 64);
      double worst = 0.0;
      for (size_t i = 2; i < x.size(); ++i) worst = std::max(worst, std::fabs(x[i] - 2.0 * x[i - 1] + x[i - 2]));
      EXPECT_LE(worst, bound) << "channel " << c;
      EXPECT_GT(rms(x), 0.6) << "channel " << c;  // it played all along
    }
  }
}

// The position answered is that of the frame being heard, whatever the
// resampler reads ahead: a paused channel's position follows the last frame
// the card played, read back from a ramp whose value counts its frames.
TEST_F(ResamplerTest, PositionIsTheFrameHeardNotTheFrameRead) {
  constexpr int kSong = 48000;
  for (bool streamed : {false, true}) {
    for (double speed : {0.92, 1.0, 1.08}) {
      SCOPED_TRACE(std::string(streamed ? "stream" : "memory") + " at speed " + std::to_string(speed));
      DeviceSpec spec;
      spec.rate = 44100;
      spec.speed = 2.0;  // slow enough that the pause comes long before the ramp ends
      spec.resampler = FMOD_DSP_RESAMPLER_SINC;
      openSystem(spec);
      constexpr int kOffset = -32000, kFrames = 64000;
      std::vector<int16_t> pcm(kFrames);
      for (int f = 0; f < kFrames; ++f) pcm[static_cast<size_t>(f)] = static_cast<int16_t>(kOffset + f);
      FMOD::Sound *sound = streamed ? streamSound(pcm, 1, kSong) : memorySound(pcm, 1, kSong);
      FMOD::Channel *channel = nullptr;
      ASSERT_EQ(system_->playSound(FMOD_CHANNEL_FREE, sound, true, &channel), FMOD_OK);
      ASSERT_EQ(channel->setFrequency(static_cast<float>(kSong * speed)), FMOD_OK);
      ASSERT_EQ(channel->setPaused(false), FMOD_OK);
      waitBlocks(12);
      ASSERT_EQ(channel->setPaused(true), FMOD_OK);
      waitBlocks(2);
      unsigned int position = 0;
      ASSERT_EQ(channel->getPosition(&position, FMOD_TIMEUNIT_PCM), FMOD_OK);
      Capture capture = closeAndCapture();
      const std::vector<float> x = capture.channel(0, 0, capture.frames());
      // The pause: the run of silence the capture ends with.
      size_t last = x.size();
      while (last > 0 && x[last - 1] == 0.0f) --last;
      ASSERT_GT(last, 0u);
      ASSERT_GT(x.size() - last, 1024u);
      ASSERT_LT(position, static_cast<unsigned>(kFrames) - 200);  // far from the ramp's end
      // The last frame played stood one step before the position.
      const double heard = x[last - 1] * 32768.0 - kOffset;
      EXPECT_NEAR(static_cast<double>(position), heard + speed * kSong / spec.rate, 1.0);
    }
  }
}

}  // namespace
