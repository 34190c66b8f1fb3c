// The master meter over the systems of decks 1 to 3, and a master volume
// that meets a card whose master group cannot be fetched.
#include <algorithm>

#include "master_fixture.hpp"
#include "sound_library_faults.hpp"

using namespace mastertest;

namespace {

class MasterLevelsTest : public MasterBusOnVirtualDevices {
 protected:
  void TearDown() override {
    soundfaults::refuseMasterGroupOf(nullptr);
    MasterBusOnVirtualDevices::TearDown();
  }

  // The median of many meter readings while the decks play: each reading
  // looks at the latest few milliseconds of the mix.
  std::pair<double, double> meter() {
    std::vector<uint32_t> left, right;
    for (int i = 0; i < 41; ++i) {
      uint32_t levels[2] = {0, 0};
      EXPECT_EQ(t_core.GetMasterLevels(levels), 1);
      left.push_back(levels[0]);
      right.push_back(levels[1]);
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    std::nth_element(left.begin(), left.begin() + 20, left.end());
    std::nth_element(right.begin(), right.begin() + 20, right.end());
    return {static_cast<double>(left[20]), static_cast<double>(right[20])};
  }
};

}  // namespace

TEST_F(MasterLevelsTest, MeterSumsEachSystemOfDecksOneToThreeOnce) {
  startEngine();
  // Four whole cycles in the meter's 128-sample window: every reading of a
  // steady tone is the same whatever its phase.
  const std::string song = sineSong(dir_, "tone.wav", kRate * 4.0 / 128.0, 0.2, 20.0);
  ASSERT_EQ(load(1, song, mainCard_), 1);
  ASSERT_EQ(load(2, song, mainCard_), 1);
  ASSERT_EQ(load(3, song, otherCard_), 1);

  uint32_t levels[2] = {7, 7};
  ASSERT_EQ(t_core.GetMasterLevels(levels), 1);
  EXPECT_EQ(levels[0], 0u) << "silence";
  EXPECT_EQ(levels[1], 0u);

  // Deck 1 alone plays; deck 2 shares its card and must not count it twice.
  playUntil(1, 300);
  const auto one = meter();
  ASSERT_GT(one.first, 0.0);
  EXPECT_NEAR(one.second / one.first, 1.0, 0.02) << "the same tone on both sides";

  // Deck 3 plays the same tone on another system: twice the sum, and the
  // meter's curve makes that 2^0.55 of the level.
  playUntil(3, 300);
  const auto two = meter();
  EXPECT_NEAR(two.first / one.first, std::pow(2.0, 0.55), 0.05);
  EXPECT_NEAR(two.second / one.second, std::pow(2.0, 0.55), 0.05);
}

TEST_F(MasterLevelsTest, MasterVolumeSkipsACardWhoseGroupCannotBeFetched) {
  startEngine();
  ASSERT_LT(mainCard_, otherCard_);
  soundfaults::refuseMasterGroupOf(g_Systems[mainCard_]);
  EXPECT_EQ(t_core.SetMasterVolume(2500), 1);
  soundfaults::refuseMasterGroupOf(nullptr);
  for (int card : {mainCard_, otherCard_}) {
    FMOD::ChannelGroup *group = nullptr;
    ASSERT_EQ(g_Systems[card]->getMasterChannelGroup(&group), FMOD_OK);
    float volume = -1.0f;
    ASSERT_EQ(group->getVolume(&volume), FMOD_OK);
    EXPECT_EQ(volume, card == mainCard_ ? 1.0f : 0.25f) << "card " << card;
  }
}
