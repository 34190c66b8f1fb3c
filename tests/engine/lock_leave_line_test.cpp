// The debug log's Leave line names the line where a lock is released, across
// the engine's folders: a session on a virtual card goes through deck,
// output, master, sampler, analysis, mix-down and core operations with debug
// logging on, and every Enter/Leave pair of the scopes in the table is then
// checked against the source lines it names.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/crit_sect.hpp"
#include "engine_test_support.hpp"
#include "test_audio.hpp"

namespace {

struct LockUse {
  std::string lock, function, file;
  int enterLine, leaveLine;
};

// Every Enter of the log paired with the next Leave of the same lock,
// function and file.
std::vector<LockUse> lockUses(const std::string &log) {
  static const std::regex line(R"(CritSect\(\d+\): (Enter|Leave): (.*) at (\S+) in (\S+) at line:(\d+))");
  std::vector<LockUse> uses;
  std::map<std::string, std::vector<size_t>> open;  // lock|function|file -> unpaired uses
  std::istringstream in(log);
  std::string text;
  std::smatch m;
  while (std::getline(in, text)) {
    if (!std::regex_match(text, m, line)) continue;
    const std::string key = m[2].str() + "|" + m[3].str() + "|" + m[4].str();
    const int number = std::stoi(m[5].str());
    if (m[1] == "Enter") {
      open[key].push_back(uses.size());
      uses.push_back({m[2], m[3], m[4], number, -1});
    } else if (!open[key].empty()) {
      uses[open[key].front()].leaveLine = number;
      open[key].erase(open[key].begin());
    }
  }
  return uses;
}

std::vector<std::string> sourceLines(const std::string &file) {
  std::vector<std::string> lines;
  std::istringstream in(readTextFile(file));
  for (std::string text; std::getline(in, text);) lines.push_back(text);
  return lines;
}

// Whether the statement that line `number` (1-based) ends or runs through
// contains one of `tokens`. A statement may span lines and the compiler names
// one of them: it starts where the parentheses open before the named line
// are all closed on it.
bool statementHas(const std::vector<std::string> &lines, int number, std::initializer_list<const char *> tokens) {
  if (number < 1 || number > static_cast<int>(lines.size())) return false;
  int open = 0;
  for (int k = number; k >= 1 && k > number - 20; --k) {
    for (char c : lines[static_cast<size_t>(k - 1)]) open += (c == '(') - (c == ')');
    if (open < 0) continue;
    for (int j = k; j <= number; ++j)
      for (const char *token : tokens)
        if (lines[static_cast<size_t>(j - 1)].find(token) != std::string::npos) return true;
    return false;
  }
  return false;
}

struct ScopeRow {
  const char *lock;
  const char *function;
  const char *file;  // the end of the source path
  // Scopes written by a macro enter and leave on the line that uses it.
  bool sameLine = false;
};

const ScopeRow kScopes[] = {
    // src/deck
    {"CVTCore::Load", "Load", "src/deck/player.cpp"},
    {"CVTCore::Load", "Unload", "src/deck/player.cpp"},
    {"CVTCore::Load", "GetPosition", "src/deck/position.cpp"},
    {"CVTCore::Load", "SetPosition", "src/deck/position.cpp"},
    {"CVTCore::Load", "GetLevels", "src/deck/metering.cpp"},
    {"CVTCore::Load", "GetBPM", "src/deck/metering.cpp"},
    // src/output
    {"MonitorStream", "Init", "src/output/monitor.cpp"},
    {"MonitorStream", "Stop", "src/output/monitor.cpp"},
    {"MonitorStream", "getLevels", "src/output/monitor.cpp"},
    // src/master
    {"Coreglobal", "SetMasterVolume", "src/master/master_bus.cpp"},
    {"Coreglobal", "GetMasterLevels", "src/master/master_bus.cpp"},
    {"Coreglobal", "AddMasterEq", "src/master/master_eq.cpp"},
    {"Coreglobal", "SetMasterEq", "src/master/master_eq.cpp"},
    {"Coreglobal", "LoadSample", "src/master/sampler.cpp"},
    // src/analysis
    {"Coreglobal", "CalcSongLength", "src/analysis/song_length.cpp"},
    {"Coreglobal", "OpenFile", "src/analysis/analysis_handles.cpp"},
    {"Coreglobal", "CloseFile", "src/analysis/analysis_handles.cpp"},
    // src/mixdown
    {"Coreglobal", "MixDown_setup", "src/mixdown/mixdown_core.cpp"},
    {"Coreglobal", "MixDown_setGain", "src/mixdown/mixdown_core.cpp"},
    {"Coreglobal", "MixDown_start", "src/mixdown/mixdown_core.cpp", true},
    // src/engine
    {"Coreglobal", "InitPlayer", "src/engine/vt_core_lifecycle.cpp"},
    {"Coreglobal", "CleanUp", "src/engine/vt_core_lifecycle.cpp"},
    {"Coreglobal", "Load", "src/engine/vt_core.cpp"},
    {"Coreglobal", "GetSoundcards", "src/engine/vt_core.cpp"},
    {"Coreglobal", "GetCDDrives", "src/engine/cd_access.cpp"},
    {"Coreglobal", "IsPlaying", "src/engine/deck_routing.cpp"},
    {"Coreglobal", "SetVolume", "src/engine/deck_routing_sound.cpp"},
};

bool endsWith(const std::string &text, const std::string &end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class LockLeaveLines : public DebugLogDirTest {
 protected:
  void TearDown() override {
    t_core.CleanUp();
    unsetenv("DECKENGINE_VIRTUAL_DEVICES");
    DebugLogDirTest::TearDown();
  }
};

TEST_F(LockLeaveLines, EveryScopeNamesTheLineItReleasesAt) {
  const std::string song = dir_.file("song.wav");
  testaudio::writeWav16(song, testaudio::tones(44100 * 3, 2), 2);
  const std::string devices = "main:stereo:rate=44100-44100:speed=8:capture=" + dir_.file("main.wav");
  setenv("DECKENGINE_VIRTUAL_DEVICES", devices.c_str(), 1);
  const uint64_t leftBefore = CritSectScope::leftAtEntryLine();

  CVTCore::g_bDebug.store(true);
  testing::internal::CaptureStdout();
  ASSERT_EQ(t_core.InitPlayer(2, 1, 44100), 1);
  int card = -1;
  int cards = 0;
  char **names = t_core.GetSoundcards(&cards);
  for (int k = 0; k < cards && names; ++k)
    if (std::string(names[k]).find("[main]") != std::string::npos) card = k;
  ASSERT_GE(card, 0);

  t_core.SetVolume(0, 10000);
  ASSERT_EQ(t_core.Load(0, song.c_str(), card, card, false), 1);
  t_core.Play(0, true);
  t_core.IsPlaying(0);
  t_core.SetPosition(0, 500);
  t_core.GetPosition(0);
  uint32_t levels[2] = {};
  t_core.GetLevels(0, levels);
  t_core.GetBPM(0);
  t_core.SetMasterVolume(9000);
  t_core.GetMasterLevels(levels);
  t_core.AddMasterEq(1000.0f, 1.0f);
  t_core.SetMasterEq(0, 6000, true);
  t_core.SetupSampler(card);
  t_core.LoadSample(0, song.c_str(), false);
  uint32_t length = 0;
  t_core.CalcSongLength(song.c_str(), &length, false);
  int64_t handle = 0;
  t_core.OpenFile(song.c_str(), false, &handle);
  t_core.CloseFile(handle);
  t_core.CloseFile(handle);  // no longer open: the early way out
  t_core.MixDown_setup(card, card);
  t_core.MixDown_setGain(1.0f, 1.0f);
  t_core.MixDown_start();
  t_core.MixDown_close();
  int drives = 0;
  t_core.GetCDDrives(&drives, nullptr, 0);
  t_core.Unload(0);
  t_core.CleanUp();
  testing::internal::GetCapturedStdout();
  CVTCore::g_bDebug.store(false);

  // Normal paths out of a scope all say where they release.
  const char *lastFile = CritSectScope::lastFileLeftAtEntryLine();
  EXPECT_EQ(CritSectScope::leftAtEntryLine(), leftBefore)
      << "a scope entered at " << (lastFile ? lastFile : "") << ":" << CritSectScope::lastLeftAtEntryLine()
      << " was left by its destructor";

  const std::string text = log();
  const std::vector<LockUse> uses = lockUses(text);
  std::map<std::string, std::vector<std::string>> sources;
  for (const ScopeRow &row : kScopes) {
    SCOPED_TRACE(std::string(row.lock) + " at " + row.function + " in " + row.file);
    int seen = 0;
    for (const LockUse &use : uses) {
      if (use.lock != row.lock || use.function != row.function || !endsWith(use.file, row.file)) continue;
      ++seen;
      ASSERT_GT(use.leaveLine, 0) << "entered at line " << use.enterLine << " and never left";
      if (row.sameLine) {
        EXPECT_EQ(use.leaveLine, use.enterLine);
      } else {
        EXPECT_GT(use.leaveLine, use.enterLine);
      }
      // The compiler may name the file relative to the build folder.
      const std::string source = std::string(DE_TEST_SOURCE_DIR) + "/" + row.file;
      auto found = sources.find(source);
      if (found == sources.end()) found = sources.emplace(source, sourceLines(source)).first;
      const std::vector<std::string> &lines = found->second;
      ASSERT_GE(lines.size(), static_cast<size_t>(std::max(use.enterLine, use.leaveLine))) << "cannot read " << source;
      // A macro-written scope names the line that writes the function.
      EXPECT_TRUE(row.sameLine ? statementHas(lines, use.enterLine, {row.function})
                               : statementHas(lines, use.enterLine, {"CRITSECT_SCOPE", "CritSectScope"}))
          << "Enter names line " << use.enterLine << ": " << lines[static_cast<size_t>(use.enterLine - 1)];
      if (!row.sameLine) {
        EXPECT_TRUE(statementHas(lines, use.leaveLine, {"CRITSECT_RETURN", "CRITSECT_LEAVE", ".leaving(", ".leave("}))
            << "Leave names line " << use.leaveLine << ": " << lines[static_cast<size_t>(use.leaveLine - 1)];
      }
    }
    EXPECT_GT(seen, 0) << "no use of the scope in the log";
  }
}

}  // namespace
