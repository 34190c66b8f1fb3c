#include "engine/commands/engine_commands.hpp"

#include <cstdio>
#include <vector>

#include "build_names.h"
#include "engine/cddb.hpp"
#include "engine/commands/command_interface.hpp"
#include "engine/debug_log.hpp"
#include "engine/supported_files.hpp"
#include "engine/vt_core.hpp"

namespace {

constexpr size_t kSoundcardReplyBuffer = 4096;
constexpr size_t kRecorderReplyBuffer = 1024;
constexpr size_t kCdDriveReplyBuffer = 1024;
constexpr size_t kListNameLimit = 255;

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

}  // namespace

namespace engine_rows {

std::string getVersion(const CommandArguments &) { return DECKENGINE_VERSION_TEXT; }

std::string getVolumeRange(const CommandArguments &) { return "0,1000"; }

std::string getSoundcards(const CommandArguments &) {
  int count = 0;
  char **names = t_core.GetSoundcards(&count);
  if (!names || count <= 0) return "no sound devices.";
  return joinNames(names, count, kSoundcardReplyBuffer, true);
}

std::string getCDDrives(const CommandArguments &) {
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

std::string getCDInfo(const CommandArguments &arguments) {
  const std::string &drive = arguments[0];
  uint32_t tracks = 0;
  char discId[kCddbQueryBufferSize] = {};
  char query[kCddbQueryBufferSize] = {};
  if (t_core.GetCDInfo(drive.c_str(), &tracks, discId, query) != kResultOk) return "?";
  char reply[kCddbQueryBufferSize * 2 + 512];
  std::snprintf(reply, sizeof reply, " %s %d %s %s", drive.c_str(), static_cast<int>(tracks), discId, query);
  return reply;
}

std::string getRecorderDevices(const CommandArguments &) {
  int count = 0;
  char **names = t_core.GetRecorderDevices(&count);
  if (!names) return "no recorder device!";
  return joinNames(names, count, kRecorderReplyBuffer, false);
}

std::string getMixDownLostFrames(const CommandArguments &) {
  return formatReply("%lld", static_cast<long long>(t_core.MixDown_getLostFrames()));
}

std::string setDebug(const CommandArguments &arguments) {
  const bool on = flagArgument(arguments[0]);
  CVTCore::g_bDebug.store(on);
  debugMsg(on ? "Debug set!" : "Debug not set!");
  return "Debug set!";
}

std::string getFrequencyPitchRange(const CommandArguments &) { return "0,200"; }

std::string getSupportedFiles(const CommandArguments &) { return supportedFileTypes(); }

std::string asioControlPanel(const CommandArguments &) {
  t_core.ASIOControlPanel();
  return "?";
}

std::string getFunctions(const CommandArguments &) { return commandFunctionList(); }

// "vinyl", "Crash" and "SetCrashDirectory" are recognised and do nothing.
// "Crash" stays harmless on purpose: a command that brings the Java
// application down would be a gift to anyone who can send text to it.
std::string nothing(const CommandArguments &) { return "?"; }

}  // namespace engine_rows
