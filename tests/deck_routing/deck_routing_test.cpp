// The engine core's routing of deck calls: frame searches own the loop,
// Play leaves a frame search at its frame, the normaliser calls reach every
// deck and the master switch, and each call leaves its banner in the debug
// log.
#include <filesystem>
#include <string>

#include "deck/config.hpp"
#include "deck_fixture.hpp"
#include "engine/debug_log.hpp"
#include "engine_test_support.hpp"

namespace {

class DeckRouting : public DeckOnVirtualDevices {
 protected:
  void SetUp() override {
    DeckOnVirtualDevices::SetUp();
    ASSERT_EQ(load(0, song("song.wav", 20)), 1);
    config_ = deck(0)->GetConfig();
  }
  CConfig *config_ = nullptr;
};

TEST_F(DeckRouting, LoopCallsAreRefusedWhileAFrameSearchOwnsTheLoop) {
  ASSERT_EQ(t_core.SetLoopPoints(0, 2000, 4000), 1);
  ASSERT_EQ(t_core.FrameSearchForward(0, 500), 1);
  const int frameStart = config_->m_nLoopStart;
  const int frameEnd = config_->m_nLoopEnd;
  ASSERT_TRUE(config_->m_bLoop);

  EXPECT_EQ(t_core.SetLoopPoints(0, 100, 900), -7);
  EXPECT_EQ(t_core.SetLoop(0, false, true), -7);
  EXPECT_EQ(config_->m_nLoopStart, frameStart);
  EXPECT_EQ(config_->m_nLoopEnd, frameEnd);
  EXPECT_TRUE(config_->m_bLoop);

  ASSERT_EQ(t_core.Play(0, true), 1);
  EXPECT_EQ(t_core.SetLoopPoints(0, 100, 900), 1);
  EXPECT_EQ(config_->m_nLoopStart, 100);
  EXPECT_EQ(config_->m_nLoopEnd, 900);
}

TEST_F(DeckRouting, PlayLeavesAFrameSearchAtItsFrame) {
  ASSERT_EQ(t_core.SetPosition(0, 5000), 1);
  ASSERT_EQ(t_core.FrameSearchForward(0, 500), 1);
  ASSERT_EQ(t_core.GetPosition(0), 5500);
  ASSERT_EQ(t_core.Play(0, true), 1);
  // Not kept where the frame loop had got to: the deck was moved to the frame.
  EXPECT_EQ(config_->m_nLastChannelPosition, 5500u);
  EXPECT_FALSE(config_->m_bFrameSearching);
}

TEST_F(DeckRouting, NormaliserCallsReachEveryDeckAndTheMasterStage) {
  ASSERT_EQ(load(1, song("other.wav", 5)), 1);
  ASSERT_NE(t_core.getPlayerObject(2), nullptr);  // a deck without a song: nothing to switch
  CConfig *other = t_core.getPlayerObject(1)->GetConfig();

  EXPECT_EQ(t_core.EnableNormalizer(true), 1);
  EXPECT_TRUE(config_->m_bNormalizer);
  EXPECT_TRUE(other->m_bNormalizer);
  EXPECT_TRUE(CVTCore::m_bEnableNormalizer.load());

  EXPECT_EQ(t_core.SetNormalizer(3000.0f, 0.2f, 10.0f), 1);
  EXPECT_EQ(other->m_fNormalizeFadeTime, 3000.0f);
  EXPECT_EQ(other->m_fNormalizeMaxAmp, 10.0f);

  EXPECT_EQ(t_core.SetNormalizerGain(1.5f), 1);
  EXPECT_EQ(CVTCore::m_fNormalizerGain.load(), 1.5f);

  EXPECT_EQ(t_core.EnableNormalizer(false), 1);
  EXPECT_FALSE(CVTCore::m_bEnableNormalizer.load());
  t_core.CleanUp();
  EXPECT_EQ(t_core.EnableNormalizer(true), -1);
  EXPECT_FALSE(CVTCore::m_bEnableNormalizer.load()) << "nothing is stored before initialisation";
  EXPECT_EQ(t_core.SetNormalizerGain(0.5f), -1);
  EXPECT_EQ(CVTCore::m_fNormalizerGain.load(), 1.5f);
}

TEST_F(DeckRouting, EachCallLeavesItsBannerInTheDebugLog) {
  const std::filesystem::path previous = std::filesystem::current_path();
  testaudio::TempDir logDir;
  std::filesystem::current_path(logDir.path());
  debugLogClose();
  CVTCore::g_bDebug.store(true);

  t_core.SetVolume(0, 5000);
  t_core.GetPosition(0);
  t_core.SetLoop(0, true, false);
  t_core.CleanUp();
  t_core.SetVolume(0, 7000);
  t_core.GetPosition(0);

  CVTCore::g_bDebug.store(false);
  debugLogClose();
  const std::string log = readTextFile(logDir.path() / "VTPNdebug.log");
  std::filesystem::current_path(previous);

  EXPECT_NE(log.find("\n==========\nSetVolume(0, 5000)\n==========\nPlayer: 0 Volume:5000\n"), std::string::npos);
  EXPECT_NE(log.find("\n==========\nGetPosition(0)\n==========\n"), std::string::npos);
  EXPECT_NE(log.find("\n==========\nSetLoop(0, 1, 0)\n==========\n"), std::string::npos);
  // Not initialised: SetVolume goes on to its banner and finds no deck;
  // GetPosition stops at once.
  const size_t notInitialised = log.find("Init the library first!", log.find("cleanUp done!"));
  ASSERT_NE(notInitialised, std::string::npos);
  EXPECT_NE(log.find("\n==========\nSetVolume(0, 7000)\n==========\n", notInitialised), std::string::npos);
  EXPECT_EQ(log.find("GetPosition(0)", notInitialised), std::string::npos);
}

}  // namespace
