// The master-bus and sampler rows of the text-command interface.
//
// Threads: control threads; the caller holds the lock "global".
#pragma once

#include <string>

#include "engine/commands/command_interface.hpp"

// Carries out `command` when a master or sampler row takes its name with
// that many arguments, and answers true with `reply` set; false otherwise.
bool runMasterCommand(const ParsedCommand &command, std::string &reply);
