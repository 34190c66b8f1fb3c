// Every key-lock engine plays a deck as SoundTouch does: engine x tempo x
// key x mono/stereo x 44.1/48 kHz songs, judged from what the card played.
// A loop repeats its span of song every span / tempo of output, the
// position stays inside it, the key is the song's times the key ratio, and
// the loop's seams step no further than the music itself.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <stdlib.h>
#include <string>
#include <vector>

#include "deck/config.hpp"
#include "deck_fixture.hpp"
#include "signals.hpp"
#include "vt_ts.h"

namespace {

struct KeyLockCase {
  int engine;
  int tempoControl;  // SetTimeStretcher: 5400 plays at 0.92, 4600 at 1.08
  int semitones;
  int channels;
  int rate;
};

const char *engineWord(int engine) {
  return engine == VT_TS_ENGINE_SOUNDTOUCH ? "soundtouch" : engine == VT_TS_ENGINE_RUBBERBAND ? "rubberband"
                                                                                             : "rubberband-fine";
}

constexpr double kToneHz = 440.0;

// A 440 Hz tone whose level glides between random steps 60 to 150 ms long
// (0.2 to 0.55 of full scale): the envelope repeats only where the song
// does, and the tone gives the key.
std::vector<int16_t> glidingTone(double seconds, int channels, int rate) {
  const size_t frames = static_cast<size_t>(seconds * rate);
  std::vector<int16_t> pcm(frames * static_cast<size_t>(channels));
  std::mt19937 draw(7);
  std::uniform_real_distribution<double> level(0.2, 0.55), length(0.06, 0.15);
  double from = level(draw), to = level(draw);
  size_t segmentStart = 0, segmentFrames = static_cast<size_t>(length(draw) * rate);
  for (size_t i = 0; i < frames; ++i) {
    if (i - segmentStart >= segmentFrames) {
      segmentStart = i;
      segmentFrames = static_cast<size_t>(length(draw) * rate);
      from = to;
      to = level(draw);
    }
    const double t = static_cast<double>(i - segmentStart) / static_cast<double>(segmentFrames);
    const double amplitude = from + (to - from) * (0.5 - 0.5 * std::cos(M_PI * t));
    const auto v = static_cast<int16_t>(std::lround(amplitude * 32767.0 * std::sin(2 * M_PI * kToneHz * i / rate)));
    for (int c = 0; c < channels; ++c) pcm[i * static_cast<size_t>(channels) + c] = v;
  }
  return pcm;
}

class DeckKeyLockEngines : public DeckOnVirtualDevices, public ::testing::WithParamInterface<KeyLockCase> {
 protected:
  int speed() const override { return 20; }
};

TEST_P(DeckKeyLockEngines, LoopsKeyAndSeamsHoldForEveryEngine) {
  const KeyLockCase p = GetParam();
  const std::string song = dir_.file("song.wav");
  const std::vector<int16_t> pcm = glidingTone(12.0, p.channels, p.rate);
  testaudio::writeWav16(song, pcm, p.channels, p.rate);
  deck(0);
  ASSERT_EQ(t_core.SetKeyLockEngine(0, p.engine), 1);
  ASSERT_EQ(load(0, song), 1);
  CPlayer *player = deck(0);
  ASSERT_EQ(player->SetTimeStretcher(p.tempoControl), 1);
  const double tempo = player->GetConfig()->m_fTempo;
  const double key = std::pow(2.0, p.semitones / 12.0);
  ASSERT_EQ(player->SetPitch(static_cast<float>((key - 1.0) * 100.0)), 1);
  // The loop starts at its own start, as a hot cue does.
  const int start = 4000, end = 5000;
  ASSERT_EQ(player->SetLoopPoints(start, end), 1);
  ASSERT_EQ(player->SetLoop(true, true), 1);
  ASSERT_EQ(player->Play(true, false), 1);

  const double outputPass = (end - start) / 1000.0 / tempo;
  const int passes = 2, polls = 30;
  std::string strays;
  for (int i = 0; i < polls; ++i) {
    playOutput(player, ((passes + 1.6) * outputPass + 0.3) / polls);
    const int position = player->GetPosition();
    if (position < start || position >= end) strays += " " + std::to_string(position);
  }
  EXPECT_EQ(strays, "") << "positions outside the loop";
  finishCaptures();
  const Capture c = readCapture(mainCapture_);
  const size_t first = firstSound(c);
  ASSERT_LT(first + static_cast<size_t>((passes + 1.2) * outputPass * c.rate), c.frames());

  // Duration: the envelope from just after the start repeats `passes`
  // passes later. One pass's ends move by a splice or a hop, which passes
  // never add up; the envelope itself resolves the period to 4.5 ms even
  // at tempo and key 1.0 (the seams' crossfades), and every engine stays
  // within 8 ms (measured), where a tempo off by 1 % moves it by 20.
  const size_t hop = 44;
  std::vector<double> env(c.frames() / hop, 0.0);
  for (size_t i = 0; i < env.size(); ++i)
    for (size_t k = 0; k < hop; ++k) env[i] += std::fabs(c.samples[(i * hop + k) * static_cast<size_t>(c.channels)]);
  const double expected = passes * outputPass * c.rate / hop;
  const size_t window = static_cast<size_t>(outputPass * c.rate / hop * 0.9), at = first / hop + 5;
  size_t best = 0;
  double bestScore = -1;
  for (size_t lag = static_cast<size_t>(expected * 0.95); lag <= static_cast<size_t>(expected * 1.05) + 2; ++lag) {
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = 0; i < window; ++i) {
      const double x = env[at + i], y = env[at + lag + i];
      xy += x * y, xx += x * x, yy += y * y;
    }
    const double score = xy / std::sqrt(xx * yy + 1e-12);
    if (score > bestScore) bestScore = score, best = lag;
  }
  const double periodMs = best * hop * 1000.0 / c.rate;
  EXPECT_NEAR(periodMs, passes * outputPass * 1000.0, 10.0) << "the loop does not repeat its span of song";
  EXPECT_GT(bestScore, 0.95) << "the passes differ";

  // Key: over the first pass (zero crossings see through the gliding level).
  const double hz = measuredFrequency(c.samples, c.channels, first + c.rate / 20,
                                      static_cast<size_t>(outputPass * c.rate * 0.9), c.rate);
  const double cents = 1200.0 * std::log2(hz / (kToneHz * key));
  // SoundTouch and R3 within 0.2 cents, R2 within 5.9 (measured): its phase
  // vocoder wanders on a steady tone (see the component's tests).
  EXPECT_LT(std::fabs(cents), p.engine == VT_TS_ENGINE_RUBBERBAND ? 9.0 : 2.0) << "the key is off";

  // Seams: no step between neighbouring samples beyond the tone's own
  // largest (its level times 2 pi f / rate at the card's rate), with the
  // margin the transport tests allow.
  double largest = 0;
  const size_t ch = static_cast<size_t>(c.channels);
  const size_t last = first + static_cast<size_t>((passes + 1.2) * outputPass * c.rate);
  for (size_t f = first + 1; f < last; ++f)
    for (size_t k = 0; k < ch; ++k) largest = std::max<double>(largest, std::fabs(c.samples[f * ch + k] - c.samples[(f - 1) * ch + k]));
  const double own = 0.55 * 2 * M_PI * kToneHz * key / c.rate;
  EXPECT_LE(largest, 1.3 * own + 0.004) << "a seam clicks";
  std::printf("[ deck key lock ] %s tempo %.2f key %+d st ch %d %d Hz: period %.1f ms of %.1f (match %.3f), %+.2f "
              "cents, largest step %.4f of the tone's %.4f\n",
              engineWord(p.engine), tempo, p.semitones, p.channels, p.rate, periodMs, passes * outputPass * 1000.0,
              bestScore, cents, largest, own);
}

// Which engine plays, told from what the card played at tempo 1.08: clicks,
// then a sustained chord. SoundTouch splices the source itself, so the
// silence before a click stays exactly silent, where a phase vocoder
// spreads a click over its window (Rubber Band: -39 dB, measured). Under a
// sustained chord R2 leaves a grainy floor and R3 almost none: what is left
// once a steady fit of the partials is taken out is -1 dB for R2, -49 dB
// for R3 (and -7 dB for SoundTouch, whose splices move the partials'
// phases), measured.
constexpr double kClickSeconds = 4.0, kChordSeconds = 6.0;
const double kChordHz[] = {220.0, 277.18, 329.63, 440.0};

std::vector<int16_t> clicksThenChord() {
  std::vector<int16_t> pcm = clickTrack(100.0, kClickSeconds);
  const size_t frames = static_cast<size_t>(kChordSeconds * 44100);
  for (size_t i = 0; i < frames; ++i) {
    double v = 0;
    for (double hz : kChordHz) v += 0.15 * std::sin(2 * M_PI * hz * static_cast<double>(i) / 44100);
    const auto s = static_cast<int16_t>(std::lround(v * 32767.0));
    pcm.push_back(s);
    pcm.push_back(s);
  }
  return pcm;
}

// The loudest pre-echo 30 to 5 ms before each click, in dB of the loudest
// click, over the clicks' part of the capture.
double preEchoDb(const Capture &c, size_t frames) {
  const size_t ch = static_cast<size_t>(c.channels);
  double peak = 0, pre = 0;
  size_t quiet = 0;
  for (size_t f = 0; f < std::min(frames, c.frames()); ++f) {
    const double v = std::fabs(c.samples[f * ch]);
    peak = std::max(peak, v);
    if (v > 0.3 && quiet > static_cast<size_t>(c.rate / 10) && f > static_cast<size_t>(c.rate / 20)) {
      for (size_t i = f - static_cast<size_t>(0.03 * c.rate); i < f - static_cast<size_t>(0.005 * c.rate); ++i)
        pre = std::max<double>(pre, std::fabs(c.samples[i * ch]));
    }
    quiet = v > 0.3 ? 0 : quiet + 1;
  }
  return peak > 0 ? 20 * std::log10(pre / peak + 1e-12) : 0.0;
}

// What is left of channel 0 over [from, from + 1 s) once the chord's
// partials (fitted in phase and level) are taken out, in dB of the whole.
double chordFloorDb(const Capture &c, size_t from) {
  const size_t n = static_cast<size_t>(c.rate), ch = static_cast<size_t>(c.channels);
  if (from + n > c.frames()) return 0.0;
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = c.samples[(from + i) * ch];
  double total = 0;
  for (double v : x) total += v * v;
  for (double hz : kChordHz) {
    double sa = 0, ca = 0;
    for (size_t i = 0; i < n; ++i) {
      const double w = 2 * M_PI * hz * static_cast<double>(i) / c.rate;
      sa += x[i] * std::sin(w), ca += x[i] * std::cos(w);
    }
    for (size_t i = 0; i < n; ++i) {
      const double w = 2 * M_PI * hz * static_cast<double>(i) / c.rate;
      x[i] -= 2.0 / n * (sa * std::sin(w) + ca * std::cos(w));
    }
  }
  double residual = 0;
  for (double v : x) residual += v * v;
  return 10 * std::log10(residual / total + 1e-30);
}

int engineHeard(double preEcho, double chordFloor) {
  if (preEcho < -60) return VT_TS_ENGINE_SOUNDTOUCH;
  return chordFloor > -40 ? VT_TS_ENGINE_RUBBERBAND : VT_TS_ENGINE_RUBBERBAND_FINER;
}

class DeckKeyLockChoice : public DeckOnVirtualDevices {
 protected:
  int speed() const override { return 20; }
  void TearDown() override {
    DeckOnVirtualDevices::TearDown();
    unsetenv("DECKENGINE_KEYLOCK");
  }
  // A fresh engine (InitPlayer reads the environment) on fresh captures.
  void restart(const char *environment) {
    DeckOnVirtualDevices::TearDown();
    if (environment)
      setenv("DECKENGINE_KEYLOCK", environment, 1);
    else
      unsetenv("DECKENGINE_KEYLOCK");
    volumesSet_ = false;
    DeckOnVirtualDevices::SetUp();
  }
  std::string clickSong() {
    const std::string path = dir_.file("clicks" + std::to_string(++songs_) + ".wav");
    testaudio::writeWav16(path, clicksThenChord(), 2);
    return path;
  }
  int songs_ = 0;
};

// The deck's own choice (SetKeyLockEngine) wins over DECKENGINE_KEYLOCK read
// at InitPlayer, which wins over SoundTouch; a choice is heard from the next
// load on (never mid-song) and stays for the loads after it.
TEST_F(DeckKeyLockChoice, TheEngineChosenIsTheOneHeard) {
  struct Case {
    const char *what;
    const char *environment;
    int deckChoice;        // -1: none
    bool chooseAfterLoad;  // the choice made while the song plays
    int loads;
    int heard;
  } cases[] = {
      {"nothing chosen", nullptr, -1, false, 1, VT_TS_ENGINE_SOUNDTOUCH},
      {"the environment", "rubberband-fine", -1, false, 1, VT_TS_ENGINE_RUBBERBAND_FINER},
      {"the environment, R2", "rubberband", -1, false, 1, VT_TS_ENGINE_RUBBERBAND},
      {"an unknown word in the environment", "fastest", -1, false, 1, VT_TS_ENGINE_SOUNDTOUCH},
      {"the deck's choice over the environment", "rubberband-fine", VT_TS_ENGINE_SOUNDTOUCH, false, 1,
       VT_TS_ENGINE_SOUNDTOUCH},
      {"the deck's choice, kept for the next song", nullptr, VT_TS_ENGINE_RUBBERBAND, false, 2,
       VT_TS_ENGINE_RUBBERBAND},
      {"a choice made while the song plays", nullptr, VT_TS_ENGINE_RUBBERBAND_FINER, true, 1,
       VT_TS_ENGINE_SOUNDTOUCH},
  };
  for (const Case &k : cases) {
    restart(k.environment);
    deck(0);
    if (k.deckChoice >= 0 && !k.chooseAfterLoad) {
      ASSERT_EQ(t_core.SetKeyLockEngine(0, k.deckChoice), 1) << k.what;
    }
    for (int i = 0; i < k.loads; ++i) ASSERT_EQ(load(0, clickSong()), 1) << k.what;
    CPlayer *player = deck(0);
    ASSERT_EQ(player->SetTimeStretcher(4600), 1);
    ASSERT_EQ(player->Play(true, false), 1);
    if (k.chooseAfterLoad) {
      ASSERT_EQ(t_core.SetKeyLockEngine(0, k.deckChoice), 1) << k.what;
    }
    playOutput(player, (kClickSeconds + kChordSeconds - 0.5) / 1.08);
    finishCaptures();
    const Capture c = readCapture(mainCapture_);
    const size_t first = firstSound(c);
    const double preEcho = preEchoDb(c, first + static_cast<size_t>((kClickSeconds - 0.3) / 1.08 * c.rate));
    const double floor = chordFloorDb(c, first + static_cast<size_t>((kClickSeconds + 1.5) / 1.08 * c.rate));
    EXPECT_EQ(engineHeard(preEcho, floor), k.heard)
        << k.what << ": pre-echo " << preEcho << " dB, the chord's floor " << floor << " dB";
    std::printf("[ key lock choice ] %s: pre-echo %.1f dB, chord floor %.1f dB\n", k.what, preEcho, floor);
  }
}

std::vector<KeyLockCase> allCases() {
  std::vector<KeyLockCase> cases;
  for (int engine : {VT_TS_ENGINE_SOUNDTOUCH, VT_TS_ENGINE_RUBBERBAND, VT_TS_ENGINE_RUBBERBAND_FINER})
    for (int tempoControl : {5400, 5000, 4600})
      for (int semitones : {-2, 0, 2})
        for (int channels : {1, 2})
          for (int rate : {44100, 48000}) cases.push_back({engine, tempoControl, semitones, channels, rate});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EngineTempoKey, DeckKeyLockEngines, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<KeyLockCase> &info) {
                           const KeyLockCase &c = info.param;
                           std::string engine = engineWord(c.engine);
                           for (char &ch : engine)
                             if (ch == '-') ch = '_';
                           return engine + "_tempo" + std::to_string(c.tempoControl) + "_key" +
                                  (c.semitones < 0 ? "m" : "p") + std::to_string(std::abs(c.semitones)) + "_ch" +
                                  std::to_string(c.channels) + "_" + std::to_string(c.rate);
                         });

}  // namespace
