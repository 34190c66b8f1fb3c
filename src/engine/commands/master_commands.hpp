// The master-bus and sampler rows of the text-command interface: the reply
// is the operation's answer ("%d").
//
// Threads: control threads; the caller holds the lock "global".
#pragma once

#include <string>

#include "engine/commands/command_row.hpp"

namespace master_rows {

std::string setMasterVolume(const CommandArguments &arguments);
std::string setMasterGain(const CommandArguments &arguments);
std::string playSample(const CommandArguments &arguments);
std::string setSampleMode(const CommandArguments &arguments);

}  // namespace master_rows
