// The master bus judged from what the virtual cards played: gain, the
// normaliser make-up, the master normaliser, equaliser bands, volume and
// the master meter.
#include <algorithm>
#include <cstdio>

#include "master_fixture.hpp"
#include "master/master_effects.hpp"
#include "master/master_normalize.hpp"
#include "soundlib_diagnostics.h"

using namespace mastertest;

namespace {

// The count starts at -1, so a query that fails to fill it cannot pass for a network with no units
// in it.
int headUnits(FMOD::System *system) {
  int count = -1;
  EXPECT_EQ(soundlib_diagnostics::getMasterBusUnitCounts(system, nullptr, &count), FMOD_OK);
  return count;
}

// Reads the gain the unit itself holds. The tests compare it with g_masterEQValues, which keeps
// the requested gain even while the unit rests flat at 1.0.
float bandGain(FMOD::DSP *unit) {
  float gain = -1.0f;
  EXPECT_EQ(unit->getParameter(FMOD_DSP_PARAMEQ_GAIN, &gain, nullptr, 0), FMOD_OK);
  return gain;
}

class MasterBusTest : public MasterBusOnVirtualDevices {
 protected:
  // The engine is closed first and the globals reset afterwards. They outlive the fixture object,
  // so a gain of 2.0 left here would colour the reference session of a later test.
  void TearDown() override {
    MasterBusOnVirtualDevices::TearDown();
    g_fMasterGain.store(1.0f);
    CVTCore::m_bEnableNormalizer.store(false);
    CVTCore::m_fNormalizerGain.store(1.0f);
  }
};

}  // namespace

TEST_F(MasterBusTest, MasterGainScalesEveryBlockOfTheCard) {
  const std::string song = sineSong(dir_, "tone.wav", 441.0, 0.2);
  const double reference = playedRms(mainSession(song, [] {}));
  ASSERT_GT(reference, 0.05);

  struct Case {
    int gain;
    double expectedDb;
    bool unitBypassed;
  };
  const Case cases[] = {
      {5000, 0.0, false}, {10000, 6.0206, false}, {10001, 6.0206, false}, {99999, 6.0206, false},
      {2500, -6.0206, false},
  };
  for (const Case &c : cases) {
    bool wasBypassed = false;
    const Capture played = mainSession(song, [&] {
      EXPECT_EQ(t_core.SetMasterGain(c.gain), 1);
      wasBypassed = bypassed(g_masterGainList[mainCard_][0]);
    });
    EXPECT_EQ(wasBypassed, c.unitBypassed) << "gain " << c.gain;
    EXPECT_NEAR(decibels(playedRms(played) / reference), c.expectedDb, 0.1) << "gain " << c.gain;
  }

  // The unit glides from unity to silence over its first 512 frames of
  // sound; from there on the card is silent.
  const Capture silenced = mainSession(song, [] { EXPECT_EQ(t_core.SetMasterGain(-1), 1); });
  size_t first = 0;
  while (first < silenced.frames() && silenced.samples[first * 2] == 0.0f) ++first;
  Capture after = silenced;
  after.samples.erase(after.samples.begin(),
                      after.samples.begin() + static_cast<ptrdiff_t>(std::min(first + 512, silenced.frames()) * 2));
  EXPECT_EQ(peak(after), 0.0f) << "a negative gain silences the card";
}

TEST_F(MasterBusTest, NormaliserMakeUpRidesOnAnUnbypassedGainUnitOnly) {
  const std::string song = sineSong(dir_, "tone.wav", 441.0, 0.2);
  // Played while the normaliser is still off. Taken after the two stores below, it would carry the
  // make-up gain itself and the ratio would show nothing.
  const double reference = playedRms(mainSession(song, [] {}));
  CVTCore::m_bEnableNormalizer.store(true);
  CVTCore::m_fNormalizerGain.store(1.5f);
  // The load's refresh un-bypasses the gain unit of the card in use: at
  // gain 1.0 it still carries the make-up gain.
  const Capture viaRefresh = mainSession(song, [] {});
  EXPECT_NEAR(decibels(playedRms(viaRefresh) / reference), decibels(1.5), 0.1);
  // The set-up runs after the load's refresh, so SetMasterGain(5000) has the last word: it
  // bypasses the unit again, and the make-up of 1.5 (about 3.5 dB) is lost with it.
  const Capture bypassedUnit = mainSession(song, [] { EXPECT_EQ(t_core.SetMasterGain(5000), 1); });
  EXPECT_NEAR(decibels(playedRms(bypassedUnit) / reference), 0.0, 0.1);
}

TEST_F(MasterBusTest, MasterNormaliserRaisesAQuietMixOnlyWhileOnAndInUse) {
  const std::string song = sineSong(dir_, "quiet.wav", 441.0, 0.02);
  const double reference = playedRms(mainSession(song, [] {}));
  ASSERT_GT(reference, 0.005);

  // Switched on before anything plays: every group rests until a load puts
  // its card in use.
  startEngine();
  ASSERT_EQ(t_core.SetMasterNormalize(true, 1000.0f, 0.1f, 20.0f), 1);
  EXPECT_TRUE(g_bMasterNormalize);
  EXPECT_TRUE(bypassed(g_masterNormalizeList[mainCard_][0]));
  // The load alone changes the state: the normaliser was requested earlier, and its unit on this
  // card leaves bypass without a second call.
  ASSERT_EQ(load(0, song, mainCard_), 1);
  EXPECT_FALSE(bypassed(g_masterNormalizeList[mainCard_][0]));
  EXPECT_TRUE(bypassed(g_masterNormalizeList[otherCard_][0])) << "no deck plays on the other card";
  playUntil(0, 1500);
  stopEngine();
  // A 0.02 tone under a 0.1 threshold is raised tenfold (+20 dB).
  EXPECT_NEAR(decibels(playedRms(readCapture(mainCapture_)) / reference), 20.0, 1.0);

  // Here the call comes after the load and before play, so no raised stretch at the start can slip
  // into the measurement.
  const Capture off = mainSession(song, [] { EXPECT_EQ(t_core.SetMasterNormalize(false, 1000.0f, 0.1f, 20.0f), 1); });
  EXPECT_NEAR(decibels(playedRms(off) / reference), 0.0, 0.1);
}

TEST_F(MasterBusTest, EqualiserBandShapesOnlyItsOwnFrequencies) {
  struct Case {
    double toneHz;
    int value;
    bool enable;
    double expectedDb;
    // In decibels. Cases where the band should leave the sound untouched get 0.05; those with a
    // working filter get 0.5.
    double tolerance;
  };
  const Case cases[] = {
      {1000.0, 10000, true, 6.0206, 0.5},  // a band at 2.0 raises its centre by 6 dB
      {100.0, 10000, true, 0.0, 0.5},      // and leaves a tone three octaves down
      {1000.0, 2500, true, -6.0206, 0.5},  // cuts as well
      {1000.0, 10000, false, 0.0, 0.05},   // switched off
      {1000.0, 5000, true, 0.0, 0.05},     // the middle value is flat whatever `enable` says
  };
  for (const Case &c : cases) {
    const std::string song = sineSong(dir_, "tone" + std::to_string(static_cast<int>(c.toneHz)) + ".wav", c.toneHz, 0.2);
    // Each case has a reference at its own frequency, so that a result shows what the band does to
    // that tone and nothing else.
    const double reference = playedRms(mainSession(song, [] {}));
    const Capture played = mainSession(song, [&] {
      // A failing ASSERT inside this lambda leaves the lambda alone. The session still plays on,
      // and the level check below then reports as well.
      ASSERT_EQ(t_core.AddMasterEq(1000.0f, 1.0f), 1);
      ASSERT_EQ(t_core.SetMasterEq(0, c.value, c.enable), 1);
    });
    EXPECT_NEAR(decibels(playedRms(played) / reference), c.expectedDb, c.tolerance)
        << c.toneHz << " Hz, value " << c.value << ", enable " << c.enable;
  }
}

// A saved EQ restored at start-up, before any deck is loaded, is heard once
// a deck plays: the same level as the band set while the deck plays.
TEST_F(MasterBusTest, EqualiserSetBeforeAnyLoadIsHeard) {
  const std::string song = sineSong(dir_, "tone1000.wav", 1000.0, 0.2);
  const double reference = playedRms(mainSession(song, [] {}));
  startEngine();
  ASSERT_EQ(t_core.AddMasterEq(1000.0f, 1.0f), 1);
  ASSERT_EQ(t_core.SetMasterEq(0, 10000, true), 1);
  ASSERT_EQ(load(0, song, mainCard_), 1);
  playUntil(0, 1500);
  stopEngine();
  const Capture early = readCapture(mainCapture_);
  EXPECT_NEAR(decibels(playedRms(early) / reference), 6.0206, 0.5);
}

TEST_F(MasterBusTest, EqualiserBandsOutOfUseLeaveTheNetwork) {
  startEngine();
  FMOD::System *main = g_Systems[mainCard_];
  FMOD::System *other = g_Systems[otherCard_];
  for (int band = 0; band < 33; ++band) ASSERT_EQ(t_core.AddMasterEq(1000.0f + 100.0f * band, 1.0f), 1);
  EXPECT_EQ(headUnits(main), 0) << "new bands are out of the network";

  // Band numbers: only 0..31 can be controlled, even with 33 bands.
  EXPECT_EQ(t_core.SetMasterEq(32, 8000, true), -12);
  EXPECT_EQ(t_core.SetMasterEq(-1, 8000, true), -12);
  EXPECT_EQ(t_core.SetMasterEq(31, 8000, true), 1);
  EXPECT_EQ(t_core.SetMasterEq(3, 0, true), 1);
  EXPECT_EQ(g_masterEQValues[3], 0.05f) << "the unit's smallest gain stands in for 0";
  EXPECT_EQ(g_masterEQValues[31], 1.6f);
  EXPECT_EQ(headUnits(main), 0) << "no deck: the bands rest";
  EXPECT_EQ(bandGain(g_masterEQList[mainCard_][3]), 1.0f) << "and they rest flat";

  const std::string song = sineSong(dir_, "tone.wav", 441.0, 0.2);
  ASSERT_EQ(load(0, song, mainCard_), 1);
  EXPECT_EQ(headUnits(main), 2) << "the two bands set before any deck apply when one loads";
  EXPECT_EQ(bandGain(g_masterEQList[mainCard_][3]), 0.05f);
  ASSERT_EQ(t_core.SetMasterEq(31, 5000, true), 1);
  ASSERT_EQ(t_core.SetMasterEq(3, 5000, true), 1);
  EXPECT_EQ(bandGain(g_masterEQList[mainCard_][3]), 1.0f) << "switched flat, a band glides flat in the network";
  EXPECT_EQ(RefreshMasterEffects(), 1);
  EXPECT_EQ(headUnits(main), 0) << "and the next refresh takes it out";
  ASSERT_EQ(t_core.SetMasterEq(0, 8000, true), 1);
  EXPECT_EQ(headUnits(main), 1);
  EXPECT_EQ(headUnits(other), 0) << "a card without decks keeps its band out";
  EXPECT_EQ(bandGain(g_masterEQList[otherCard_][0]), 1.0f);
  EXPECT_EQ(bandGain(g_masterEQList[mainCard_][0]), 1.6f);
  // Switched flat, a band glides there in the network (where the mixer
  // skips it once flat), and the next refresh takes it out.
  ASSERT_EQ(t_core.SetMasterEq(0, 5000, true), 1);
  EXPECT_EQ(bandGain(g_masterEQList[mainCard_][0]), 1.0f);
  EXPECT_FALSE(bypassed(g_masterEQList[mainCard_][0]));
  EXPECT_EQ(RefreshMasterEffects(), 1);
  EXPECT_EQ(headUnits(main), 0) << "a flat band costs nothing";

  // The card falls idle and a load elsewhere refreshes: its band leaves
  // the network flat. The request is kept: every card plays it once a deck
  // is loaded there, the other card at once, the idle one when it is used again.
  ASSERT_EQ(t_core.SetMasterEq(0, 8000, true), 1);
  ASSERT_EQ(t_core.Unload(0), 1);
  ASSERT_EQ(load(1, song, otherCard_), 1);
  EXPECT_EQ(headUnits(main), 0);
  EXPECT_EQ(bandGain(g_masterEQList[mainCard_][0]), 1.0f);
  EXPECT_EQ(g_masterEQValues[0], 1.6f) << "the request is remembered";
  EXPECT_EQ(headUnits(other), 1) << "a band set while its card was idle applies when the card comes into use";
  EXPECT_EQ(bandGain(g_masterEQList[otherCard_][0]), 1.6f);
  ASSERT_EQ(load(0, song, mainCard_), 1);
  EXPECT_EQ(headUnits(main), 1) << "and again when the idle card is used again";
  EXPECT_FALSE(bypassed(g_masterEQList[mainCard_][0]));
  EXPECT_EQ(bandGain(g_masterEQList[mainCard_][0]), 1.6f);

  // A band switched off stays off through later loads.
  ASSERT_EQ(t_core.SetMasterEq(0, 8000, false), 1);
  EXPECT_EQ(bandGain(g_masterEQList[mainCard_][0]), 1.0f);
  ASSERT_EQ(load(2, song, mainCard_), 1);
  EXPECT_EQ(headUnits(main), 0);
}

// Gain stage x changes: every change of a gain glides, so that on a
// sustained -6 dBFS bass tone no sample steps further from the last than
// the tone itself does at the highest gain it plays at.
TEST_F(MasterBusTest, GainChangesGlideUnderASustainedTone) {
  const std::string song = sineSong(dir_, "bass.wav", 110.0, 0.5, 8.0);
  struct Stage {
    const char *name;
    double highestGain;
    void (*change)(int step);  // step 0, 1, 2, ...
  };
  const Stage stages[] = {
      {"master gain", 2.0, [](int step) { EXPECT_EQ(t_core.SetMasterGain((const int[]){7000, 2500, 10000, 5000}[step % 4]), 1); }},
      {"deck gain", 2.0, [](int step) { EXPECT_EQ(t_core.SetGain(0, (const int[]){7000, 2500, 10000, 5000}[step % 4]), 1); }},
      {"master EQ band on and off", 2.0, [](int step) { EXPECT_EQ(t_core.SetMasterEq(0, 10000, step % 2 == 0), 1); }},
      {"master EQ band gain", 2.0, [](int step) { EXPECT_EQ(t_core.SetMasterEq(0, (const int[]){10000, 1500, 7000}[step % 3], true), 1); }},
  };
  for (const Stage &stage : stages) {
    startEngine();
    ASSERT_EQ(t_core.AddMasterEq(110.0f, 1.0f), 1);
    ASSERT_EQ(load(0, song, mainCard_), 1);
    playUntil(0, 300);
    for (int step = 0; step < 8; ++step) {
      stage.change(step);
      playUntil(0, 300 + 150 * (step + 1));
    }
    stopEngine();
    const Capture c = readCapture(mainCapture_);
    double largest = 0;
    for (size_t f = 1; f < c.frames(); ++f)
      largest = std::max(largest, static_cast<double>(std::fabs(c.samples[f * 2] - c.samples[(f - 1) * 2])));
    // 2 x 0.5 x sin(pi x 110 / 44100) at unity.
    const double own = stage.highestGain * std::sin(M_PI * 110.0 / kRate);
    EXPECT_LE(largest, 1.1 * own) << stage.name << " (the tone's own largest step " << own << ")";
    std::printf("[ gain steps ] %s: largest step %.4f, the tone's own %.4f\n", stage.name, largest, own);
  }
}

TEST_F(MasterBusTest, MasterUnitsOfASharedDeviceFollowAnyOfItsCards) {
  startEngine();
  // The rest of the test relies on this: two logical card numbers, front and rear, lead to one and
  // the same system.
  ASSERT_EQ(g_Systems[quadFront_], g_Systems[quadRear_]);
  ASSERT_EQ(t_core.AddMasterEq(1000.0f, 1.0f), 1);
  ASSERT_EQ(t_core.SetMasterNormalize(true, 1000.0f, 0.1f, 20.0f), 1);
  // Only the rear pair plays: the device's master units still work for it.
  ASSERT_EQ(load(0, sineSong(dir_, "tone.wav", 441.0, 0.2), quadRear_), 1);
  ASSERT_EQ(t_core.SetMasterGain(10000), 1);
  ASSERT_EQ(t_core.SetMasterEq(0, 8000, true), 1);
  // The deck plays on the rear card, yet the units are looked up under the front card's number.
  // They must be working because the device is in use, whichever pair the deck chose.
  EXPECT_FALSE(bypassed(g_masterGainList[quadFront_][0]));
  EXPECT_FALSE(bypassed(g_masterNormalizeList[quadFront_][0]));
  EXPECT_EQ(headUnits(g_Systems[quadFront_]), 1);
  EXPECT_TRUE(bypassed(g_masterGainList[mainCard_][0])) << "an idle card's gain unit rests";
}

TEST_F(MasterBusTest, MasterVolumeReachesEveryCard) {
  startEngine();
  struct Case {
    int volume;
    float expected;
  };
  // The scale here is 10000 for unity, unlike the gain's 5000: 2500 gives 0.25, 20000 is held to
  // 1.0 and -3 to 0.0. The last case shows that the volume comes back after silence.
  for (const Case &c : {Case{2500, 0.25f}, Case{20000, 1.0f}, Case{-3, 0.0f}, Case{10000, 1.0f}}) {
    ASSERT_EQ(t_core.SetMasterVolume(c.volume), 1);
    // No deck is loaded in this test, so the volume must also reach cards that are idle, unlike
    // the gain unit, which rests on them.
    for (int card = 0; card < g_soundcardcount; ++card) {
      FMOD::ChannelGroup *group = nullptr;
      ASSERT_EQ(g_Systems[card]->getMasterChannelGroup(&group), FMOD_OK);
      float volume = -1.0f;
      ASSERT_EQ(group->getVolume(&volume), FMOD_OK);
      EXPECT_EQ(volume, c.expected) << "volume " << c.volume << " card " << card;
    }
  }
}

// startEngine is not called here, so there are no systems, and the tear-down skips CleanUp because
// running_ is still false.
TEST_F(MasterBusTest, BeforeInitialisationTheControlsRefuse) {
  EXPECT_EQ(t_core.SetMasterVolume(5000), -1);
  EXPECT_EQ(t_core.SetMasterGain(10000), -1);
  EXPECT_EQ(g_fMasterGain.load(), 1.0f) << "nothing changes";
  EXPECT_EQ(t_core.AddMasterEq(1000.0f, 1.0f), -1);
  EXPECT_EQ(t_core.SetMasterEq(0, 8000, true), -12);
  EXPECT_EQ(t_core.SetMasterNormalize(true, 1000.0f, 0.1f, 20.0f), -1);
  uint32_t levels[2] = {7, 7};
  // The meter is the exception: it answers 1 without an engine but writes nothing, so both sevens
  // must survive.
  EXPECT_EQ(t_core.GetMasterLevels(levels), 1);
  EXPECT_EQ(levels[0], 7u);
  EXPECT_EQ(levels[1], 7u);
}
