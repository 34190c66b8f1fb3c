// CVTCore::CalcSongLength: the sound system's quick length of a file, without
// a full scan (an MPEG file without a length header gets an estimate).
//
// Threads: the calling Java thread, under the core lock (a quick open).
#include "analysis/analysis_file.hpp"
#include "engine/cd_address.hpp"
#include "engine/debug_log.hpp"
#include "engine/errcheck.hpp"
#include "engine/path_strings.hpp"
#include "engine/vt_core.hpp"

namespace {
constexpr FMOD_MODE kLengthMode = 0x20C0;
constexpr FMOD_MODE kLengthModeUnicode = 0x10020C0;

bool namesCdTrack(const char *path, bool unicode) {
  char narrow[256];
  vt_convUnicodeToChar(narrow, sizeof narrow, path, unicode);
  return parseCdTrackAddress(narrow).isCdTrack();
}
}  // namespace

int CVTCore::CalcSongLength(const char *path, uint32_t *lengthMs, bool unicode) {
  AnalysisSession session;
  CRITSECT_SCOPE(core, m_coreLock);
  debugMsg("\n==========\nCalcSongLength(%s)\n==========\n", path ? path : "");
  if (!session.ok()) CRITSECT_RETURN(core, kResultNotInitialised);
  if (!path || !lengthMs) CRITSECT_RETURN(core, kResultBadArgument);

  FMOD::Sound *sound = nullptr;
  // A CD track opens the way the other analyses open it (drive, then the
  // track's sub-sound); its length is the track's own.
  if (namesCdTrack(path, unicode)) {
    const int opened = _openFmodSound(path, &sound, unicode);
    if (opened != kResultOk) CRITSECT_RETURN(core, opened);
    unsigned int length = 0;
    ERRCHECK_HERE(sound->getLength(&length, FMOD_TIMEUNIT_MS));
    *lengthMs = length;
    _closeFmodSound(sound);
    CRITSECT_RETURN(core, kResultOk);
  }
  const FMOD_RESULT result =
      g_SilentSystem->createSound(path, unicode ? kLengthModeUnicode : kLengthMode, nullptr, &sound);
  if (result == FMOD_ERR_CDDA_NODISC || result == FMOD_ERR_FILE_BAD || result == FMOD_ERR_FORMAT) {
    if (sound) _closeFmodSound(sound);
    CRITSECT_RETURN(core, result == FMOD_ERR_CDDA_NODISC ? kAnalysisNoDisc : kAnalysisUnsupportedFile);
  }
  ERRCHECK_HERE(result);
  if (sound) {
    unsigned int length = 0;
    ERRCHECK_HERE(sound->getLength(&length, FMOD_TIMEUNIT_MS));
    *lengthMs = length;
    _closeFmodSound(sound);
  }
  CRITSECT_RETURN(core, result == FMOD_OK ? kResultOk : 0);
}
