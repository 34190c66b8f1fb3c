/*
 * Converts the arguments, makes one t_core call and replies with the int it returns, so callers
 * see the core's answer and not the value they sent.
 */
#include "engine/commands/master_commands.hpp"

#include "engine/vt_core.hpp"

namespace master_rows {

std::string setMasterVolume(const CommandArguments &a) {
  return formatReply("%d", t_core.SetMasterVolume(integerArgument(a[0])));
}

std::string setMasterGain(const CommandArguments &a) {
  return formatReply("%d", t_core.SetMasterGain(integerArgument(a[0])));
}

std::string playSample(const CommandArguments &a) {
  // The second parameter is fixed to false; the command's single argument cannot change it.
  return formatReply("%d", t_core.PlaySample(integerArgument(a[0]), false));
}

std::string setSampleMode(const CommandArguments &a) {
  return formatReply("%d", t_core.SetSampleMode(integerArgument(a[0]), flagArgument(a[1])));
}

}  // namespace master_rows
