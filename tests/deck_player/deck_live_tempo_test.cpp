// Live tempo through the real engine: GetBPM reads the tempo a listener hears
// from the deck (the song's own x tempo x speed) within half a beat per
// minute after 15 s of steady play, on rendered dance music (kick, clap,
// hats, bass, chords), for songs at 44.1 and 48 kHz on cards mixing at 44.1
// and 48 kHz, and follows a tempo or speed change within a second.
#include <string>

#include "beat_patterns.hpp"
#include "deck_fixture.hpp"

namespace {

class DeckLiveTempo : public DeckOnVirtualDevices, public ::testing::WithParamInterface<int> {
 protected:
  int deviceRate() const override { return GetParam(); }
  int speed() const override { return 20; }
};

TEST_P(DeckLiveTempo, ReadsTheTempoTheListenerHears) {
  const double songBpm = 127.0;
  struct Case {
    int songRate;
    int tempoControl;  // SetTimeStretcher: ratio 2 - v / 5000
    double tempo;
    int speedControl;  // SetFrequencyPitch: speed v / 5000
    double speed;
  } cases[] = {
      {44100, 5000, 1.0, 5000, 1.0},  {48000, 5000, 1.0, 5000, 1.0},  {44100, 4600, 1.08, 5000, 1.0},
      {48000, 4600, 1.08, 4800, 0.96}, {44100, 4000, 1.2, 5200, 1.04}, {48000, 4000, 1.2, 5000, 1.0},
  };
  std::string songs[2];
  for (int i = 0; i < 2; ++i) {
    const int rate = i == 0 ? 44100 : 48000;
    songs[i] = dir_.file("four-on-the-floor-" + std::to_string(rate) + ".wav");
    testaudio::writeWav16(songs[i], beatpatterns::render(beatpatterns::Style::FourOnTheFloor, songBpm, 45.0, rate, 11).stereo,
                          2, rate);
  }
  for (const Case &c : cases) {
    const std::string what = "song at " + std::to_string(c.songRate) + " Hz on a " + std::to_string(GetParam()) +
                             " Hz card, tempo " + std::to_string(c.tempo) + ", speed " + std::to_string(c.speed);
    ASSERT_EQ(load(0, songs[c.songRate == 44100 ? 0 : 1]), 1) << what;
    CPlayer *player = deck(0);
    ASSERT_EQ(player->SetTimeStretcher(c.tempoControl), 1);
    ASSERT_EQ(player->SetFrequencyPitch(c.speedControl), 1);
    ASSERT_EQ(player->Play(true, false), 1);
    // 15 s of steady play, counted in what the listener heard (song time
    // runs at tempo x speed); a busy machine slows the device clock down.
    const double heard = c.tempo * c.speed;
    ASSERT_TRUE(waitForPosition(player, static_cast<int>(15000 * heard), 120)) << what;
    EXPECT_NEAR(player->GetBPM(), songBpm * heard, 0.5) << what;

    // A tempo change shows within a second of play.
    int changedAt = player->GetPosition();
    ASSERT_EQ(player->SetTimeStretcher(4500), 1);  // tempo 1.1
    ASSERT_TRUE(waitForPosition(player, changedAt + static_cast<int>(1000 * 1.1 * c.speed), 60)) << what;
    EXPECT_NEAR(player->GetBPM(), songBpm * 1.1 * c.speed, 0.5) << what << ", then tempo 1.1";
    // So does a speed change.
    changedAt = player->GetPosition();
    ASSERT_EQ(player->SetFrequencyPitch(5400), 1);  // speed 1.08
    ASSERT_TRUE(waitForPosition(player, changedAt + static_cast<int>(1000 * 1.1 * 1.08), 60)) << what;
    EXPECT_NEAR(player->GetBPM(), songBpm * 1.1 * 1.08, 0.5) << what << ", then tempo 1.1 and speed 1.08";

    ASSERT_EQ(player->SetFrequencyPitch(5000), 1);
    ASSERT_EQ(player->SetTimeStretcher(5000), 1);
    ASSERT_EQ(player->Play(false, false), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(MixerRates, DeckLiveTempo, ::testing::Values(44100, 48000));

// Songs whose beat the live detector alone hears an octave off: half-time
// drums at 174 (read as 87) and a one-drop with its skank on every "and" at
// 88 (read as 176). Once the song was analysed, the deck reads the live
// tempo at the analysis's octave, at tempo 1 and after a tempo change.
class DeckLiveTempoAtAnalysedOctave : public DeckOnVirtualDevices {
 protected:
  int speed() const override { return 20; }
};

TEST_F(DeckLiveTempoAtAnalysedOctave, ReadsTheOctaveTheAnalysisFound) {
  struct Case {
    beatpatterns::Style style;
    double bpm;
    int rate;
  } cases[] = {{beatpatterns::Style::HalfTime, 174.1, 44100}, {beatpatterns::Style::Reggae, 88.2, 48000}};
  for (const Case &c : cases) {
    const std::string what = std::string(beatpatterns::styleName(c.style)) + " at " + std::to_string(c.bpm);
    const std::string song = dir_.file(std::string(beatpatterns::styleName(c.style)) + ".wav");
    testaudio::writeWav16(song, beatpatterns::render(c.style, c.bpm, 45.0, c.rate, static_cast<unsigned>(c.bpm * 10)).stereo,
                          2, c.rate);
    float analysed = 0;
    ASSERT_EQ(t_core.CalcBPM(song.c_str(), &analysed, nullptr, nullptr, false, nullptr, 2, nullptr), 1) << what;
    ASSERT_NEAR(analysed, c.bpm, 0.01 * c.bpm) << what;
    ASSERT_EQ(load(0, song), 1) << what;
    CPlayer *player = deck(0);
    ASSERT_EQ(player->Play(true, false), 1);
    ASSERT_TRUE(waitForPosition(player, 15000, 120)) << what;
    EXPECT_NEAR(player->GetBPM(), c.bpm, 0.01 * c.bpm) << what;
    const int changedAt = player->GetPosition();
    ASSERT_EQ(player->SetTimeStretcher(4600), 1);  // tempo 1.08
    ASSERT_TRUE(waitForPosition(player, changedAt + static_cast<int>(1000 * 1.08), 60)) << what;
    EXPECT_NEAR(player->GetBPM(), c.bpm * 1.08, 0.01 * c.bpm) << what << ", then tempo 1.08";
    ASSERT_EQ(player->SetTimeStretcher(5000), 1);
    ASSERT_EQ(player->Play(false, false), 1);
  }
}

}  // namespace
