// The table of files Java keeps open for waveform requests. Handles are
// numbers counted up from 1 and never reused, so a stale, doubled or forged
// handle finds nothing and touches nothing.
//
// Threads: Java threads. The table has a lock of its own (innermost).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "fmod.hpp"

struct OpenAnalysisFile {
  explicit OpenAnalysisFile(FMOD::Sound *opened) : sound(opened) {}
  // Closes the sound: when CloseFile has dropped the file from the table and
  // the last waveform request on it has ended.
  ~OpenAnalysisFile();
  OpenAnalysisFile(const OpenAnalysisFile &) = delete;
  OpenAnalysisFile &operator=(const OpenAnalysisFile &) = delete;

  FMOD::Sound *sound;
  // Held by a waveform request for its run: requests on one file (which
  // share its block buffer and read position) take turns.
  std::mutex inUse;
};

// The open file under the handle, or null.
std::shared_ptr<OpenAnalysisFile> findAnalysisFile(int64_t handle);
// Drops every open file; for CleanUp, before the silent system goes.
void closeAllAnalysisFiles();
