// Where a deck's sound lands and what its meters and note read: left stays
// left and a pan follows its sign on every kind of logical card, a mono song
// sounds on both sides of both outputs and meters like the same audio in
// stereo, and the note of a tone is right whatever rate the card mixes at.
#include <cmath>
#include <string>

#include "deck/config.hpp"
#include "deck_fixture.hpp"
#include "output/monitor.hpp"
#include "signals.hpp"
#include "soundlib_diagnostics.h"

namespace {

// A 441 Hz tone on the left channel only, the right one silent.
std::vector<int16_t> leftOnlySong(double seconds) {
  std::vector<int16_t> pcm = sineSong(441.0, seconds, 0.5);
  for (size_t i = 1; i < pcm.size(); i += 2) pcm[i] = 0;
  return pcm;
}

std::vector<int16_t> monoSong(double seconds) {
  std::vector<int16_t> stereo = sineSong(441.0, seconds, 0.5);
  std::vector<int16_t> mono(stereo.size() / 2);
  for (size_t i = 0; i < mono.size(); ++i) mono[i] = stereo[2 * i];
  return mono;
}

double peakOf(const Capture &c, int channel) {
  double peak = 0;
  for (size_t f = 0; f < c.frames(); ++f)
    peak = std::max(peak, static_cast<double>(std::fabs(c.samples[f * static_cast<size_t>(c.channels) + static_cast<size_t>(channel)])));
  return peak;
}

// One 5.1 device (its front, centre, rear and "all" cards), one raw
// four-channel device (pairs 1/2 and 3/4) and stereo headphones.
class DeckSpeakerRouting : public ::testing::Test {
 protected:
  void TearDown() override {
    t_core.CleanUp();
    unsetenv("DECKENGINE_VIRTUAL_DEVICES");
  }

  void init() {
    const std::string common = ":rate=44100-44100:speed=8:capture=";
    const std::string devices = "surr:5.1" + common + dir_.file("surr.wav") + ";booth:raw4" + common +
                                dir_.file("booth.wav") + ";phones:stereo" + common + dir_.file("phones.wav");
    setenv("DECKENGINE_VIRTUAL_DEVICES", devices.c_str(), 1);
    ASSERT_EQ(t_core.InitPlayer(2, 1, 44100), 1);
  }

  // Waits until the mixers of `cards` have each mixed `seconds` of their
  // device's time from now: a busy machine may hold a device's clock back
  // for long, so wall-clock sleeps would judge captures that hold nothing yet.
  void mixFor(std::initializer_list<int> cards, double seconds) {
    std::vector<std::pair<FMOD::System *, uint64_t>> targets;
    for (int k : cards) {
      FMOD::System *system = g_Systems[k];
      unsigned int block = 1024;
      system->getDSPBufferSize(&block, nullptr);
      soundlib_diagnostics::MixerStats stats;
      soundlib_diagnostics::getMixerStats(system, &stats);
      targets.emplace_back(system, stats.blocksMixed + static_cast<uint64_t>(std::ceil(seconds * 44100 / block)));
    }
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (const auto &[system, target] : targets) {
      soundlib_diagnostics::MixerStats stats;
      while (soundlib_diagnostics::getMixerStats(system, &stats) == FMOD_OK && stats.blocksMixed < target &&
             std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ASSERT_GE(stats.blocksMixed, target) << "a mixer stood still";
    }
  }

  int card(const std::string &nameContains) {
    for (int k = 0; k < g_soundcardcount; ++k)
      if (std::string(g_soundcards[k]).find(nameContains) != std::string::npos) return k;
    ADD_FAILURE() << "no card named like " << nameContains;
    return -1;
  }

  testaudio::TempDir dir_;
};

TEST_F(DeckSpeakerRouting, LeftIsLeftAndPanFollowsItsSignOnEveryCardKind) {
  struct Target {
    const char *card;    // part of the card's name
    const char *device;  // capture file
    int routing;         // its speaker state
    int left, right;     // capture channels of the pair's left and right speaker
  } targets[] = {
      {"[surr]front", "surr.wav", 1, 0, 1}, {"[surr]rear", "surr.wav", 2, 4, 5}, {"[surr]all", "surr.wav", 5, 0, 1},
      {"[booth] 1/2", "booth.wav", 10, 0, 1}, {"[booth] 3/4", "booth.wav", 11, 2, 3},
  };
  struct Pan {
    int value;
    bool leftOpen, rightOpen;
  } pans[] = {{5000, true, true}, {0, true, false}, {10000, false, true}};
  const std::string leftOnly = dir_.file("left.wav"), mono = dir_.file("mono.wav");
  testaudio::writeWav16(leftOnly, leftOnlySong(3.0), 2);
  testaudio::writeWav16(mono, monoSong(3.0), 1);

  for (const Target &t : targets)
    for (bool isMono : {false, true})
      for (const Pan &pan : pans) {
        const std::string what = std::string(t.card) + (isMono ? " mono" : " left-only") + " pan " +
                                 std::to_string(pan.value);
        init();
        const int k = card(t.card);
        const int phones = card("[phones]");
        ASSERT_GE(k, 0);
        ASSERT_EQ(g_outputstate[k], t.routing) << what;
        CPlayer *player = t_core.getPlayerObject(0);
        ASSERT_NE(player, nullptr);
        player->SetVolume(10000);
        player->SetVolumeMonitor(10000);
        ASSERT_EQ(t_core.Load(0, (isMono ? mono : leftOnly).c_str(), k, phones, false), 1) << what;
        ASSERT_EQ(player->SetPan(pan.value), 1);
        ASSERT_EQ(player->Play(true, false), 1);
        // The song is in the headphones' ring before they are judged.
        mixFor({k}, 0.3);
        mixFor({k, phones}, 0.9);
        t_core.CleanUp();

        const Capture main = readCapture(dir_.file(t.device));
        const Capture phonesCapture = readCapture(dir_.file("phones.wav"));
        ASSERT_GT(main.frames(), 4410u) << what;
        // The song is 0.5 of full scale: a side that should sound carries
        // it at about that level, one that should not carries nothing.
        auto judge = [&](const Capture &c, int channel, bool wanted, const char *side) {
          const double peak = peakOf(c, channel);
          if (wanted) {
            EXPECT_GT(peak, 0.3) << what << ": " << side;
          } else {
            EXPECT_LT(peak, 0.01) << what << ": " << side;
          }
        };
        const bool wantLeft = pan.leftOpen;
        const bool wantRight = pan.rightOpen && isMono;
        judge(main, t.left, wantLeft, "left speaker");
        judge(main, t.right, wantRight, "right speaker");
        // Headphones pan the same way, from their first sound on: their
        // output already plays (silence) when the pan changes, and the song
        // may reach it before its card mixed another block.
        judge(phonesCapture, 0, wantLeft, "phones left");
        judge(phonesCapture, 1, wantRight, "phones right");
      }
}

// The frame after the last run of at least `run` silent frames of `channel`.
size_t endOfLastSilence(const Capture &c, int channel, size_t run) {
  size_t end = 0, zeros = 0;
  for (size_t f = 0; f < c.frames(); ++f) {
    if (c.samples[f * static_cast<size_t>(c.channels) + static_cast<size_t>(channel)] == 0.0f) {
      ++zeros;
    } else {
      if (zeros >= run) end = f;
      zeros = 0;
    }
  }
  return end;
}

// A DJ pauses a mono song playing in the middle, pans it hard left and plays
// on: from the first sound after the pause, neither the speakers' nor the
// headphones' right side carries any of it.
TEST_F(DeckSpeakerRouting, PanChangedWhilePausedHoldsFromTheFirstSoundOn) {
  const std::string mono = dir_.file("mono.wav");
  testaudio::writeWav16(mono, monoSong(6.0), 1);
  init();
  const int k = card("[surr]front");
  const int phones = card("[phones]");
  CPlayer *player = t_core.getPlayerObject(0);
  ASSERT_NE(player, nullptr);
  player->SetVolume(10000);
  player->SetVolumeMonitor(10000);
  ASSERT_EQ(t_core.Load(0, mono.c_str(), k, phones, false), 1);
  ASSERT_EQ(player->SetPan(5000), 1);
  ASSERT_EQ(player->Play(true, false), 1);
  mixFor({k}, 0.3);
  mixFor({k, phones}, 0.5);
  ASSERT_EQ(player->Play(false, false), 1);
  // The headphones play out their ring, then silence.
  deck::CLABuffer<float> *ring = player->GetConfig()->m_pMainMonitor->GetTap()->ring;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ring->GetUsedBufferSizeForward() > 0 && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  mixFor({k, phones}, 0.2);
  ASSERT_EQ(player->SetPan(0), 1);
  ASSERT_EQ(player->Play(true, false), 1);
  mixFor({k}, 0.3);
  mixFor({k, phones}, 0.5);
  t_core.CleanUp();

  for (const auto &[file, name] : {std::pair{"surr.wav", "speakers"}, std::pair{"phones.wav", "phones"}}) {
    const Capture c = readCapture(dir_.file(file));
    // Both sides sounded before the pause; the last silence is the pause.
    ASSERT_GT(peakOf(c, 1), 0.3) << name;
    const size_t from = endOfLastSilence(c, 0, 512);
    ASSERT_GT(from, 0u) << name;
    ASSERT_GT(c.frames(), from + 4410) << name;
    Capture after = c;
    after.samples.erase(after.samples.begin(), after.samples.begin() + static_cast<std::ptrdiff_t>(from * static_cast<size_t>(c.channels)));
    EXPECT_GT(peakOf(after, 0), 0.3) << name << ": left after the pause";
    EXPECT_LT(peakOf(after, 1), 0.01) << name << ": right after the pause";
  }
}

class DeckMonoMeters : public DeckOnVirtualDevices {};

// The meters of a mono song read like those of the same audio in stereo:
// steady, equal on both sides, never flickering around zero.
TEST_F(DeckMonoMeters, MonoMetersLikeTheSameAudioInStereo) {
  auto readLevels = [&](const std::string &path) {
    EXPECT_EQ(load(0, path), 1);
    CPlayer *player = deck(0);
    EXPECT_EQ(player->Play(true, false), 1);
    EXPECT_TRUE(waitForPosition(player, 1000));
    std::vector<uint32_t> left, right;
    for (int i = 0; i < 20; ++i) {
      uint32_t levels[2] = {};
      EXPECT_EQ(player->GetLevels(levels), 1);
      left.push_back(levels[0]);
      right.push_back(levels[1]);
      playFor(0.05);
    }
    player->Play(false, false);
    return std::make_pair(left, right);
  };
  const std::string stereo = dir_.file("stereo.wav"), mono = dir_.file("mono.wav");
  testaudio::writeWav16(stereo, sineSong(441.0, 6.0, 0.5), 2);
  testaudio::writeWav16(mono, monoSong(6.0), 1);
  auto [stereoLeft, stereoRight] = readLevels(stereo);
  auto [monoLeft, monoRight] = readLevels(mono);
  auto mean = [](const std::vector<uint32_t> &v) {
    double sum = 0;
    for (uint32_t x : v) sum += x;
    return sum / static_cast<double>(v.size());
  };
  const double reference = mean(stereoLeft);
  ASSERT_GT(reference, 1000.0);
  EXPECT_NEAR(mean(monoLeft), reference, 0.1 * reference);
  for (size_t i = 0; i < monoLeft.size(); ++i) {
    EXPECT_GT(monoLeft[i], 0.7 * reference) << "reading " << i;
    EXPECT_EQ(monoLeft[i], monoRight[i]) << "reading " << i;
  }
}

// Mixer rate x song rate: a 440 Hz tone reads "A 4" and 466.16 Hz "A#4".
class DeckToneAtMixerRate : public DeckOnVirtualDevices, public ::testing::WithParamInterface<int> {
 protected:
  int deviceRate() const override { return GetParam(); }
};

TEST_P(DeckToneAtMixerRate, NoteOfATone) {
  struct Case {
    int songRate;
    double hz;
    const char *note;
  } cases[] = {{44100, 440.0, "A 4"}, {48000, 440.0, "A 4"}, {44100, 466.16, "A#4"}, {48000, 392.0, "G 4"}};
  for (const Case &c : cases) {
    std::string path = dir_.file("tone" + std::to_string(c.songRate) + "_" + std::to_string(c.hz) + ".wav");
    testaudio::writeWav16(path, sineSong(c.hz, 6.0, 0.8, c.songRate), 2, c.songRate);
    ASSERT_EQ(load(0, path), 1);
    CPlayer *player = deck(0);
    ASSERT_EQ(player->Play(true, false), 1);
    ASSERT_TRUE(waitForPosition(player, 1500));
    char note[8] = {};
    testing::internal::CaptureStdout();
    const int result = player->GetTone(note);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(result, 1);
    EXPECT_STREQ(note, c.note) << c.hz << " Hz in a " << c.songRate << " Hz song on a " << GetParam() << " Hz card";
  }
}

INSTANTIATE_TEST_SUITE_P(MixerRates, DeckToneAtMixerRate, ::testing::Values(44100, 48000));

}  // namespace
