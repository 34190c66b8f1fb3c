#include "engine/commands/command_interface.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "build_names.h"
#include "engine/cddb.hpp"
#include "engine/debug_log.hpp"
#include "engine/commands/deck_commands.hpp"
#include "engine/commands/master_commands.hpp"
#include "engine/supported_files.hpp"
#include "engine/vt_core.hpp"

namespace {

constexpr size_t kCommandTextLimit = 256;
constexpr size_t kSoundcardReplyBuffer = 4096;
constexpr size_t kRecorderReplyBuffer = 1024;
constexpr size_t kCdDriveReplyBuffer = 1024;
constexpr size_t kListNameLimit = 255;

using Arguments = std::vector<std::string>;

struct CommandRow {
  const char *word;
  size_t argumentCount;
  std::string (*action)(const Arguments &);
};

bool flagArgument(const std::string &argument) { return argument == "true"; }

// Joins names with ',' as a reply built in a buffer of `bufferSize` bytes:
// each name contributes at most 255 characters, and names that no longer fit
// are left out so that the reply never outgrows the buffer.
std::string joinNames(char **names, int count, size_t bufferSize, bool escapeCommas) {
  std::string reply;
  for (int i = 0; i < count; ++i) {
    std::string name;
    for (const char *c = names[i]; *c != '\0' && name.size() < kListNameLimit; ++c) {
      if (escapeCommas && *c == ',') {
        if (name.size() + 2 > kListNameLimit) break;  // never half an escape
        name += "\\,";
      } else {
        name += *c;
      }
    }
    const size_t needed = name.size() + (reply.empty() ? 0 : 1);
    if (reply.size() + needed + 1 > bufferSize) continue;
    if (!reply.empty()) reply += ',';
    reply += name;
  }
  return reply;
}

std::string getVersion(const Arguments &) { return DECKENGINE_VERSION_TEXT; }

std::string getVolumeRange(const Arguments &) { return "0,1000"; }

std::string getSoundcards(const Arguments &) {
  int count = 0;
  char **names = t_core.GetSoundcards(&count);
  if (!names || count <= 0) return "no sound devices.";
  return joinNames(names, count, kSoundcardReplyBuffer, true);
}

std::string getCDDrives(const Arguments &) {
  constexpr int kDriveTable = 256;
  std::vector<char> storage(static_cast<size_t>(kDriveTable) * kCdDriveNameSize, '\0');
  std::vector<char *> names(kDriveTable);
  for (int i = 0; i < kDriveTable; ++i) names[static_cast<size_t>(i)] = &storage[static_cast<size_t>(i) * kCdDriveNameSize];
  int count = 0;
  const int result = t_core.GetCDDrives(&count, names.data(), kDriveTable);
  std::printf("drives: %d\n", count);
  std::fflush(stdout);
  if (result != kResultOk) return "no cddrives.";
  return joinNames(names.data(), count, kCdDriveReplyBuffer, false);
}

std::string getCDInfo(const Arguments &arguments) {
  const std::string &drive = arguments[0];
  uint32_t tracks = 0;
  char discId[kCddbQueryBufferSize] = {};
  char query[kCddbQueryBufferSize] = {};
  if (t_core.GetCDInfo(drive.c_str(), &tracks, discId, query) != kResultOk) return "?";
  char reply[kCddbQueryBufferSize * 2 + 512];
  std::snprintf(reply, sizeof reply, " %s %d %s %s", drive.c_str(), static_cast<int>(tracks), discId, query);
  return reply;
}

std::string getRecorderDevices(const Arguments &) {
  int count = 0;
  char **names = t_core.GetRecorderDevices(&count);
  if (!names) return "no recorder device!";
  return joinNames(names, count, kRecorderReplyBuffer, false);
}

std::string setDebug(const Arguments &arguments) {
  const bool on = flagArgument(arguments[0]);
  CVTCore::g_bDebug.store(on);
  debugMsg(on ? "Debug set!" : "Debug not set!");
  return "Debug set!";
}

std::string getFrequencyPitchRange(const Arguments &) { return "0,200"; }

std::string getSupportedFiles(const Arguments &) { return supportedFileTypes(); }

std::string asioControlPanel(const Arguments &) {
  t_core.ASIOControlPanel();
  return "?";
}

std::string getFunctions(const Arguments &) { return commandFunctionList(); }

std::string calcSongLength(const Arguments &arguments) {
  uint32_t lengthMs = 0;
  if (t_core.CalcSongLength(arguments[0].c_str(), &lengthMs, false) != kResultOk) return "No song length calculated!";
  return std::to_string(static_cast<int>(lengthMs));
}

std::string calcReplayGain(const Arguments &arguments) {
  float gain = 0.0f;
  const int result = t_core.CalcReplayGain(arguments[0].c_str(), &gain, nullptr, nullptr, false, nullptr);
  debugMsg("ReplayGain: %f\n", static_cast<double>(gain));
  if (result != kResultOk) return "ERROR!";
  char text[64];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(gain));
  return text;
}

// One threshold for both ends; "0" when the file cannot be analysed.
std::string calcSilence(const Arguments &arguments) {
  uint32_t start = 0, end = 0;
  const auto threshold = static_cast<float>(std::strtod(arguments[1].c_str(), nullptr));
  t_core.CalcSilence(arguments[0].c_str(), &start, &end, threshold, threshold, false);
  debugMsg("sSilenceDet: %d\n", static_cast<int>(start));
  return std::to_string(static_cast<int>(start));
}

// "vinyl", "Crash" and "SetCrashDirectory" are recognised and do nothing.
// "Crash" stays harmless on purpose: a command that brings the Java
// application down would be a gift to anyone who can send text to it.
std::string doNothing(const Arguments &) { return "?"; }

// The rows of the interface whose operations the engine has so far, in the
// interface's walk order; the deck rows are in deck_commands.cpp, the master
// and sampler rows in master_commands.cpp. The analysis rows join as those
// operations arrive.
constexpr CommandRow kCommandTable[] = {
    {"GetVersion", 0, getVersion},
    {"GetVolumeRange", 0, getVolumeRange},
    {"GetSoundcards", 0, getSoundcards},
    {"GetCDDrives", 0, getCDDrives},
    {"GetCDInfo", 1, getCDInfo},
    {"GetRecorderDevices", 0, getRecorderDevices},
    {"SetDebug", 1, setDebug},
    {"GetFrequencyPitchRange", 0, getFrequencyPitchRange},
    {"GetSupportedFiles", 0, getSupportedFiles},
    {"ASIOControlPanel", 0, asioControlPanel},
    {"GetFunctions", 0, getFunctions},
    {"CalcSongLength", 1, calcSongLength},
    {"CalcSilence", 2, calcSilence},
    {"CalcReplayGain", 1, calcReplayGain},
    {"vinyl", 0, doNothing},
    {"Crash", 0, doNothing},
    {"SetCrashDirectory", 1, doNothing},
};

}  // namespace

ParsedCommand parseCommand(const std::string &fullText) {
  const std::string text = fullText.substr(0, kCommandTextLimit);
  ParsedCommand parsed;
  const size_t open = text.find('(');
  parsed.name = text.substr(0, open);
  // "Name()" has no arguments rather than one empty one.
  if (open == std::string::npos || text.compare(open, 2, "()") == 0) return parsed;
  size_t start = open + 1;
  for (size_t i = start; i < text.size(); ++i) {
    if (text[i] == ',' || text[i] == ')') {
      parsed.arguments.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parsed;
}

std::string runCommand(const std::string &text) {
  std::string reply = "?";
  debugMsg("Don't use commands (%s) use JNI instead!\n", text.c_str());
  const ParsedCommand command = parseCommand(text);
  for (const CommandRow &row : kCommandTable) {
    if (command.name == row.word && command.arguments.size() == row.argumentCount) {
      return row.action(command.arguments);
    }
  }
  if (runDeckCommand(command, reply)) return reply;
  if (runMasterCommand(command, reply)) return reply;
  std::printf("Couldn't interprete this command << %s >>!\n", text.c_str());
  std::fflush(stdout);
  return "";
}

const std::string &commandFunctionList() {
  static const std::string list =
      "GetVersion,Load,CalcSongLength,Play,Stop,GetVolume,SetFrameSearchLength,FrameSearchForward,"
      "FrameSearchBackward,GetVolumeRange,SetVolume,SetVolumeMonitor,GetSoundcards,GetCDDrives,GetCDInfo,"
      "GetRecorderDevices,GetPosition,GetEqHigh,GetEqMid,GetEqLow,SetPosition,SetReverse,SetMute,"
      "SetMuteMonitor,SetDebug,GetLevel,IsPlaying,SetEqHigh,SetEqMid,SetEqLow,SetTimeStretcher,"
      "SetFrequencyPitch,SetGain,SetCutOff,SetResonance,SetPan,SetLoop,SetLoopPoints,GetFrequencyPitchRange,"
      "GetLength,SetEcho,GetBPM,CalcReplayGain,CalcSilence,SetBufferSize,SetMasterVolume,SetMasterGain,"
      "PlaySample,SetSampleMode,GetSupportedFiles,ASIOControlPanel,GetFunctions";
  return list;
}
