// Transport, tempo, key, frequency, position, frame search and loops of a
// loaded deck: the value mappings and the edge cases that matter.
#include <cmath>
#include <limits>
#include <string>

#include "deck/config.hpp"
#include "deck_fixture.hpp"
#include "output/monitor.hpp"

namespace {

class DeckControl : public DeckOnVirtualDevices {
 protected:
  void SetUp() override {
    DeckOnVirtualDevices::SetUp();
    ASSERT_EQ(load(0, song("song.wav", 20.0)), 1);
    player_ = deck(0);
    cfg_ = player_->GetConfig();
  }
  unsigned channelPositionMs() {
    unsigned p = 0;
    cfg_->m_pMainMonitor->GetChannelObject()->getPosition(&p, FMOD_TIMEUNIT_MS);
    return p;
  }
  CPlayer *player_ = nullptr;
  CConfig *cfg_ = nullptr;
};

TEST_F(DeckControl, TimeStretchValues) {
  struct Case {
    int value, result, stored;
    float tempo;
  } cases[] = {
      {0, 1, 51, 1.9898f},  {50, 1, 51, 1.9898f},      {51, 1, 51, 2.0f - 51 / 5000.0f}, {5000, 1, 5000, 1.0f},
      {4000, 1, 4000, 1.2f}, {10000, 1, 10000, 0.05f}, {-70000, 1, 51, 1.9898f},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(player_->SetTimeStretcher(c.value), c.result) << c.value;
    EXPECT_EQ(cfg_->m_nTimeStretch, c.stored) << c.value;
    EXPECT_FLOAT_EQ(cfg_->m_fTempo, c.tempo) << c.value;
  }
  EXPECT_EQ(player_->SetTimeStretcher(10001), -4);
  EXPECT_EQ(cfg_->m_nTimeStretch, 51);  // unchanged by the refusal
}

TEST_F(DeckControl, PitchValues) {
  EXPECT_EQ(player_->SetPitch(100.0f), 1);
  EXPECT_EQ(cfg_->m_fPitch, 100.0f);
  EXPECT_EQ(player_->SetPitch(-100.0f), 1);
  EXPECT_EQ(cfg_->m_fPitch, -100.0f);
  for (float bad : {100.5f, -100.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    EXPECT_EQ(player_->SetPitch(bad), -4) << bad;
  EXPECT_EQ(cfg_->m_fPitch, -100.0f);
  EXPECT_EQ(player_->SetPitchShifter(50.0f), 0);
  EXPECT_EQ(cfg_->m_fPitch, -100.0f);
}

TEST_F(DeckControl, FrequencyPitchClampsAndDoubles) {
  FMOD::Channel *channel = cfg_->m_pMainMonitor->GetChannelObject();
  float frequency = 0;
  EXPECT_EQ(player_->SetFrequencyPitch(20000), 1);
  EXPECT_EQ(cfg_->m_dFrequencyPitch, 10000.0);
  channel->getFrequency(&frequency);
  EXPECT_FLOAT_EQ(frequency, 88200.0f);
  EXPECT_EQ(player_->SetFrequencyPitch(-5), 1);
  EXPECT_EQ(cfg_->m_dFrequencyPitch, 0.0);
  EXPECT_EQ(player_->SetFrequencyPitchEx(-100), 1);
  EXPECT_TRUE(cfg_->m_bReverse);
  channel->getFrequency(&frequency);
  EXPECT_FLOAT_EQ(frequency, 44100.0f);
  EXPECT_EQ(player_->SetFrequencyPitchEx(200), 1);
  EXPECT_FALSE(cfg_->m_bReverse);
  channel->getFrequency(&frequency);
  EXPECT_FLOAT_EQ(frequency, 88200.0f);
}

TEST_F(DeckControl, SetPositionClamps) {
  struct Case {
    int requested, expected;
  } cases[] = {{5000, 5000}, {99999, 19900}, {19950, 19900}, {-50, 0}, {0, 0}};
  for (const Case &c : cases) {
    EXPECT_EQ(player_->SetPosition(c.requested, true), 1);
    // Right after a move the estimate takes the channel position unchanged.
    EXPECT_EQ(player_->GetPosition(), c.expected) << c.requested;
    EXPECT_EQ(channelPositionMs(), static_cast<unsigned>(c.expected)) << c.requested;
  }
}

// A cue jump right after a load races the stream thread still serving the
// load's own seek to the start; the estimate must follow the jump.
TEST_F(DeckControl, JumpRightAfterLoadIsNotUndoneByTheLoadsSeek) {
  const std::string path = song("cue.wav", 20.0);
  for (int round = 0; round < 25; ++round) {
    ASSERT_EQ(load(0, path), 1);
    const int target = 3000 + 500 * round;
    ASSERT_EQ(player_->SetPosition(target, true), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(player_->GetPosition(), target) << "round " << round;
  }
}

TEST_F(DeckControl, SongShorterThanATenthOfASecondSeeksToZero) {
  ASSERT_EQ(load(0, song("tiny.wav", 0.05)), 1);
  EXPECT_EQ(player_->SetPosition(30, true), 1);
  EXPECT_EQ(player_->GetPosition(), 0);
}

TEST_F(DeckControl, EstimateRunsAtTheTempoRatioAndBackwardsInReverse) {
  ASSERT_EQ(player_->SetTimeStretcher(2500), 1);  // ratio 1.5
  ASSERT_EQ(player_->SetPosition(8000, true), 1);
  ASSERT_EQ(player_->Play(true, false), 1);
  // The output's stream serves the seek on its own thread and re-marks the
  // estimate when it does; measure from a moment after that.
  // The position is that of what the card plays: it runs at the tempo
  // ratio against the card's own clock (polled as a display would, so
  // that its course is known between the polls).
  auto pollFor = [&](double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds / speed());
    while (std::chrono::steady_clock::now() < until) {
      player_->GetPosition();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  pollFor(0.5);
  int p0 = player_->GetPosition();
  double c0 = cardFrames(player_) / 44.1;
  pollFor(1.0);
  int p1 = player_->GetPosition();
  double c1 = cardFrames(player_) / 44.1;
  ASSERT_GT(c1, c0 + 200);
  // One block (23 ms of output) either way: the card's clock and the
  // position are read one after the other.
  EXPECT_NEAR(p1 - p0, 1.5 * (c1 - c0), 1.5 * 2 * 23.3);

  ASSERT_EQ(player_->SetIsReverse(true), 1);
  pollFor(0.5);
  int r0 = player_->GetPosition();
  double d0 = cardFrames(player_) / 44.1;
  pollFor(1.0);
  int r1 = player_->GetPosition();
  double d1 = cardFrames(player_) / 44.1;
  ASSERT_GT(d1, d0 + 200);
  EXPECT_NEAR(r0 - r1, 1.5 * (d1 - d0), 1.5 * 2 * 23.3);
}

TEST_F(DeckControl, FrameSearchSteps) {
  ASSERT_EQ(player_->SetPosition(10000, true), 1);
  ASSERT_EQ(player_->FrameSearchForward(500), 1);
  EXPECT_TRUE(player_->IsFrameSearching());
  EXPECT_EQ(cfg_->m_nLoopStart, 10500);
  EXPECT_EQ(cfg_->m_nLoopEnd, 10600);
  EXPECT_TRUE(cfg_->m_bLoop);
  EXPECT_EQ(player_->GetPosition(), 10500);
  ASSERT_EQ(player_->FrameSearchForward(500), 1);
  EXPECT_EQ(cfg_->m_nLoopStart, 11000);
  EXPECT_EQ(player_->GetPosition(), 11000);

  // Leaving through Play returns to the frame and plays the whole song, unlooped.
  ASSERT_EQ(player_->Play(true, false), 1);
  EXPECT_FALSE(player_->IsFrameSearching());
  EXPECT_FALSE(cfg_->m_bLoop);
  EXPECT_EQ(cfg_->m_nLoopStart, 0);
  EXPECT_EQ(cfg_->m_nLoopEnd, 20000);
  EXPECT_NEAR(player_->GetPosition(), 11000, 200);
  player_->Play(false, false);

  // Near the end a forward step goes back instead; backward stops at 0.
  ASSERT_EQ(player_->SetPosition(19700, true), 1);
  ASSERT_EQ(player_->FrameSearchForward(500), 1);
  EXPECT_EQ(cfg_->m_nLoopStart, 19200);
  ASSERT_EQ(player_->Play(true, true), 1);
  player_->Play(false, false);
  ASSERT_EQ(player_->SetPosition(300, true), 1);
  ASSERT_EQ(player_->FrameSearchBackward(500), 1);
  EXPECT_EQ(cfg_->m_nLoopStart, 0);
  EXPECT_EQ(cfg_->m_nLoopEnd, 100);
  EXPECT_EQ(player_->GetPosition(), 0);
}

TEST_F(DeckControl, LoopPointsAndStop) {
  EXPECT_EQ(player_->SetLoopPoints(3000, 1000), 1);  // start >= end: the whole song
  EXPECT_EQ(cfg_->m_nLoopStart, 0);
  EXPECT_EQ(cfg_->m_nLoopEnd, 20000);
  EXPECT_EQ(player_->SetLoopPoints(-500, 4000), 1);  // never a wrapped unsigned position
  EXPECT_EQ(player_->SetLoop(true, true), 1);
  EXPECT_TRUE(player_->IsLooping());
  EXPECT_EQ(player_->SetLoop(false, false), 1);

  ASSERT_EQ(player_->Play(true, false), 1);
  EXPECT_EQ(player_->Play(true, false), 1);  // already playing: nothing changes
  ASSERT_TRUE(waitForPosition(player_, 1000));
  ASSERT_EQ(player_->Stop(), 1);
  EXPECT_FALSE(player_->IsPlaying());
  EXPECT_EQ(player_->GetPosition(), 0);
  bool paused = false;
  cfg_->m_pMainMonitor->GetChannelObject()->getPaused(&paused);
  EXPECT_TRUE(paused);
}

TEST_F(DeckControl, SongLengthInBytes) {
  uint32_t bytes = 0;
  EXPECT_EQ(player_->CalcSongLengthRaw(&bytes), 1);
  EXPECT_EQ(bytes, 20u * 44100u * 4u);
}

// A deck on devices whose rate each case of a table chooses.
class DeckAtRate : public DeckOnVirtualDevices {
 protected:
  int deviceRate() const override { return rate_; }
  void restartAt(int rate) {
    TearDown();
    rate_ = rate;
    volumesSet_ = false;
    SetUp();
  }
  int rate_ = 44100;
};

// Rate x tempo: a paused deck that played elsewhere jumps into a loop and
// plays; every position it reports from then on, polled as fast as it
// answers, lies inside the loop, also while the stream thread is still
// filling the new place (never the place played before the jump).
TEST_F(DeckAtRate, PositionRightAfterAPausedLoopJumpLiesInTheLoop) {
  const int start = 4000, end = 6000, elsewhere = 9000;
  for (int rate : {44100, 48000})
    for (int tempoControl : {5400, 4600}) {
      const std::string what = std::to_string(rate) + " Hz, tempo control " + std::to_string(tempoControl);
      restartAt(rate);
      ASSERT_EQ(load(0, song("song.wav", 12.0)), 1) << what;
      CPlayer *player = deck(0);
      FMOD::Channel *channel = player->GetConfig()->m_pMainMonitor->GetChannelObject();
      ASSERT_NE(channel, nullptr);
      ASSERT_EQ(player->SetTimeStretcher(tempoControl), 1);
      std::string strays;
      int polls = 0;
      for (int round = 0; round < 4; ++round) {
        ASSERT_EQ(player->SetLoop(false, false), 1);
        ASSERT_EQ(player->SetPosition(elsewhere, true), 1);
        ASSERT_EQ(player->Play(true, false), 1);
        playOutput(player, 0.1);
        ASSERT_EQ(player->Play(false, false), 1);
        ASSERT_EQ(player->SetLoopPoints(start, end), 1);
        ASSERT_EQ(player->SetLoop(true, true), 1);
        ASSERT_EQ(player->Play(true, false), 1);
        // Until the channel has played 0.3 s from the loop's start (the
        // channel counts output time and does not wrap with the loop).
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        unsigned int channelMs = 0;
        while (std::chrono::steady_clock::now() < giveUp) {
          const int p = player->GetPosition();
          ++polls;
          if ((p < start || p >= end) && strays.size() < 200)
            strays += " " + std::to_string(p) + " (round " + std::to_string(round) + ")";
          channel->getPosition(&channelMs, FMOD_TIMEUNIT_MS);
          if (channelMs >= static_cast<unsigned>(start + 300) && channelMs < static_cast<unsigned>(end)) break;
        }
        ASSERT_GE(channelMs, static_cast<unsigned>(start + 300)) << what << ": the deck did not play the loop";
        ASSERT_EQ(player->Play(false, false), 1);
      }
      EXPECT_EQ(strays, "") << what << ": positions outside " << start << ".." << end << " ms in " << polls
                            << " polls";
    }
}

}  // namespace
