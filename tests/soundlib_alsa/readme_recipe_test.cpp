// The README's ALSA recipe, taken from the README as written: the engine
// plays a deck on each of its PCMs at once, and every WAV file the recipe
// names must hold audio that plays at its own header's rate (two PCMs
// writing one file leave a 48 kHz header over 44.1 kHz audio).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "asoundrc_home.hpp"
#include "capture.hpp"
#include "deck/player.hpp"
#include "engine/engine_state.hpp"
#include "engine/vt_core.hpp"
#include "test_audio.hpp"

namespace {

constexpr const char *kRecipeHome = "/tmp/alsahome";

// The .asoundrc of the README's recipe: the lines of its here-document,
// without the code block's indentation, with the recipe's folder as @DIR@.
std::string readmeAsoundrc() {
  std::ifstream in(DECKENGINE_README);
  EXPECT_TRUE(in) << "cannot read " << DECKENGINE_README;
  const std::string start = std::string("cat > ") + kRecipeHome + "/.asoundrc <<'RC'";
  std::string line, text;
  bool inside = false;
  while (std::getline(in, line)) {
    const std::string trimmed = line.substr(std::min(line.find_first_not_of(' '), line.size()));
    if (!inside) {
      inside = trimmed == start;
      continue;
    }
    if (trimmed == "RC") return text;
    text += trimmed + "\n";
  }
  ADD_FAILURE() << "the README has no asoundrc recipe (" << start << ")";
  return "";
}

// Names matching `pattern`'s first group, in order.
std::vector<std::string> allOf(const std::string &text, const std::string &pattern) {
  std::vector<std::string> found;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    found.push_back((*it)[1]);
  return found;
}

int cardOf(const std::string &pcm) {
  for (int k = 0; k < g_soundcardcount; ++k)
    if (std::string(g_soundcards[k]).find("[" + pcm + "]") != std::string::npos) return k;
  return -1;
}

// Zero crossings per second of the left channel over [from, to) seconds, at
// the file's own rate: the tone's frequency as a player of the file hears it.
double toneFrequency(const Capture &c, double from, double to) {
  const std::vector<float> left = c.channel(0, c.framesOf(from), c.framesOf(to));
  int crossings = 0;
  for (size_t i = 1; i < left.size(); ++i)
    if ((left[i - 1] < 0) != (left[i] < 0)) ++crossings;
  return crossings / (to - from) / 2;
}

TEST(ReadmeAlsaRecipe, EveryPcmWritesAFileThatPlaysAtItsHeadersRate) {
  std::string rc = readmeAsoundrc();
  ASSERT_FALSE(rc.empty());
  for (size_t at; (at = rc.find(kRecipeHome)) != std::string::npos;) rc.replace(at, strlen(kRecipeHome), "@DIR@");
  // The PCMs the demo lists (those not hidden) and the files the recipe names.
  std::vector<std::string> listed;
  const std::regex hidden("hint\\.show\\s+off");
  for (const std::string &definition : allOf(rc, "(pcm\\.[^\\n]*)")) {
    if (std::regex_search(definition, hidden)) continue;
    listed.push_back(allOf(definition, "^pcm\\.(\\w+)")[0]);
  }
  const std::vector<std::string> files = allOf(rc, "file\\s+\"@DIR@/([^\"]+)\"");
  ASSERT_GE(listed.size(), 2u) << rc;
  ASSERT_FALSE(files.empty()) << rc;

  AsoundrcHome home(rc);
  testaudio::TempDir songs;
  const std::string song = songs.file("song.wav");
  testaudio::writeWav16(song, testaudio::tones(44100 * 8, 2), 2);
  ASSERT_EQ(t_core.InitPlayer(2, 1, 44100), 1);
  std::vector<CPlayer *> decks;
  for (size_t d = 0; d < listed.size(); ++d) {
    SCOPED_TRACE(listed[d]);
    const int card = cardOf(listed[d]);
    ASSERT_GE(card, 0) << "the PCM is no card of the engine";
    CPlayer *player = t_core.getPlayerObject(static_cast<int>(d));
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(t_core.Load(static_cast<int>(d), song.c_str(), card, card, false), 1);
    player->SetVolume(10000);
    player->SetVolumeMonitor(0);
    decks.push_back(player);
  }
  for (CPlayer *player : decks) ASSERT_EQ(player->Play(true, false), 1);
  // Until every deck has played 3 s of its song; the bound only keeps a
  // stuck device from holding the test for ever.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (CPlayer *player : decks)
    while (player->GetPosition() < 3000 && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  t_core.CleanUp();

  for (const std::string &name : files) {
    SCOPED_TRACE(name);
    const Capture c = readCapture(home.file(name));
    ASSERT_EQ(c.channels, 2);
    ASSERT_GT(c.frames(), c.framesOf(2.5)) << "the file holds what its PCM played";
    // The song's left channel is a 441 Hz sine: at the header's rate the
    // file must play it at 441 Hz (a 48 kHz header over 44.1 kHz audio
    // plays it 8.8 % high, at 480 Hz).
    EXPECT_NEAR(toneFrequency(c, 1.0, 2.5), 441, 8) << "header rate " << c.rate;
  }
  // Each listed PCM writes a file of its own.
  EXPECT_GE(files.size(), listed.size());
}

}  // namespace
