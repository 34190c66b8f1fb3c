// CVTCore::OpenFile and CloseFile, and the handle table behind them.
//
// Threads: Java threads (the native methods hold "global").
#include "analysis/analysis_handles.hpp"

#include <map>
#include <new>

#include "analysis/analysis_file.hpp"
#include "engine/debug_log.hpp"
#include "engine/vt_core.hpp"

namespace {

using FileTable = std::map<int64_t, std::shared_ptr<OpenAnalysisFile>>;

std::mutex tableLock;
int64_t lastHandle = 0;  // guarded by tableLock

// Guarded by tableLock. Never destroyed: CleanUp may run from the library's
// unload, after static objects are gone.
FileTable &openFiles() {
  static FileTable *table = new FileTable;
  return *table;
}

}  // namespace

OpenAnalysisFile::~OpenAnalysisFile() { t_core._closeFmodSound(sound); }

std::shared_ptr<OpenAnalysisFile> findAnalysisFile(int64_t handle) {
  std::lock_guard<std::mutex> guard(tableLock);
  auto found = openFiles().find(handle);
  return found == openFiles().end() ? nullptr : found->second;
}

void closeAllAnalysisFiles() {
  FileTable closing;
  {
    std::lock_guard<std::mutex> guard(tableLock);
    closing.swap(openFiles());
  }
  // The sounds are released here, outside the table's lock.
}

int CVTCore::OpenFile(const char *path, bool unicode, int64_t *handle) {
  AnalysisSession session;
  CRITSECT_SCOPE(core, m_coreLock);
  if (handle) *handle = 0;
  if (!session.ok()) CRITSECT_RETURN(core, kResultNotInitialised);
  FMOD::Sound *sound = nullptr;
  const int result = _openFmodSound(path, &sound, unicode);
  if (result != kResultOk || !sound) CRITSECT_RETURN(core, result);
  std::shared_ptr<OpenAnalysisFile> file(new (std::nothrow) OpenAnalysisFile(sound));
  if (!file) {
    _closeFmodSound(sound);
    CRITSECT_RETURN(core, kResultOutOfMemory);
  }
  {
    std::lock_guard<std::mutex> guard(tableLock);
    const int64_t next = ++lastHandle;
    openFiles().emplace(next, std::move(file));
    if (handle) *handle = next;
  }
  CRITSECT_RETURN(core, kResultOk);
}

int CVTCore::CloseFile(int64_t handle) {
  AnalysisSession session;
  CRITSECT_SCOPE(core, m_coreLock);
  if (!session.ok()) CRITSECT_RETURN(core, kResultNotInitialised);
  std::shared_ptr<OpenAnalysisFile> file;
  {
    std::lock_guard<std::mutex> guard(tableLock);
    auto found = openFiles().find(handle);
    if (found != openFiles().end()) {
      file = std::move(found->second);
      openFiles().erase(found);
    }
  }
  if (!file) {
    debugMsg("CloseFile: no open file under handle %lld\n", static_cast<long long>(handle));
    CRITSECT_RETURN(core, kAnalysisCannotOpen);
  }
  // A waveform request still running on it keeps the sound until it ends;
  // otherwise it is closed here, under the core lock.
  file.reset();
  CRITSECT_RETURN(core, kResultOk);
}
