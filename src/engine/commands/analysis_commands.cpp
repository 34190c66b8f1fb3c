#include "engine/commands/analysis_commands.hpp"

#include <cstdint>
#include <cstdio>

#include "analysis/key_detector.hpp"
#include "engine/debug_log.hpp"
#include "engine/vt_core.hpp"

namespace analysis_rows {

std::string calcSongLength(const CommandArguments &arguments) {
  uint32_t lengthMs = 0;
  if (t_core.CalcSongLength(arguments[0].c_str(), &lengthMs, false) != kResultOk) return "No song length calculated!";
  return std::to_string(static_cast<int>(lengthMs));
}

std::string calcReplayGain(const CommandArguments &arguments) {
  float gain = 0.0f;
  const int result = t_core.CalcReplayGain(arguments[0].c_str(), &gain, nullptr, nullptr, false, nullptr);
  debugMsg("ReplayGain: %f\n", static_cast<double>(gain));
  if (result != kResultOk) return "ERROR!";
  return formatReply("%f", static_cast<double>(gain));
}

// One threshold for both ends; "0" when the file cannot be analysed.
std::string calcSilence(const CommandArguments &arguments) {
  uint32_t start = 0, end = 0;
  const auto threshold = static_cast<float>(realArgument(arguments[1]));
  t_core.CalcSilence(arguments[0].c_str(), &start, &end, threshold, threshold, false);
  debugMsg("sSilenceDet: %d\n", static_cast<int>(start));
  return std::to_string(static_cast<int>(start));
}

// "22 A minor 8A": the key code, its name and its Camelot code; "0 no key"
// when the song has none, the failure code alone when it cannot be analysed.
std::string calcKey(const CommandArguments &arguments) {
  int32_t key = 0;
  const int result = t_core.CalcKey(arguments[0].c_str(), &key, nullptr, nullptr, false);
  if (result != kResultOk) return std::to_string(result);
  if (key == keydetect::kNoKey) return "0 no key";
  return formatReply("%d %s %s", static_cast<int>(key), keydetect::keyName(key), keydetect::camelotCode(key));
}

}  // namespace analysis_rows
