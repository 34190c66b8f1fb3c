#include "engine/commands/master_commands.hpp"

#include <climits>
#include <cstdlib>
#include <vector>

#include "engine/debug_log.hpp"
#include "engine/vt_core.hpp"

namespace {

using Arguments = std::vector<std::string>;

// The argument's leading decimal number; 0 without digits, the nearest int
// when it does not fit.
int integer(const std::string &argument) {
  const long value = std::strtol(argument.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// The reply is the operation's answer, also written to the debug log.
std::string answer(int result) {
  std::string reply = std::to_string(result);
  debugMsg("sRetVal: %s\n", reply.c_str());
  return reply;
}

std::string setMasterVolume(const Arguments &a) { return answer(t_core.SetMasterVolume(integer(a[0]))); }
std::string setMasterGain(const Arguments &a) { return answer(t_core.SetMasterGain(integer(a[0]))); }
std::string playSample(const Arguments &a) { return answer(t_core.PlaySample(integer(a[0]), false)); }
std::string setSampleMode(const Arguments &a) { return answer(t_core.SetSampleMode(integer(a[0]), a[1] == "true")); }

struct MasterCommandRow {
  const char *word;
  size_t argumentCount;
  std::string (*action)(const Arguments &);
};

// In the interface's walk order, after the deck rows.
constexpr MasterCommandRow kMasterCommands[] = {
    {"SetMasterVolume", 1, setMasterVolume},
    {"SetMasterGain", 1, setMasterGain},
    {"PlaySample", 1, playSample},
    {"SetSampleMode", 2, setSampleMode},
};

}  // namespace

bool runMasterCommand(const ParsedCommand &command, std::string &reply) {
  for (const MasterCommandRow &row : kMasterCommands) {
    if (command.name == row.word && command.arguments.size() == row.argumentCount) {
      reply = row.action(command.arguments);
      return true;
    }
  }
  return false;
}
