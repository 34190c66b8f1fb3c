// The deck rows of the text-command interface: each reaches the engine
// core's deck operation of the same name and turns its answer into the
// command's reply text.
//
// Threads: control threads; the caller holds the lock "global".
#pragma once

#include <string>

#include "engine/commands/command_interface.hpp"

// Carries out `command` when a deck row takes its name with that many
// arguments, and answers true with `reply` set; false otherwise.
bool runDeckCommand(const ParsedCommand &command, std::string &reply);
