// The pre-listen output against the main output, judged from the two
// cards' captures: the headphones must play what the main card plays,
// sample for sample at a constant offset, through seeks, loops, pause and
// play, and whatever the two cards' clocks do.
#include <cmath>
#include <cstdio>
#include <string>

#include "deck/config.hpp"
#include "deck_fixture.hpp"

namespace {

// A steady 441 Hz tone at -6 dBFS with a little noise, so that the two
// captures line up at one offset only.
std::vector<int16_t> toneWithNoise(size_t frames, int channels) {
  std::vector<int16_t> pcm(frames * static_cast<size_t>(channels));
  uint32_t noise = 12345;
  for (size_t f = 0; f < frames; ++f) {
    noise = noise * 1664525u + 1013904223u;
    const double n = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.01;
    const double v = 0.5 * std::sin(2.0 * M_PI * 441.0 * static_cast<double>(f) / 44100.0) + n;
    for (int c = 0; c < channels; ++c)
      pcm[f * static_cast<size_t>(channels) + static_cast<size_t>(c)] = static_cast<int16_t>(std::lrint(v * 32767.0));
  }
  return pcm;
}

struct Comparison {
  long offset = 0;          // phones frame - main frame of the same sample
  size_t compared = 0;      // frames compared
  size_t mismatched = 0;    // frames where the phones differ from the main output
  double worstDifference = 0.0;
  double mainStep = 0.0, phonesStep = 0.0;  // largest sample-to-sample steps
  size_t longestZeroRunInSound = 0;         // phones: exact zeros where the main output had sound
};

size_t firstNonZero(const Capture &c) {
  for (size_t i = 0; i < c.samples.size(); ++i)
    if (c.samples[i] != 0.0f) return i / static_cast<size_t>(c.channels);
  return c.frames();
}

// Lines the phones capture up with the main one at the first sound of each,
// then compares them frame by frame over what both hold.
Comparison compare(const Capture &main, const Capture &phones) {
  Comparison r;
  const size_t m0 = firstNonZero(main), p0 = firstNonZero(phones);
  r.offset = static_cast<long>(p0) - static_cast<long>(m0);
  size_t run = 0;
  // Both systems close with the engine, each at its own moment: the last
  // blocks of the main card may never reach the headphones.
  const size_t end = main.frames() > 8192 ? main.frames() - 8192 : 0;
  for (size_t m = m0; m < end && m + r.offset < phones.frames(); ++m) {
    const size_t p = static_cast<size_t>(static_cast<long>(m) + r.offset);
    bool phonesZero = true, mainZero = true;
    for (int c = 0; c < 2; ++c) {
      const float a = main.samples[m * 2 + static_cast<size_t>(c)], b = phones.samples[p * 2 + static_cast<size_t>(c)];
      const double d = std::fabs(static_cast<double>(a) - b);
      r.worstDifference = std::max(r.worstDifference, d);
      if (d > 1e-6) ++r.mismatched;
      if (m > m0) {
        r.mainStep = std::max(r.mainStep, std::fabs(static_cast<double>(a) - main.samples[(m - 1) * 2 + static_cast<size_t>(c)]));
        r.phonesStep =
            std::max(r.phonesStep, std::fabs(static_cast<double>(b) - phones.samples[(p - 1) * 2 + static_cast<size_t>(c)]));
      }
      phonesZero = phonesZero && b == 0.0f;
      mainZero = mainZero && a == 0.0f;
    }
    run = phonesZero && !mainZero ? run + 1 : 0;
    r.longestZeroRunInSound = std::max(r.longestZeroRunInSound, run);
    ++r.compared;
  }
  return r;
}

struct PrelistenCase {
  int mainRate, phonesRate, channels;
};

std::string caseName(const ::testing::TestParamInfo<PrelistenCase> &info) {
  return "main" + std::to_string(info.param.mainRate) + "_phones" + std::to_string(info.param.phonesRate) + "_" +
         (info.param.channels == 1 ? "mono" : "stereo");
}

class DeckPrelisten : public DeckOnVirtualDevices, public ::testing::WithParamInterface<PrelistenCase> {
 protected:
  // Real time: a clock faster than it stops while a stream is late, which
  // the other card's clock does not, and the headphones would fall behind
  // by the stop.
  int speed() const override { return 1; }
  void SetUp() override {}  // each test sets its cards up

  // The two cards at their rates, the phones' clock `ppm` off the main
  // card's.
  void openCards(int mainRate, int phonesRate, double ppm) {
    mainCapture_ = dir_.file("main.wav");
    phonesCapture_ = dir_.file("phones.wav");
    char phonesSpeed[64];
    std::snprintf(phonesSpeed, sizeof phonesSpeed, "%.9f", speed() * (1.0 + ppm * 1e-6));
    const std::string devices =
        "main:stereo:rate=" + std::to_string(mainRate) + "-" + std::to_string(mainRate) + ":speed=" +
        std::to_string(speed()) + ":capture=" + mainCapture_ + ";phones:stereo:rate=" + std::to_string(phonesRate) +
        "-" + std::to_string(phonesRate) + ":speed=" + phonesSpeed + ":capture=" + phonesCapture_;
    setenv("DECKENGINE_VIRTUAL_DEVICES", devices.c_str(), 1);
    ASSERT_EQ(t_core.InitPlayer(2, 1, static_cast<uint32_t>(mainRate)), 1);
    for (int card = 0; card < g_soundcardcount; ++card) {
      std::string name = g_soundcards[card];
      if (name.find("[main]") != std::string::npos) mainCard_ = card;
      if (name.find("[phones]") != std::string::npos) phonesCard_ = card;
    }
    ASSERT_GE(mainCard_, 0);
    ASSERT_GE(phonesCard_, 0);
  }
};

// A DJ cueing in the headphones: a steady tone, two jumps while playing, a
// pause and play again, a stop (back to the start, paused) and play. The
// main output crossfades every jump and ramps every pause; the headphones
// must play exactly that, later by a constant offset, with no cut to
// silence and no step of their own.
TEST_P(DeckPrelisten, SeeksPauseAndStopSoundInTheHeadphonesAsOnTheMainCard) {
  const PrelistenCase pc = GetParam();
  openCards(pc.mainRate, pc.phonesRate, 0.0);
  const std::string path = dir_.file("tone.wav");
  testaudio::writeWav16(path, toneWithNoise(20 * 44100, pc.channels), pc.channels);
  ASSERT_EQ(load(0, path), 1);
  CPlayer *player = deck(0);
  ASSERT_EQ(player->Play(true, false), 1);
  ASSERT_TRUE(waitForPosition(player, 1500));
  ASSERT_EQ(player->SetPosition(8000, false), 1);
  ASSERT_TRUE(waitForPosition(player, 9000));
  ASSERT_EQ(player->SetPosition(3000, false), 1);
  playOutput(player, 1.0);
  ASSERT_EQ(player->Play(false, false), 1);
  playFor(0.4);
  ASSERT_EQ(player->Play(true, false), 1);
  playOutput(player, 0.8);
  ASSERT_EQ(player->Stop(), 1);
  playFor(0.3);
  ASSERT_EQ(player->Play(true, false), 1);
  playOutput(player, 0.8);
  finishCaptures();

  const Capture main = readCapture(mainCapture_), phones = readCapture(phonesCapture_);
  const Comparison r = compare(main, phones);
  std::printf("offset %ld frames (%.2f ms), %zu of %zu frames differ (worst %.5f), largest step main %.5f phones %.5f, "
              "longest zero run in sound %zu frames\n",
              r.offset, r.offset * 1000.0 / pc.phonesRate, r.mismatched, r.compared, r.worstDifference, r.mainStep,
              r.phonesStep, r.longestZeroRunInSound);
  ASSERT_GT(r.compared, static_cast<size_t>(pc.mainRate) * 4);
  EXPECT_LE(r.phonesStep, r.mainStep + 1e-6);
  EXPECT_EQ(r.longestZeroRunInSound, 0u);
  EXPECT_EQ(r.mismatched, 0u) << "worst difference " << r.worstDifference;
}

INSTANTIATE_TEST_SUITE_P(Cards, DeckPrelisten,
                         ::testing::Values(PrelistenCase{44100, 44100, 2}, PrelistenCase{44100, 44100, 1},
                                           PrelistenCase{48000, 48000, 2}),
                         caseName);

}  // namespace
