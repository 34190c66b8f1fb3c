// What a deck carries from one song to the next and what it leaves behind:
// Unload empties it, a new song starts unlooped and outside frame search,
// settings made on an empty deck reach the next song, the speed fader
// carries over, a card that does not exist fails the load, a negative card
// gets the whole chain of card 0; and the bounds of frame search and the
// position of a deck in scratch mode.
#include <cmath>

#include "deck/config.hpp"
#include "deck_fixture.hpp"
#include "output/monitor.hpp"
#include "signals.hpp"

namespace {

class DeckState : public DeckOnVirtualDevices {
 protected:
  std::string sine(const std::string &name, double hz, double seconds, double amplitude = 0.5) {
    std::string path = dir_.file(name);
    testaudio::writeWav16(path, sineSong(hz, seconds, amplitude), 2);
    return path;
  }
  static float parameter(FMOD::DSP *unit, int index) {
    float v = -1;
    if (unit) unit->getParameter(index, &v, nullptr, 0);
    return v;
  }
  static bool bypassed(FMOD::DSP *unit) {
    bool b = false;
    if (unit) unit->getBypass(&b);
    return b;
  }
};

TEST_F(DeckState, UnloadLeavesTheDeckStoppedEmptyAndOutOfFrameSearch) {
  ASSERT_EQ(load(0, song("a.wav", 10.0)), 1);
  CPlayer *player = deck(0);
  ASSERT_EQ(player->SetLoopPoints(2000, 3000), 1);
  ASSERT_EQ(player->SetLoop(true, true), 1);
  ASSERT_EQ(player->Play(true, false), 1);
  ASSERT_EQ(player->FrameSearchForward(500), 1);
  ASSERT_EQ(player->Unload(), 1);
  EXPECT_FALSE(player->IsPlaying());
  EXPECT_EQ(player->GetLength(), 0u);
  EXPECT_FALSE(player->IsFrameSearching());
  EXPECT_FALSE(player->IsLooping());
  EXPECT_EQ(player->GetPosition(), 0);
}

// A load during a frame search, with a loop on: the new song plays on from
// its start, neither frozen in a frame nor looped.
TEST_F(DeckState, NewSongStartsUnloopedAndOutsideFrameSearch) {
  ASSERT_EQ(load(0, song("a.wav", 10.0)), 1);
  CPlayer *player = deck(0);
  ASSERT_EQ(player->SetLoopPoints(1000, 1500), 1);
  ASSERT_EQ(player->SetLoop(true, true), 1);
  ASSERT_EQ(player->FrameSearchForward(500), 1);

  std::vector<int16_t> second = testaudio::tones(8 * 44100, 2);
  const std::string path = dir_.file("b.wav");
  testaudio::writeWav16(path, second, 2);
  ASSERT_EQ(load(0, path), 1);
  EXPECT_FALSE(player->IsFrameSearching());
  EXPECT_FALSE(player->IsLooping());
  EXPECT_EQ(player->GetLength(), 8000u);
  ASSERT_EQ(player->Play(true, false), 1);
  ASSERT_TRUE(waitForPosition(player, 3000)) << "stuck at " << player->GetPosition();
  finishCaptures();

  // The capture runs straight through the new song's first three seconds.
  Capture c = readCapture(mainCapture_);
  size_t first = firstSound(c);
  ASSERT_GT(c.frames(), first + 3 * 44100);
  size_t lag = bestLag(c, first, second, 0, 64);
  ASSERT_LE(lag, first);
  first -= lag;
  for (double at : {0.5, 1.0, 1.6, 2.5})
    EXPECT_GT(correlation(c, first + c.framesOf(at), second, static_cast<size_t>(at * 44100), 4410), 0.99) << at;
}

// Filter, flanger and normaliser settings made before any song, and the
// speed fader, reach the song that is loaded next; the speed fader also
// carries over to the song after it.
TEST_F(DeckState, SettingsOnAnEmptyDeckApplyAtTheNextLoad) {
  CPlayer *player = deck(0);
  EXPECT_EQ(player->SetFlanger(true, 0.4, 0.6, 0.7, 0.2), 1);
  EXPECT_EQ(player->SetCutOff(2000), 1);
  EXPECT_EQ(player->SetResonance(3000), 1);
  EXPECT_EQ(player->EnableLowPass(true), 1);
  EXPECT_EQ(player->SetHighPassCutOff(100), 1);
  EXPECT_EQ(player->SetHighPassResonance(2000), 1);
  EXPECT_EQ(player->EnableHighPass(true), 1);
  EXPECT_EQ(player->SetNormalizer(3000.0f, 0.2f, 8.0f), 1);
  EXPECT_EQ(player->EnableNormalizer(true), 1);
  player->SetFrequencyPitch(5400);  // +8 %

  ASSERT_EQ(load(0, sine("a.wav", 441.0, 8.0)), 1);
  CConfig *cfg = player->GetConfig();
  EXPECT_FALSE(bypassed(cfg->m_pFlangeDSP));
  EXPECT_FLOAT_EQ(parameter(cfg->m_pFlangeDSP, FMOD_DSP_FLANGE_WETMIX), 0.6f);
  EXPECT_FLOAT_EQ(parameter(cfg->m_pFlangeDSP, FMOD_DSP_FLANGE_DEPTH), 0.7f);
  EXPECT_FALSE(bypassed(cfg->m_pLowPassDSP));
  EXPECT_NEAR(parameter(cfg->m_pLowPassDSP, FMOD_DSP_LOWPASS_CUTOFF), 2000 * 2.205 + 63.0, 0.01);
  EXPECT_NEAR(parameter(cfg->m_pLowPassDSP, FMOD_DSP_LOWPASS_RESONANCE), 3000 / 1111.11 + 1.0, 0.001);
  EXPECT_FALSE(bypassed(cfg->m_pHighPassDSP));
  EXPECT_NEAR(parameter(cfg->m_pHighPassDSP, FMOD_DSP_HIGHPASS_CUTOFF), 220.5, 0.01);
  EXPECT_FALSE(bypassed(cfg->m_pNormalizeDSP));
  EXPECT_FLOAT_EQ(parameter(cfg->m_pNormalizeDSP, FMOD_DSP_NORMALIZE_MAXAMP), 8.0f);
  EXPECT_TRUE(cfg->m_bNormalizer);

  // Everything off again but the speed; then a second song.
  player->SetFlanger(false, 0, 0, 0, 0);
  player->EnableLowPass(false);
  player->EnableHighPass(false);
  player->EnableNormalizer(false);
  ASSERT_EQ(load(0, sine("b.wav", 441.0, 8.0)), 1);
  ASSERT_EQ(player->Play(true, false), 1);
  // 8 s of song at +8 % speed end after 7.4 s: the position runs at 1.08.
  playFor(3.0);
  finishCaptures();
  Capture c = readCapture(mainCapture_);
  const size_t first = firstSound(c);
  ASSERT_GT(c.frames(), first + 2 * 44100);
  EXPECT_NEAR(measuredFrequency(c.samples, 2, first + 4410, 44100, 44100), 441.0 * 1.08, 1.0);
}

TEST_F(DeckState, LoadOnACardThatDoesNotExistFailsAndLeavesTheDeckEmpty) {
  const std::string path = song("a.wav", 5.0);
  for (int card : {g_soundcardcount, g_soundcardcount + 7, kMaxLogicalCards, 100000}) {
    CPlayer *player = deck(0);
    const int before = card < kMaxLogicalCards ? g_SystemsUseCount[card] : 0;
    ASSERT_EQ(load(0, path), 1);  // a song on the deck first: the failed load must not keep it
    const int result = t_core.Load(0, path.c_str(), card, phonesCard_, false);
    EXPECT_EQ(result, -5) << card;
    EXPECT_EQ(player->GetConfig()->m_pSound, nullptr) << card;
    EXPECT_EQ(player->GetLength(), 0u) << card;
    EXPECT_FALSE(player->IsPlaying()) << card;
    EXPECT_FALSE(player->GetConfig()->m_pMainMonitor->GetChannelObject()) << card;
    if (card < kMaxLogicalCards) {
      EXPECT_EQ(g_SystemsUseCount[card], before) << card;
    }
  }
}

// A negative card plays on card 0, so it has card 0's chain, use count and
// gain there.
TEST_F(DeckState, NegativeCardPlaysOnCardZeroWithItsWholeChain) {
  const int useBefore = g_SystemsUseCount[0];
  ASSERT_EQ(load(0, sine("a.wav", 441.0, 6.0)), 1);
  CPlayer *player = deck(0);
  ASSERT_EQ(player->Unload(), 1);
  ASSERT_EQ(t_core.Load(0, dir_.file("a.wav").c_str(), -3, phonesCard_, false), 1);
  CConfig *cfg = player->GetConfig();
  EXPECT_EQ(cfg->m_nCard, 0);
  EXPECT_EQ(g_SystemsUseCount[0], useBefore + 1);
  for (FMOD::DSP *unit : {cfg->m_pBPMCounterDSP, cfg->m_pEqLowDSP, cfg->m_pFlangeDSP, cfg->m_pLowPassDSP,
                          cfg->m_pHighPassDSP, cfg->m_pNormalizeDSP, cfg->m_pGainDSP})
    EXPECT_NE(unit, nullptr);
  ASSERT_EQ(player->SetGain(2500), 1);  // half level
  ASSERT_EQ(player->Play(true, false), 1);
  ASSERT_TRUE(waitForPosition(player, 2000));
  ASSERT_EQ(player->Unload(), 1);
  EXPECT_EQ(g_SystemsUseCount[0], useBefore);
  if (mainCard_ == 0) {
    finishCaptures();
    Capture c = readCapture(mainCapture_);
    double peak = 0;
    for (float v : c.samples) peak = std::max(peak, static_cast<double>(std::fabs(v)));
    EXPECT_NEAR(peak, 0.25, 0.02);  // the deck's gain acts on card 0
  }
}

TEST_F(DeckState, FrameSearchStaysInsideTheSongAndRefusesNoLength) {
  ASSERT_EQ(load(0, song("a.wav", 1.0)), 1);
  CPlayer *player = deck(0);
  CConfig *cfg = player->GetConfig();
  // A forward step that does not fit turns back, past the start: the
  // frame starts at 0.
  ASSERT_EQ(player->SetPosition(300, true), 1);
  ASSERT_EQ(player->FrameSearchForward(800), 1);
  EXPECT_EQ(cfg->m_nFrameSearchStart, 0);
  EXPECT_EQ(cfg->m_nLoopStart, 0);
  EXPECT_EQ(cfg->m_nLoopEnd, 100);
  EXPECT_EQ(player->GetPosition(), 0);
  // A move during the search keeps the frame whole inside the song.
  ASSERT_EQ(player->SetPosition(-400, true), 1);
  EXPECT_EQ(player->GetPosition(), 0);
  ASSERT_EQ(player->SetPosition(990, true), 1);
  EXPECT_EQ(player->GetPosition(), 900);
  EXPECT_EQ(cfg->m_nLoopEnd, 1000);

  // No length, or a negative one, is refused and the frame stays as it was.
  for (int bad : {0, -1, -100000}) {
    EXPECT_EQ(player->SetFrameSearchLength(bad), -4) << bad;
    EXPECT_EQ(cfg->m_nFrameSearchLength, 100) << bad;
  }
  ASSERT_EQ(player->FrameSearchBackward(200), 1);
  EXPECT_EQ(cfg->m_nLoopEnd - cfg->m_nLoopStart, 100);
  // A frame shorter than a mixer block plays one block.
  EXPECT_EQ(player->SetFrameSearchLength(1), 1);
  EXPECT_GE(cfg->m_nFrameSearchLength, 23);
  EXPECT_LE(cfg->m_nFrameSearchLength, 30);
}

// In scratch mode the song plays without the time stretcher, so a tempo
// setting changes neither the sound nor the position's pace.
TEST_F(DeckState, ScratchModePositionRunsAtTheSongsOwnPace) {
  CPlayer *player = deck(0);
  ASSERT_EQ(player->SetScratchMode(true), 1);
  ASSERT_EQ(load(0, sine("a.wav", 441.0, 20.0)), 1);
  ASSERT_EQ(player->SetTimeStretcher(4000), 1);  // tempo 1.2, not in the path
  ASSERT_EQ(player->Play(true, false), 1);
  // Polled as a display would, so that the position's course is known
  // between the polls: it is that of what the card plays.
  auto pollFor = [&](double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds / speed());
    while (std::chrono::steady_clock::now() < until) {
      player->GetPosition();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  pollFor(0.5);
  const int p0 = player->GetPosition();
  const double card0 = cardFrames(player) / 44.1;
  pollFor(4.0);
  const int p1 = player->GetPosition();
  const double card1 = cardFrames(player) / 44.1;
  const unsigned c1 = player->GetConfig()->m_nLastChannelPosition;
  ASSERT_GT(card1, card0 + 2000);
  // Within a block (23 ms) either way: the clock and the position are read
  // one after the other.
  EXPECT_NEAR(p1 - p0, card1 - card0, 2 * 23.3);
  // Behind the channel (what the mixer takes) by what the card still holds.
  EXPECT_LE(p1, static_cast<int>(c1));
  finishCaptures();
  Capture c = readCapture(mainCapture_);
  const size_t first = firstSound(c);
  ASSERT_GT(c.frames(), first + 2 * 44100);
  EXPECT_NEAR(measuredFrequency(c.samples, 2, first + 4410, 44100, 44100), 441.0, 1.0);
}

}  // namespace
