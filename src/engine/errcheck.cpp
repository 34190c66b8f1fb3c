/*
 * Builds one failure message and sends the same text to the debug log and to standard output.
 */
#include "engine/errcheck.hpp"

#include <cstdio>

#include "engine/debug_log.hpp"
#include "fmod.hpp"

void ERRCHECK(const char *operation, const char *file, unsigned int line, FMOD_RESULT result) {
  if (result == FMOD_OK) return;
  static constexpr const char *kReport = "Please report the CORE error! (%d) %s %s %s:%d\n";
  const char *text = FMOD_ErrorString(result);
  debugMsg(kReport, static_cast<int>(result), text, operation, file, static_cast<int>(line));
  std::printf(kReport, static_cast<int>(result), text, operation, file, static_cast<int>(line));
  // Flushed at once, so the line is out even if the process dies next.
  std::fflush(stdout);
}
