// CVTCore::_openFmodSound and _closeFmodSound: files and CD tracks opened
// on the silent system for analysis, each with its MyBlockBuffer.
//
// Threads: the calling Java thread, under whatever lock the caller holds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "analysis/analysis_file.hpp"
#include "engine/cd_address.hpp"
#include "engine/debug_log.hpp"
#include "engine/errcheck.hpp"
#include "engine/path_strings.hpp"
#include "engine/player_list.hpp"
#include "engine/vt_core.hpp"

namespace {

constexpr FMOD_MODE kFileMode = 0xE0CA;
constexpr FMOD_MODE kFileModeUnicode = 0x100E0CA;
constexpr FMOD_MODE kCdMode = 0x60C0;
constexpr size_t kPathBuffer = 256;

// Whether `path` is a regular file this process can read, found out
// without blocking: opening a FIFO for reading waits for a writer, with
// the caller's locks held, and a device is no song.
bool readableRegularFile(const char *path) {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return regular;
}

// Opens the CD device and takes its track `index` (0-based); the parent
// stream is handed back so that it is released with the track.
int openCdTrack(const char *device, int index, FMOD::Sound **track, FMOD::Sound **parent) {
  FMOD::Sound *cd = nullptr;
  ERRCHECK_AS("_openFmodSound", g_SilentSystem->createStream(device, kCdMode, nullptr, &cd));
  if (!cd) return kAnalysisCannotOpen;
  int count = 0;
  ERRCHECK_AS("_openFmodSound", cd->getNumSubSounds(&count));
  if (index < 0 || index >= count) {
    ERRCHECK_AS("_openFmodSound", cd->release());
    return kAnalysisCannotOpen;
  }
  FMOD::Sound *sub = nullptr;
  ERRCHECK_AS("_openFmodSound", cd->getSubSound(index, &sub));
  if (!sub) {
    ERRCHECK_AS("_openFmodSound", cd->release());
    return kAnalysisCannotOpen;
  }
  *track = sub;
  *parent = cd;
  return kResultOk;
}

}  // namespace

int CVTCore::_openFmodSound(const char *path, FMOD::Sound **sound, bool unicode) {
  if (!path || !sound) return kResultBadArgument;
  if (!g_SilentSystem) return kResultNotInitialised;
  const int valid = IsValidFileType(path, unicode);
  if (valid != kResultOk) {
    std::printf("no valid file type!\n");
    std::fflush(stdout);
    return valid;
  }
  std::unique_ptr<MyBlockBuffer> cache(new (std::nothrow) MyBlockBuffer);
  if (!cache) return kResultOutOfMemory;
  debugMsg("\n==========\n_openFmodSound(%s)\n==========\n", path);

  FMOD::Sound *opened = nullptr;
  FMOD::Sound *parent = nullptr;
  char converted[kPathBuffer];
  vt_convUnicodeToChar(converted, sizeof converted, path, unicode);
  const CdTrackAddress cd = parseCdTrackAddress(converted);
  if (cd.form == CdTrackAddress::Form::kTrackFile) {
    if (!cd.hasNumber) return kAnalysisCannotOpen;
    const int result = openCdTrack(cd.device.c_str(), cd.subSoundIndex(), &opened, &parent);
    if (result != kResultOk) return result;
  } else if (cd.form == CdTrackAddress::Form::kAddress) {
    debugMsg("LoadFile: cddevice: %s discid: %s tracknr: %s\n", cd.device.c_str(), cd.discId.c_str(),
             cd.trackText.c_str());
    // A malformed address is refused before the drive is touched.
    if (!cd.hasNumber) return kAnalysisBadTrack;
    const int result = openCdTrack(cd.device.c_str(), cd.subSoundIndex(), &opened, &parent);
    if (result != kResultOk) return result;
  } else {
    if (!unicode && !readableRegularFile(path)) return kAnalysisCannotOpen;
    const FMOD_RESULT result =
        g_SilentSystem->createSound(path, unicode ? kFileModeUnicode : kFileMode, nullptr, &opened);
    if (result == FMOD_ERR_FORMAT || !opened) {
      if (result != FMOD_ERR_FORMAT) ERRCHECK_HERE(result);
      return kAnalysisUnsupportedFile;
    }
    ERRCHECK_HERE(result);
  }

  cache->sound = opened;
  cache->parent = parent;
  ERRCHECK_HERE(opened->setUserData(cache.release()));
  *sound = opened;
  return kResultOk;
}

int CVTCore::_closeFmodSound(FMOD::Sound *sound) {
  if (!CPlayerList::isInitialized() || !g_SilentSystem) return kResultNotInitialised;
  if (!sound) return kAnalysisCannotOpen;
  void *data = nullptr;
  ERRCHECK_HERE(sound->getUserData(&data));
  auto *cache = static_cast<MyBlockBuffer *>(data);
  FMOD::Sound *parent = cache ? cache->parent : nullptr;
  delete cache;
  ERRCHECK_HERE(sound->setUserData(nullptr));
  // A CD track goes with the stream it belongs to.
  ERRCHECK_HERE(parent ? parent->release() : sound->release());
  return kResultOk;
}
