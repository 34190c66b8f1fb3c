// The engine on PCMs of a test asoundrc: the logical cards and routing codes
// of `file` and `multi` PCMs are those of virtual devices of the same shapes,
// and a deck's audio arrives in the PCM's own file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <utility>
#include <vector>

#include "asoundrc_home.hpp"
#include "capture.hpp"
#include "deck/player.hpp"
#include "engine/engine_state.hpp"
#include "engine/vt_core.hpp"
#include "test_audio.hpp"

namespace {

// The logical cards of device `name`: what follows "[name]" in each card's
// name, with the card's routing code.
std::vector<std::pair<std::string, int32_t>> cardsOf(const std::string &name) {
  std::vector<std::pair<std::string, int32_t>> cards;
  const std::string tag = "[" + name + "]";
  for (int k = 0; k < g_soundcardcount; ++k) {
    const std::string card = g_soundcards[k];
    const size_t at = card.find(tag);
    if (at != std::string::npos) cards.emplace_back(card.substr(at + tag.size()), g_outputstate[k]);
  }
  return cards;
}

int firstCard(const std::string &name) {
  for (int k = 0; k < g_soundcardcount; ++k)
    if (std::string(g_soundcards[k]).find("[" + name + "]") != std::string::npos) return k;
  return -1;
}

class EngineOnAlsaPcms : public ::testing::Test {
 protected:
  void TearDown() override {
    t_core.CleanUp();
    unsetenv("DECKENGINE_VIRTUAL_DEVICES");
  }
};

TEST_F(EngineOnAlsaPcms, LogicalCardsMatchVirtualDevicesOfTheSameShape) {
  AsoundrcHome home(filePcm("pcmstereo", "@DIR@/stereo.wav") + multiPcm("pcmquad", 4) + multiPcm("pcmsix", 6) +
                    multiPcm("pcmeight", 8));
  setenv("DECKENGINE_VIRTUAL_DEVICES", "vstereo:stereo;vquad:raw4;vsix:5.1;veight:7.1", 1);
  ASSERT_EQ(t_core.InitPlayer(2, 1, 44100), 1);
  const std::pair<const char *, const char *> shapes[] = {
      {"pcmstereo", "vstereo"}, {"pcmquad", "vquad"}, {"pcmsix", "vsix"}, {"pcmeight", "veight"}};
  for (const auto &[pcm, virtualDevice] : shapes) {
    SCOPED_TRACE(pcm);
    const auto cards = cardsOf(pcm);
    ASSERT_FALSE(cards.empty()) << "the PCM gave no card";
    EXPECT_EQ(cards, cardsOf(virtualDevice));
  }
  // The cards of one multi-channel PCM share its system.
  const int quad = firstCard("pcmquad");
  ASSERT_GE(quad, 0);
  EXPECT_EQ(g_Systems[quad], g_Systems[quad + 1]);
}

// A deck loaded onto the card of a `file` PCM: what it plays is in the file.
TEST_F(EngineOnAlsaPcms, DecksAudioArrivesInThePcmsFile) {
  AsoundrcHome home(filePcm("deckpcm", "@DIR@/deck.wav") + filePcm("phonespcm", "@DIR@/phones.wav"));
  testaudio::TempDir songs;
  const std::string song = songs.file("song.wav");
  testaudio::writeWav16(song, testaudio::tones(44100 * 6, 2), 2);
  ASSERT_EQ(t_core.InitPlayer(2, 1, 44100), 1);
  const int main = firstCard("deckpcm"), phones = firstCard("phonespcm");
  ASSERT_GE(main, 0);
  ASSERT_GE(phones, 0);
  CPlayer *player = t_core.getPlayerObject(0);
  ASSERT_NE(player, nullptr);
  player->SetVolume(10000);
  player->SetVolumeMonitor(10000);
  ASSERT_EQ(t_core.Load(0, song.c_str(), main, phones, false), 1);
  ASSERT_EQ(player->Play(true, false), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const int position = player->GetPosition();
  t_core.CleanUp();
  EXPECT_GT(position, 1000) << "the deck plays at the clock's pace";
  EXPECT_LT(position, 2500) << "and no faster";

  const Capture c = readCapture(home.file("deck.wav"));
  ASSERT_EQ(c.channels, 2);
  ASSERT_GT(c.frames(), c.framesOf(1.0));
  // The song's left channel is a 441 Hz sine at half of full scale: count
  // its zero crossings over the last half second of the file.
  const std::vector<float> left = c.channel(0, c.frames() - c.framesOf(0.6), c.frames() - c.framesOf(0.1));
  double energy = 0;
  int crossings = 0;
  for (size_t i = 1; i < left.size(); ++i) {
    energy += static_cast<double>(left[i]) * left[i];
    if ((left[i - 1] < 0) != (left[i] < 0)) ++crossings;
  }
  EXPECT_GT(std::sqrt(energy / static_cast<double>(left.size())), 0.1) << "the deck is heard";
  EXPECT_NEAR(crossings / 0.5 / 2, 441, 25) << "at the song's pitch";
}

}  // namespace
