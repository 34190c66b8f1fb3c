// The legacy text-command interface: one text "Name(arg,arg,...)" in, one
// reply text out, reaching the same core operations as the typed native
// methods. Kept for older callers; new code uses the native methods.
//
// Threads: control threads; the caller holds the lock "global".
#pragma once

#include <string>
#include <vector>

struct ParsedCommand {
  std::string name;
  std::vector<std::string> arguments;
};

// Splits at most the first 256 characters of the (UTF-8) text; a character
// beyond U+FFFF counts as one. The name is the text before the first '('
// (all of it without one); each argument ends at the next ',' or ')', and
// text after the last of them belongs to no argument; "Name()" has none.
ParsedCommand parseCommand(const std::string &text);

// Carries out the command and answers its reply: "?" until a command sets
// it, the empty text (and a line on standard output) when no row takes the
// name with that many arguments. The text, and most rows' replies, go to the
// debug log.
std::string runCommand(const std::string &text);

// The reply of "GetFunctions": every command word of the interface from
// "GetVersion" to "GetFunctions", in table order, joined with ','.
const std::string &commandFunctionList();
