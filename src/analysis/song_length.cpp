// CVTCore::CalcSongLength: the sound system's quick length of a file, without
// a full scan (an MPEG file without a length header gets an estimate).
//
// Threads: the calling Java thread, under the core lock (a quick open).
#include "analysis/analysis_file.hpp"
#include "engine/debug_log.hpp"
#include "engine/errcheck.hpp"
#include "engine/vt_core.hpp"

namespace {
constexpr FMOD_MODE kLengthMode = 0x20C0;
constexpr FMOD_MODE kLengthModeUnicode = 0x10020C0;
}  // namespace

int CVTCore::CalcSongLength(const char *path, uint32_t *lengthMs, bool unicode) {
  AnalysisSession session;
  CRITSECT_SCOPE(m_coreLock);
  debugMsg("\n==========\nCalcSongLength(%s)\n==========\n", path ? path : "");
  if (!session.ok()) return kResultNotInitialised;
  if (!path || !lengthMs) return kResultBadArgument;

  FMOD::Sound *sound = nullptr;
  const FMOD_RESULT result =
      g_SilentSystem->createSound(path, unicode ? kLengthModeUnicode : kLengthMode, nullptr, &sound);
  if (result == FMOD_ERR_CDDA_NODISC || result == FMOD_ERR_FILE_BAD || result == FMOD_ERR_FORMAT) {
    if (sound) _closeFmodSound(sound);
    return result == FMOD_ERR_CDDA_NODISC ? kAnalysisNoDisc : kAnalysisUnsupportedFile;
  }
  ERRCHECK_HERE(result);
  if (sound) {
    unsigned int length = 0;
    ERRCHECK_HERE(sound->getLength(&length, FMOD_TIMEUNIT_MS));
    *lengthMs = length;
    _closeFmodSound(sound);
  }
  return result == FMOD_OK ? kResultOk : 0;
}
