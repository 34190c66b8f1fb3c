// The engine frame's rows of the text-command interface: version, ranges,
// device and drive lists, CD information, the debug switch, the supported
// types, the function list, and the words that do nothing.
//
// Threads: control threads; the caller holds the lock "global".
#pragma once

#include <string>

#include "engine/commands/command_row.hpp"

namespace engine_rows {

std::string getVersion(const CommandArguments &arguments);
std::string getVolumeRange(const CommandArguments &arguments);
// The lists are built in reply buffers of the sizes older callers expect:
// 4096 bytes for the cards (a ',' inside a name written "\,"), 1024 for the
// CD drives and the recorders.
std::string getSoundcards(const CommandArguments &arguments);
std::string getCDDrives(const CommandArguments &arguments);
std::string getCDInfo(const CommandArguments &arguments);
std::string getRecorderDevices(const CommandArguments &arguments);
// Frames the current (or last) recording lost to a stalled writer.
std::string getMixDownLostFrames(const CommandArguments &arguments);
std::string setDebug(const CommandArguments &arguments);
std::string getFrequencyPitchRange(const CommandArguments &arguments);
std::string getSupportedFiles(const CommandArguments &arguments);
std::string asioControlPanel(const CommandArguments &arguments);
std::string getFunctions(const CommandArguments &arguments);
std::string nothing(const CommandArguments &arguments);

}  // namespace engine_rows
