// The live tempo detector on its own: the tempo of clicks, of beats over held
// tones, and of rendered dance music in several styles, at 44.1 and 48 kHz,
// within half a beat per minute after 15 s and steady from there; no tempo
// from material without a beat; nothing allocated once it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "allocation_counter.hpp"
#include "beat_patterns.hpp"
#include "deck/tempo/bpm_counter.hpp"
#include "deck/tempo/bpm_detect.hpp"
#include "test_support.hpp"

namespace {

constexpr unsigned int kBlockFrames = 2048;

// Interleaved 16-bit stereo: on every beat a click of `clickHz` dying away
// over 20 ms, over a tone of `toneHz` held through the whole song.
std::vector<int16_t> clicksOverATone(double bpm, double seconds, double toneHz, double clickHz, int rate) {
  const auto frames = static_cast<size_t>(seconds * rate);
  std::vector<int16_t> pcm(2 * frames);
  const double beat = 60.0 / bpm * rate;
  for (size_t i = 0; i < frames; ++i) {
    const double since = std::fmod(static_cast<double>(i), beat);
    const double click = std::exp(-since / (0.02 * rate)) * std::sin(2 * M_PI * clickHz * since / rate);
    const double tone = std::sin(2 * M_PI * toneHz * static_cast<double>(i) / rate);
    pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(std::lround(32767.0 * (0.55 * click + 0.25 * tone)));
  }
  return pcm;
}

std::vector<int16_t> toPcm16(const std::vector<float> &audio) {
  std::vector<int16_t> pcm(audio.size());
  for (size_t i = 0; i < audio.size(); ++i) pcm[i] = static_cast<int16_t>(std::lround(audio[i] * 32767.0f));
  return pcm;
}

// Feeds 16-bit stereo as a deck's song reader does, block by block; returns
// the tempo after every block.
std::vector<float> feedSong(BPMDetect &detector, const std::vector<int16_t> &pcm) {
  std::vector<float> tempos;
  for (size_t start = 0; start + kBlockFrames <= pcm.size() / 2; start += kBlockFrames) {
    BPMSongFeed(detector, pcm.data() + 2 * start, kBlockFrames, 2, 2);
    tempos.push_back(detector.getBpm());
  }
  return tempos;
}

// Within half a beat per minute from 15 s on, to the end.
void expectSteadyTempo(const std::vector<float> &tempos, int rate, double bpm, const std::string &what) {
  const auto from = static_cast<size_t>(15.0 * rate / kBlockFrames);
  ASSERT_GT(tempos.size(), from) << what;
  for (size_t i = from; i < tempos.size(); ++i) {
    ASSERT_NEAR(tempos[i], bpm, 0.5) << what << ", at " << static_cast<double>(i + 1) * kBlockFrames / rate << " s";
  }
}

TEST(BPMDetect, UnusableDetectorIgnoresItsInput) {
  struct Case {
    int channels, rate;
  } cases[] = {{2, 3999}, {2, 0}, {2, -44100}, {0, 44100}, {-1, 44100}};
  const auto clicks = toPcm16(testsupport::clickTrack(8000, 120.0, 10.0));
  for (const Case &c : cases) {
    BPMDetect detector(c.channels, c.rate);
    EXPECT_FALSE(detector.isUsable()) << c.channels << " channels at " << c.rate;
    feedSong(detector, clicks);
    EXPECT_EQ(detector.getFrameCount(), 0);
    EXPECT_EQ(detector.getBpm(), 0.0f);
  }
  EXPECT_TRUE(BPMDetect(1, 4000).isUsable());
}

TEST(BPMDetect, MaterialWithoutABeatGivesNoTempo) {
  const int rate = 44100;
  const size_t frames = 30 * rate;
  std::mt19937 random(3);
  std::normal_distribution<double> gauss(0.0, 0.2);
  struct Case {
    const char *what;
    std::vector<int16_t> pcm;
  } cases[] = {{"silence", {}}, {"a constant", {}}, {"a held tone", {}}, {"steady noise", {}}};
  for (Case &c : cases) c.pcm.assign(2 * frames, 0);
  for (size_t i = 0; i < 2 * frames; ++i) {
    cases[1].pcm[i] = 12000;
    cases[2].pcm[i] = static_cast<int16_t>(std::lround(16000 * std::sin(2 * M_PI * 523.25 * static_cast<double>(i / 2) / rate)));
    cases[3].pcm[i] = static_cast<int16_t>(std::lround(std::clamp(gauss(random), -1.0, 1.0) * 32767));
  }
  for (const Case &c : cases) {
    BPMDetect detector(2, rate);
    const auto tempos = feedSong(detector, c.pcm);
    EXPECT_EQ(tempos.back(), 0.0f) << c.what;
    EXPECT_EQ(detector.getFrameCount(), static_cast<int64_t>(tempos.size() * kBlockFrames / 220)) << c.what;
  }
}

// Clicks alone, and clicks over a held tone as loud as they are on average:
// the tone must not hide every other beat.
TEST(BPMDetect, ClicksAloneAndOverAHeldTone) {
  struct Case {
    int rate;
    double bpm, toneHz, clickHz;
  } cases[] = {
      {44100, 120.0, 0, 1000},      {48000, 120.0, 0, 1000},      {44100, 90.0, 0, 1000},
      {44100, 140.0, 0, 1000},      {44100, 120.0, 330, 1000},    {48000, 120.0, 330, 1000},
      {44100, 120 / 1.08, 523.25, 2500}, {48000, 120 / 1.08, 523.25, 2500}, {44100, 126.0, 523.25, 2500},
  };
  for (const Case &c : cases) {
    const std::string what = std::to_string(c.bpm) + " BPM at " + std::to_string(c.rate) + " Hz, tone " +
                             std::to_string(c.toneHz) + " Hz, clicks " + std::to_string(c.clickHz) + " Hz";
    const auto pcm = c.toneHz > 0 ? clicksOverATone(c.bpm, 30.0, c.toneHz, c.clickHz, c.rate)
                                  : toPcm16(testsupport::clickTrack(c.rate, c.bpm, 30.0));
    BPMDetect detector(2, c.rate);
    expectSteadyTempo(feedSong(detector, pcm), c.rate, c.bpm, what);
  }
}

// The song reader's feed turns stereo 16-bit frames into the mono the
// detector hears: (left + right) / 2 / 32768 of each frame, however the
// blocks fall (odd lengths, full-scale values of both signs). Two detectors,
// one fed through BPMSongFeed and one with that mono by hand, must agree
// exactly after every block.
TEST(BPMDetect, SongFeedHearsEachFramesChannelMean) {
  auto pcm = clicksOverATone(128.0, 20.0, 330.0, 1000.0, 44100);
  for (size_t i = 0; i < pcm.size(); i += 997) pcm[i] = (i / 997) % 2 ? 32767 : -32768;
  for (size_t i = 1; i < pcm.size(); i += 1999) pcm[i] = -pcm[i - 1] - 1;
  BPMDetect fed(2, 44100), byHand(2, 44100);
  const unsigned int blocks[] = {1, 3, 4, 257, 511, 2048, 4093};
  std::vector<float> mono;
  size_t at = 0;
  for (int n = 0; at < pcm.size() / 2; ++n) {
    const unsigned int frames = std::min<unsigned int>(blocks[n % 7], static_cast<unsigned int>(pcm.size() / 2 - at));
    BPMSongFeed(fed, pcm.data() + 2 * at, frames, 2, 2);
    mono.resize(frames);
    for (unsigned int f = 0; f < frames; ++f)
      mono[f] = static_cast<float>(pcm[2 * (at + f)] + pcm[2 * (at + f) + 1]) * (1.0f / (2.0f * 32768.0f));
    byHand.pushMono(mono.data(), static_cast<int>(frames));
    at += frames;
    if (n % 16 == 0) {
      ASSERT_EQ(fed.getBpm(), byHand.getBpm()) << "after " << at << " frames";
    }
  }
  EXPECT_EQ(fed.getBpm(), byHand.getBpm());
  EXPECT_NEAR(fed.getBpm(), 128.0, 0.5) << "the tempo is heard at all";
}

// Rendered dance music: kick, bass, hats or rides, claps, chords and pads.
TEST(BPMDetect, RenderedDanceMusicInEveryStyle) {
  using beatpatterns::Style;
  struct Case {
    Style style;
    double bpm;
    int rate;
  } cases[] = {
      {Style::FourOnTheFloor, 127.0, 44100}, {Style::FourOnTheFloor, 127.0, 48000},
      {Style::FourOnTheFloor, 96.0, 44100},  {Style::FourOnTheFloor, 174.0, 48000},
      {Style::Breakbeat, 127.0, 48000},      {Style::Breakbeat, 96.0, 44100},
      {Style::Swing, 127.0, 44100},          {Style::Swing, 174.0, 44100},
      {Style::Reggae, 96.0, 48000},          {Style::Breakdown, 127.0, 44100},
  };
  for (const Case &c : cases) {
    const beatpatterns::Song song = beatpatterns::render(c.style, c.bpm, 30.0, c.rate, 5);
    const std::string what = std::string(beatpatterns::styleName(c.style)) + " at " + std::to_string(c.bpm) +
                             " BPM, " + std::to_string(c.rate) + " Hz";
    BPMDetect detector(2, c.rate);
    expectSteadyTempo(feedSong(detector, song.stereo), c.rate, c.bpm, what);
  }
}

TEST(BPMDetect, WildSamplesDoNotSpoilTheDetector) {
  auto audio = testsupport::clickTrack(44100, 120.0, 20.0);
  audio[10] = std::numeric_limits<float>::quiet_NaN();
  audio[11] = std::numeric_limits<float>::infinity();
  audio[12] = -1e30f;
  BPMDetect detector(2, 44100);
  for (size_t start = 0; start + 1024 <= audio.size() / 2; start += 1024) BPMCounterFeed(detector, audio.data() + 2 * start, 1024, 2);
  EXPECT_NEAR(detector.getBpm(), 120.0f, 0.5f);
}

TEST(BPMDetect, NoAllocationOnceRunning) {
  BPMDetect detector(2, 44100);
  const auto clicks = testsupport::clickTrack(44100, 120.0, 12.0);
  const size_t frames = clicks.size() / 2;
  testsupport::startCountingAllocations();
  for (size_t start = 0; start + 1024 <= frames; start += 1024) BPMCounterFeed(detector, clicks.data() + 2 * start, 1024, 2);
  EXPECT_EQ(testsupport::stopCountingAllocations(), 0);
  EXPECT_GT(detector.getBpm(), 0.0f);
}

}  // namespace
