// A deck loaded, played and unloaded many times leaves nothing behind:
// no channel still playing, no unit still alive, no use count raised (and,
// in the sanitizer build, no leak).
#include "deck/config.hpp"
#include "deck_fixture.hpp"
#include "output/monitor.hpp"
#include "soundlib_diagnostics.h"

namespace {

struct Counts {
  int channels = 0, units = 0;
};

Counts countsOf(FMOD::System *system) {
  Counts c;
  EXPECT_EQ(soundlib_diagnostics::getObjectCounts(system, &c.channels, &c.units), FMOD_OK);
  return c;
}

TEST_F(DeckOnVirtualDevices, LoadPlayUnloadAThousandTimesLeavesNothingBehind) {
  FMOD::System *mainSystem = g_Systems[mainCard_], *phonesSystem = g_Systems[phonesCard_];
  const Counts mainBefore = countsOf(mainSystem), phonesBefore = countsOf(phonesSystem);
  std::string a = song("a.wav", 1.0), b = song("b.wav", 0.5);
  CPlayer *player = deck(0);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(load(0, i % 2 ? a : b), 1) << "iteration " << i;
    ASSERT_EQ(player->Play(true, false), 1);
    if (i % 100 == 0) playFor(0.2);  // now and then let the mixers run it for a while
    ASSERT_EQ(player->Unload(), 1);
  }
  EXPECT_EQ(g_SystemsUseCount[mainCard_], 0);
  Counts mainAfter = countsOf(mainSystem), phonesAfter = countsOf(phonesSystem);
  EXPECT_EQ(mainAfter.channels, mainBefore.channels);
  EXPECT_EQ(mainAfter.units, mainBefore.units);
  EXPECT_EQ(phonesAfter.channels, phonesBefore.channels);
  EXPECT_EQ(phonesAfter.units, phonesBefore.units);
  EXPECT_EQ(player->GetConfig()->m_pSound, nullptr);
}

}  // namespace
