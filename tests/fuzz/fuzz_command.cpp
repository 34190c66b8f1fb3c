// Fuzz target: any text through the text-command interface's parser and
// interpreter, on an engine that was never initialised (so no command can
// reach a device or a file: each answers its code or the empty reply). The
// parser must never read outside the text, and the interpreter never crash
// on the arguments it hands to the rows.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/commands/command_interface.hpp"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Rows that write files (the debug log) write them here, not where the
  // fuzzer was started.
  static std::string dir = "/dev/shm/deckengine-fuzz-command-" + std::to_string(getpid());
  std::system(("mkdir -p " + dir).c_str());
  if (chdir(dir.c_str()) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  const ParsedCommand parsed = parseCommand(text);
  if (parsed.name.size() > text.size()) std::abort();
  for (const std::string &argument : parsed.arguments)
    if (argument.size() > text.size()) std::abort();
  runCommand(text);
  return 0;
}
