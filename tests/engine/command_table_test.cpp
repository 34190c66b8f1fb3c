// The text-command interface end to end on a virtual card: one table of
// command texts with the replies they must give, on a loaded, playing deck,
// each reply checked in the debug log as well; then the cases whose answer
// depends on the engine's state (sampler mode, silence, reverse, "Crash").
#include <stdlib.h>

#include <cmath>
#include <string>
#include <vector>

#include "build_names.h"
#include "engine/commands/command_interface.hpp"
#include "engine/engine_state.hpp"
#include "engine_test_support.hpp"
#include "master/sampler.hpp"

namespace {

constexpr int kRate = 44100;

// A stereo 440 Hz tone of `seconds`, after `silentSeconds` of silence.
std::string toneFile(const testaudio::TempDir &dir, const std::string &name, double seconds,
                     double silentSeconds = 0.0) {
  const size_t silent = static_cast<size_t>(silentSeconds * kRate);
  const size_t frames = silent + static_cast<size_t>(seconds * kRate);
  std::vector<int16_t> pcm(frames * 2, 0);
  for (size_t i = silent; i < frames; ++i) {
    const double v = 0.5 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / kRate);
    pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(std::lround(v * 32767.0));
  }
  const std::string path = dir.file(name);
  testaudio::writeWav16(path, pcm, 2, kRate);
  return path;
}

class CommandTable : public DebugLogDirTest {
 protected:
  void SetUp() override {
    DebugLogDirTest::SetUp();
    // A card name with a comma in it, as ALSA allows.
    setenv("DECKENGINE_VIRTUAL_DEVICES", "desk,left:stereo:rate=44100-44100:speed=8", 1);
    testing::internal::CaptureStdout();
    const int started = t_core.InitPlayer(2, 1, kRate);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(started, 1);
    for (int k = 0; k < g_soundcardcount; ++k)
      if (std::string(g_soundcards[k]).find("[desk,left]") != std::string::npos && card_ < 0) card_ = k;
    ASSERT_GE(card_, 0) << "the virtual card is listed";
    CVTCore::g_bDebug.store(true);
  }
  void TearDown() override {
    t_core.CleanUp();
    unsetenv("DECKENGINE_VIRTUAL_DEVICES");
    DebugLogDirTest::TearDown();
  }

  // The reply, what the command printed on standard output, and what it
  // added to the debug log.
  struct Outcome {
    std::string reply, printed, logged;
  };
  Outcome run(const std::string &text) {
    const size_t logBefore = logExists() ? log().size() : 0;
    testing::internal::CaptureStdout();
    Outcome outcome;
    outcome.reply = runCommand(text);
    outcome.printed = testing::internal::GetCapturedStdout();
    outcome.logged = log().substr(logBefore);
    return outcome;
  }

  int card_ = -1;
};

TEST_F(CommandTable, RepliesOfALoadedDeckAndTheirLogLines) {
  const std::string song = toneFile(dir_, "two seconds.wav", 2.0);
  const std::string c = std::to_string(card_);
  const std::string unknown = "unknown";  // the empty reply and the standard-output line
  // Arguments past the 256th character are cut off with the text: here the
  // closing bracket, so "GetVersion(" + 300 letters has no argument at all,
  // and the path of a Load that long takes the last two arguments with it.
  const std::string longVersion = "GetVersion(" + std::string(300, 'x') + ")";
  const std::string longLoad = "Load(1," + dir_.file(std::string(260, 'p') + ".wav") + "," + c + "," + c + ")";
  // The limit counts characters: a song named in Cyrillic, over 256 bytes
  // as a command but well under 256 characters, is read whole.
  std::string cyrillic;  // 120 letters of two bytes each
  for (int k = 0; k < 24; ++k) cyrillic += "Песня";
  const std::string cyrillicLength = "CalcSongLength(" + toneFile(dir_, cyrillic + ".wav", 2.0) + ")";
  ASSERT_GT(cyrillicLength.size(), 256u);
  ASSERT_LE(cyrillicLength.size() - 120, 256u) << "characters";

  struct Row {
    std::string text, reply;
  };
  const std::vector<Row> rows = {
      {"GetVolumeRange", "0,1000"},
      {"GetFrequencyPitchRange()", "0,200"},
      {"GetVersion()", DECKENGINE_VERSION_TEXT},
      {"GetVersion", DECKENGINE_VERSION_TEXT},
      {"GetVersion(1)", unknown},
      {longVersion, DECKENGINE_VERSION_TEXT},
      {longLoad, unknown},
      {"Load(0," + song + "," + c + "," + c + ")", "File loaded"},
      {"Load(2,/no/such/file.wav," + c + "," + c + ")", "File properly not loaded!"},
      {"CalcSongLength(" + song + ")", "2000"},
      {"CalcSongLength(/no/such/file.wav)", "No song length calculated!"},
      {cyrillicLength, "2000"},
      {"GetLength(0)", "2000"},
      {"Play(0,true)", "Playing!"},
      {"Play(0)", unknown},
      {"play(0,true)", unknown},
      {"IsPlaying(0)", "true"},
      {"IsPlaying(5)", "false"},
      {"SetVolume(0,7500)", "7500"},
      {"GetVolume(0)", "7500"},
      // Arguments that are not numbers are 0; leading blanks and signs count.
      {"SetVolume(0,loud)", "0"},
      {"GetVolume(0)", "0"},
      {"SetVolume(0, +8000)", "8000"},
      {"GetVolume(zero)", "8000"},
      {"SetGain(0,6000)", "Gain (6000) set!"},
      {"SetGain(0,6000x)", "Gain (6000) set!"},
      {"SetPan(0,-)", "Pan (0) set!"},
      {"SetEqHigh(0,4000)", "EQ High set!"},
      {"GetEqHigh(0)", "4000"},
      {"SetMute(0,yes)", "Mute set!"},
      {"SetMuteMonitor(0,true)", "Mute set!"},
      {"SetPosition(0,500)", "Position set!"},
      {"SetTimeStretcher(0,5000)", "SetTimeStretcher!"},
      {"SetKeyLockEngine(0,rubberband-fine)", "KeyLockEngine (rubberband-fine) set!"},
      {"SetKeyLockEngine(0,rubberband)", "KeyLockEngine (rubberband) set!"},
      {"SetKeyLockEngine(0,soundtouch)", "KeyLockEngine (soundtouch) set!"},
      {"SetKeyLockEngine(0)", unknown},
      {"SetLoopPoints(0,100,1200)", "LoopPoints set!"},
      {"SetEcho(0,true,1,2,3)", unknown},
      {"SetFrameSearchLength(0,x)", "false"},
      {"Stop(0)", "Channel stopped!"},
      {"IsPlaying(0)", "false"},
      {"SetMasterVolume(10000)", "1"},
      {"SetMasterGain(gain)", "1"},
      {"GetSoundcards", ""},  // checked below: the comma of the card's name
      {"vinyl", "?"},
      {"Crash()", "?"},
      {"SetCrashDirectory(/tmp)", "?"},
      {"SetCrashDirectory()", unknown},
  };

  for (const Row &row : rows) {
    const Outcome outcome = run(row.text);
    const std::string text = row.text.substr(0, 60);
    // A playing deck's stream thread may write lines of its own in between.
    EXPECT_NE(outcome.logged.find("Don't use commands (" + row.text + ") use JNI instead!\n"), std::string::npos)
        << text;
    if (row.reply == unknown) {
      EXPECT_EQ(outcome.reply, "") << text;
      EXPECT_EQ(outcome.printed, "Couldn't interprete this command << " + row.text + " >>!\n") << text;
      EXPECT_EQ(outcome.logged.find("sRetVal"), std::string::npos) << text;
      continue;
    }
    if (row.text == "GetSoundcards") {
      EXPECT_NE(outcome.reply.find("[desk\\,left]"), std::string::npos) << outcome.reply;
    } else {
      EXPECT_EQ(outcome.reply, row.reply) << text;
    }
    // Operations report their own faults there (a file not found); never the
    // unknown-command line.
    EXPECT_EQ(outcome.printed.find("Couldn't interprete"), std::string::npos) << text;
    const bool silentRow = row.reply == "?";  // the rows that do nothing log nothing either
    if (silentRow)
      EXPECT_EQ(outcome.logged.find("sRetVal"), std::string::npos) << text;
    else
      EXPECT_NE(outcome.logged.find("\nsRetVal: " + outcome.reply + "\n"), std::string::npos)
          << text << "\n" << outcome.logged;
  }
}

// A setter that failed replies its code, never a "set!" text: no deck for a
// negative index (-2), a value out of range (-4) on a loaded deck.
TEST_F(CommandTable, FailedSettersReplyTheirCode) {
  const std::string c = std::to_string(card_);
  ASSERT_EQ(run("Load(0," + toneFile(dir_, "song.wav", 2.0) + "," + c + "," + c + ")").reply, "File loaded");
  struct Row {
    std::string text, reply;
  };
  const std::vector<Row> rows = {
      {"SetGain(-1,5000)", "-2"},         {"SetGain(0,20000)", "-4"},
      {"SetPan(-1,5000)", "-2"},          {"SetPan(0,-7)", "-4"},
      {"SetCutOff(-1,5000)", "-2"},       {"SetResonance(-1,5000)", "-2"},
      {"SetEqHigh(-1,4000)", "-2"},       {"SetEqMid(-1,4000)", "-2"},
      {"SetEqLow(-1,4000)", "-2"},        {"SetMute(-1,true)", "-2"},
      {"SetMuteMonitor(-1,true)", "-2"},  {"SetPosition(-1,500)", "-2"},
      {"SetReverse(-1,true)", "-2"},      {"SetFrequencyPitch(-1,1.5)", "-2"},
      {"SetLoop(-1,true,false)", "-2"},   {"SetLoopPoints(-1,100,1200)", "-2"},
      {"SetKeyLockEngine(-1,rubberband)", "-2"}, {"SetKeyLockEngine(0,Rubberband)", "-4"},
      {"SetKeyLockEngine(0,1)", "-4"},
      // The same rows still say "set!" where the deck took the value.
      {"SetGain(0,6000)", "Gain (6000) set!"}, {"SetEqLow(0,4000)", "EQ Low set!"},
  };
  for (const Row &row : rows) EXPECT_EQ(run(row.text).reply, row.reply) << row.text;
}

TEST_F(CommandTable, CrashChangesNothing) {
  const std::string song = toneFile(dir_, "song.wav", 3.0);
  ASSERT_EQ(run("Load(0," + song + "," + std::to_string(card_) + "," + std::to_string(card_) + ")").reply,
            "File loaded");
  ASSERT_EQ(run("Play(0,true)").reply, "Playing!");
  run("SetVolume(0,6000)");
  EXPECT_EQ(run("Crash").reply, "?");
  EXPECT_EQ(run("Crash()").reply, "?");
  EXPECT_EQ(run("IsPlaying(0)").reply, "true");
  EXPECT_EQ(run("GetVolume(0)").reply, "6000");
  EXPECT_EQ(run("GetVersion").reply, DECKENGINE_VERSION_TEXT);
}

TEST_F(CommandTable, ReverseAnswersAsTheDeckDoes) {
  const std::string song = toneFile(dir_, "song.wav", 3.0);
  run("Load(0," + song + "," + std::to_string(card_) + "," + std::to_string(card_) + ")");
  run("Play(0,true)");
  // The same call made directly tells which of the two replies is due.
  const std::string expected = t_core.SetIsReverse(0, false) != 0 ? "Reverse set!" : "";
  EXPECT_EQ(run("SetReverse(0,false)").reply, expected);
  const std::string onMissingDeck = t_core.SetIsReverse(7, false) != 0 ? "Reverse set!" : "";
  const Outcome missing = run("SetReverse(7,false)");
  EXPECT_EQ(missing.reply, onMissingDeck);
  EXPECT_EQ(missing.printed, "") << "an empty reply of a known row is not an unknown command";
  // A row whose reply is the operation's answer, with an argument that is no number.
  const std::string bufferReply = run("SetBufferSize(0,abc)").reply;
  EXPECT_EQ(bufferReply, std::to_string(t_core.SetBufferSize(0, 0)));
}

TEST_F(CommandTable, SampleModeFollowsTheExactWordTrue) {
  ASSERT_EQ(t_core.SetupSampler(card_), 1);
  ASSERT_EQ(t_core.LoadSample(3, toneFile(dir_, "jingle.wav", 0.3).c_str(), false), 1);
  auto looping = [] {
    FMOD_MODE mode = 0;
    EXPECT_EQ(g_samplerSlots[3].sound->getMode(&mode), FMOD_OK);
    return (mode & FMOD_LOOP_NORMAL) != 0;
  };
  EXPECT_EQ(run("SetSampleMode(3,true)").reply, "1");
  EXPECT_TRUE(looping());
  EXPECT_EQ(run("SetSampleMode(3,yes)").reply, "1");
  EXPECT_FALSE(looping());
  EXPECT_EQ(run("SetSampleMode(3,TRUE)").reply, "1");
  EXPECT_FALSE(looping()) << "case matters";
  EXPECT_EQ(run("PlaySample(3)").reply, "1");
}

TEST_F(CommandTable, SilenceAnswersTheAudibleStart) {
  const std::string late = toneFile(dir_, "late.wav", 1.0, 1.5);
  const Outcome outcome = run("CalcSilence(" + late + ",1.5)");
  const int start = std::stoi(outcome.reply);
  EXPECT_NEAR(start, 1500, 30) << outcome.reply;
  EXPECT_NE(outcome.logged.find("sSilenceDet: " + outcome.reply + "\n"), std::string::npos) << outcome.logged;
  EXPECT_EQ(run("CalcSilence(/no/such/file.wav,1.5)").reply, "0");
  EXPECT_EQ(run("CalcSilence(" + late + ")").reply, "") << "one argument is not the row";
}

}  // namespace
