// The analysis rows of the text-command interface: song length, silence,
// ReplayGain and key of a file, each on the calling thread under the lock "global".
//
// Threads: control threads; the caller holds the lock "global".
#pragma once

#include <string>

#include "engine/commands/command_row.hpp"

namespace analysis_rows {

std::string calcSongLength(const CommandArguments &arguments);
std::string calcReplayGain(const CommandArguments &arguments);
std::string calcSilence(const CommandArguments &arguments);
std::string calcKey(const CommandArguments &arguments);

}  // namespace analysis_rows
