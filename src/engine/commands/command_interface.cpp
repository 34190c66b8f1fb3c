#include "engine/commands/command_interface.hpp"

#include <cstdio>
#include <string_view>

#include "engine/commands/command_table.hpp"
#include "engine/debug_log.hpp"

namespace {

constexpr size_t kCommandTextLimit = 256;

// The text's first `limit` characters. A character is counted at its first
// byte (one that does not continue a UTF-8 sequence), so a letter of a file
// name is never cut in two, and a name in another script fits as many
// letters as one in ASCII.
std::string leadingCharacters(const std::string &text, size_t limit) {
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool continues = (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    if (!continues && characters++ == limit) return text.substr(0, i);
  }
  return text;
}

}  // namespace

ParsedCommand parseCommand(const std::string &fullText) {
  const std::string text = leadingCharacters(fullText, kCommandTextLimit);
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
  for (const CommandRow &row : commandTable()) {
    if (command.name == row.word && command.arguments.size() == row.argumentCount) {
      reply = row.action(command.arguments);
      // The interface serves diagnosis: what it answered belongs beside
      // what it was asked.
      if (row.logsReply) debugMsg("sRetVal: %s\n", reply.c_str());
      return reply;
    }
  }
  std::printf("Couldn't interprete this command << %s >>!\n", text.c_str());
  std::fflush(stdout);
  return "";
}

const std::string &commandFunctionList() {
  static const std::string list = [] {
    std::string words;
    for (const CommandRow &row : commandTable()) {
      if (!words.empty()) words += ',';
      words += row.word;
      if (std::string_view(row.word) == "GetFunctions") break;
    }
    return words;
  }();
  return list;
}
