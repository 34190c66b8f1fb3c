/*
 * Checks the text-command interface from parsing to reply. parseCommand is tested on its own for
 * names, arguments and the character limit; the CommandTest cases then pass whole commands through
 * runCommand and compare the reply, the standard output or the debug log. They share the engine
 * object t_core and the global card table, so the engine is shut down after each of them.
 */
#include "engine/commands/command_interface.hpp"

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "build_names.h"
#include "engine/player_list.hpp"
#include "engine_test_support.hpp"

TEST(ParseCommand, NameAndArgumentsFollowTheBrackets) {
  struct Case {
    std::string text, name;
    std::vector<std::string> arguments;
  };
  // An argument counts once a ',' or ')' ends it: "Name(1,true" keeps "1" and loses "true". Empty
  // brackets give no argument, yet "(,)" gives two empty ones.
  const Case cases[] = {
      {"GetVersion", "GetVersion", {}},
      {"GetVersion()", "GetVersion", {}},
      {"Name(1,true)", "Name", {"1", "true"}},
      {"Name(1,true", "Name", {"1"}},
      {"Name(,)", "Name", {"", ""}},
      {"Load(0,/music/a b.mp3,1,2)", "Load", {"0", "/music/a b.mp3", "1", "2"}},
  };
  for (const Case &c : cases) {
    const ParsedCommand parsed = parseCommand(c.text);
    EXPECT_EQ(parsed.name, c.name) << c.text;
    EXPECT_EQ(parsed.arguments, c.arguments) << c.text;
  }
}

namespace {

std::string repeated(const std::string &character, size_t count) {
  std::string text;
  for (size_t k = 0; k < count; ++k) text += character;
  return text;
}

}  // namespace

// Characters, not bytes: two-, three- and four-byte UTF-8 characters count
// one each, so that a limit in bytes would cut these texts inside a letter.
TEST(ParseCommand, OnlyTheFirst256CharactersCount) {
  for (const std::string character : {"a", "é", "ソ", "🎧"}) {
    // "Name(" and 250 characters: the ',' is the 256th character, "b)" after it is cut off.
    const ParsedCommand parsed = parseCommand("Name(" + repeated(character, 250) + ",b)");
    ASSERT_EQ(parsed.arguments.size(), 1u) << character;
    EXPECT_EQ(parsed.arguments[0], repeated(character, 250)) << character;
    // Cut from 300 to 256, while exactly 256 passes whole.
    EXPECT_EQ(parseCommand(repeated(character, 300)).name, repeated(character, 256)) << character;
    EXPECT_EQ(parseCommand(repeated(character, 256)).name, repeated(character, 256)) << character;
  }
}

class CommandTest : public DebugLogDirTest {
 protected:
  // Hands the command's standard output to `printed` if the caller asks for it. The capture has to
  // end before the next run, since GoogleTest allows one stdout capture at a time.
  std::string run(const std::string &text, std::string *printed = nullptr) {
    testing::internal::CaptureStdout();
    std::string reply = runCommand(text);
    std::string out = testing::internal::GetCapturedStdout();
    if (printed) *printed = out;
    return reply;
  }
  void TearDown() override {
    t_core.CleanUp();
    DebugLogDirTest::TearDown();
  }
};

TEST_F(CommandTest, FixedReplies) {
  EXPECT_EQ(run("GetVersion()"), DECKENGINE_VERSION_TEXT);
  EXPECT_EQ(run("GetVersion"), DECKENGINE_VERSION_TEXT);
  EXPECT_EQ(run("GetVolumeRange()"), "0,1000");
  EXPECT_EQ(run("GetFrequencyPitchRange()"), "0,200");
  EXPECT_EQ(run("vinyl()"), "?");
  EXPECT_EQ(run("Crash()"), "?");
  EXPECT_EQ(run("SetCrashDirectory(/tmp)"), "?");
  EXPECT_EQ(run("ASIOControlPanel()"), "?");
  EXPECT_EQ(run("GetSupportedFiles()"), "mp3|mp2|mp1|ogg|wav|mo3|it|xm|s3m|mtm|mod|umx|mid|flac|aiff|aif");
}

TEST_F(CommandTest, UnknownWordsAndWrongCountsAnswerEmptyAndPrintALine) {
  // Each text misses its table row in another way: an argument too many, wrong case, an argument
  // too few, an unknown name.
  for (const std::string text : {"GetVersion(1)", "getversion()", "SetDebug()", "NoSuchCommand(1,2)"}) {
    std::string printed;
    EXPECT_EQ(run(text, &printed), "") << text;
    EXPECT_EQ(printed, "Couldn't interprete this command << " + text + " >>!\n");
  }
}

TEST_F(CommandTest, FunctionListHas52WordsInTableOrder) {
  std::vector<std::string> words;
  std::stringstream list(run("GetFunctions()"));
  for (std::string word; std::getline(list, word, ',');) words.push_back(word);
  ASSERT_EQ(words.size(), 52u);
  EXPECT_EQ(std::vector<std::string>(words.begin(), words.begin() + 5),
            (std::vector<std::string>{"GetVersion", "Load", "CalcSongLength", "Play", "Stop"}));
  // ASIOControlPanel is listed although its reply is "?"; the three hidden words answer "?" too
  // but do not appear.
  EXPECT_EQ(words[50], "ASIOControlPanel");
  EXPECT_EQ(words[51], "GetFunctions");
  for (const char *hidden : {"vinyl", "Crash", "SetCrashDirectory"})
    EXPECT_EQ(std::count(words.begin(), words.end(), hidden), 0) << hidden;
}

// Both calls give the same reply, so only g_bDebug shows the state; "yes" switches logging off
// instead of being refused.
TEST_F(CommandTest, SetDebugSwitchesOnlyForTheExactWordTrue) {
  EXPECT_EQ(run("SetDebug(true)"), "Debug set!");
  EXPECT_TRUE(CVTCore::g_bDebug.load());
  EXPECT_EQ(run("SetDebug(yes)"), "Debug set!");
  EXPECT_FALSE(CVTCore::g_bDebug.load());
  // Logging was on from the first switch until the second one: the second
  // command is logged, its "Debug not set!" is not.
  EXPECT_EQ(log(), "Debug set!Don't use commands (SetDebug(yes)) use JNI instead!\n");
}

TEST_F(CommandTest, EveryCommandIsLoggedAsLegacy) {
  CVTCore::g_bDebug.store(true);
  run("GetVolumeRange()");
  EXPECT_EQ(log(), "Don't use commands (GetVolumeRange()) use JNI instead!\nsRetVal: 0,1000\n");
}

TEST_F(CommandTest, DeviceListsBeforeAndWithoutCards) {
  EXPECT_EQ(run("GetSoundcards()"), "no sound devices.");
  EXPECT_EQ(run("GetRecorderDevices()"), "no recorder device!");
  // InitPlayer succeeds without a card, and the two replies stay as they were before it.
  ASSERT_EQ(t_core.InitPlayer(3, 1, 44100), 1);
  EXPECT_EQ(run("GetSoundcards()"), "no sound devices.");
  EXPECT_EQ(run("GetRecorderDevices()"), "no recorder device!");
}

// The card table is the engine's; writing names into it directly shows how
// the reply is built without needing devices.
TEST_F(CommandTest, CardNamesEscapeCommasAndStayWithinTheReplyBuffer) {
  ASSERT_EQ(t_core.InitPlayer(3, 1, 44100), 1);
  std::strcpy(g_soundcards[0], "0[a,b]-ALSA");
  std::strcpy(g_soundcards[1], "1[c]-ALSA");
  g_soundcardcount = 2;
  EXPECT_EQ(run("GetSoundcards()"), "0[a\\,b]-ALSA,1[c]-ALSA");

  // 20 names of 254 characters: 16 fit into 4096 bytes with their commas.
  for (int k = 0; k < 20; ++k) {
    // 254 letters and the NUL take 255 bytes; name k is filled with the letter 'a' + k, so the
    // reply shows which names it holds.
    std::memset(g_soundcards[k], 'a' + k, 254);
    g_soundcards[k][254] = '\0';
  }
  g_soundcardcount = 20;
  const std::string reply = run("GetSoundcards()");
  // Reset before the checks, so that the invented cards do not outlive this test.
  g_soundcardcount = 0;
  // 16 names and 15 commas make 4064 + 15 = 4079 bytes; a seventeenth would need 255 more, 4334 in
  // all, so it is left out whole.
  EXPECT_EQ(reply.size(), 16u * 254u + 15u);
  EXPECT_EQ(reply.substr(0, 254), std::string(254, 'a'));
  EXPECT_EQ(reply.substr(reply.size() - 254), std::string(254, 'a' + 15));
}
