// The rows of the text-command interface in the order the walk tries them.
//
// Threads: any; the table is constant.
#pragma once

#include <span>

#include "engine/commands/command_row.hpp"

std::span<const CommandRow> commandTable();
