/*
 * Appends formatted diagnostics to one log file that is opened lazily and stays open between
 * messages. Both printf-style entry points funnel into one writer, which uses the shared file
 * handle under the debug lock.
 */
#include "engine/debug_log.hpp"

#include <cstdarg>
#include <cstdio>

#include "engine/audio_log.hpp"
#include "engine/vt_core.hpp"

namespace {

constexpr const char *kDebugLogName = "VTPNdebug.log";

void writeDebugLog(const char *format, va_list args) {
  // Tested before the lock, so a message costs one relaxed load while logging is off.
  if (!CVTCore::g_bDebug.load(std::memory_order_relaxed)) return;
  CRITSECT_SCOPE(file, CVTCore::g_cDebugLock);
  if (!CVTCore::g_fDebugFile) {
    CVTCore::g_fDebugFile = std::fopen(kDebugLogName, "w+");
    if (!CVTCore::g_fDebugFile) {
      CRITSECT_LEAVE(file);
      return;
    }
  }
  // What the audio threads reported since the last message comes first.
  drainAudioLog(CVTCore::g_fDebugFile);
  std::vfprintf(CVTCore::g_fDebugFile, format, args);
  std::fflush(CVTCore::g_fDebugFile);
  CRITSECT_LEAVE(file);
}

}  // namespace

void debugMsg(const char *format, ...) {
  va_list args;
  va_start(args, format);
  writeDebugLog(format, args);
  va_end(args);
}

void debugMsg2(const char *format, ...) {
  va_list args;
  va_start(args, format);
  writeDebugLog(format, args);
  va_end(args);
}

void debugLogClose() {
  CRITSECT_SCOPE(file, CVTCore::g_cDebugLock);
  drainAudioLog(CVTCore::g_fDebugFile);
  if (CVTCore::g_fDebugFile) std::fclose(CVTCore::g_fDebugFile);
  // Null makes the next message reopen the file instead of writing to a closed handle.
  CVTCore::g_fDebugFile = nullptr;
  CRITSECT_LEAVE(file);
}
