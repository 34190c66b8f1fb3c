#include "engine/debug_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "engine/audio_log.hpp"
#include "engine/vt_core.hpp"

namespace {

constexpr const char *kDebugLogName = "VTPNdebug.log";

// The log lives in the process's working folder, which may be shared: a
// symbolic link planted under its name must not make us truncate and
// write whatever it points to, so a link is refused (O_NOFOLLOW) and the
// log stays off. Created readable by all, as stdio's "w+" would.
std::FILE *openDebugLog() {
  const int fd = ::open(kDebugLogName, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  std::FILE *file = ::fdopen(fd, "w+");
  if (!file) ::close(fd);
  return file;
}

void writeDebugLog(const char *format, va_list args) {
  if (!CVTCore::g_bDebug.load(std::memory_order_relaxed)) return;
  CRITSECT_SCOPE(file, CVTCore::g_cDebugLock);
  if (!CVTCore::g_fDebugFile) {
    CVTCore::g_fDebugFile = openDebugLog();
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
