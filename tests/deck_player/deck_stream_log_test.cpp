// What a playing deck's stream pipeline writes to the debug log: once per
// song, never a line a block.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "deck_fixture.hpp"
#include "engine/debug_log.hpp"

namespace {

size_t occurrences(const std::string &text, const std::string &part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

class DeckStreamLog : public DeckOnVirtualDevices {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    debugLogClose();
    CVTCore::g_bDebug.store(true);
    DeckOnVirtualDevices::SetUp();
  }
  void TearDown() override {
    DeckOnVirtualDevices::TearDown();
    CVTCore::g_bDebug.store(false);
    debugLogClose();
    std::filesystem::current_path(previous_);
  }

  // The log as far as written; a control thread's message first brings in
  // what the audio threads queued.
  std::string log() {
    debugMsg("%s", "");
    std::ifstream in(dir_.path() / "VTPNdebug.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::filesystem::path previous_;
};

}  // namespace

// A one-second song at tempo 1.2 played past its end, twice (reloaded in
// between): the stretcher pulls many blocks, each song's first pull
// and its end are logged once.
TEST_F(DeckStreamLog, TheSongsFirstPullAndItsEndAreLoggedOncePerSong) {
  const std::string pull = "StaticStreamReader readData attempting to read ";
  const std::string end = "StaticStreamReader: read past the song's end\n";
  for (size_t pass = 1; pass <= 2; ++pass) {
    ASSERT_EQ(load(0, song("song" + std::to_string(pass) + ".wav", 1.0)), 1);
    CPlayer *player = deck(0);
    ASSERT_EQ(player->SetTimeStretcher(4000), 1);  // tempo ratio 1.2
    ASSERT_EQ(player->Play(true, false), 1);
    // The song lasts 0.83 s at this tempo; the stretcher goes on pulling
    // silence after its end.
    playOutput(player, 2.0);
    ASSERT_EQ(player->Stop(), 1);
  }
  const std::string text = log();
  EXPECT_EQ(occurrences(text, pull), 2u) << text.substr(0, 2000);
  EXPECT_EQ(occurrences(text, end), 2u) << text.substr(0, 2000);
}
