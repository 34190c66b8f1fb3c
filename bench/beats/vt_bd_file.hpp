// vt_bd on a whole open sound file, fed the way the engine feeds it: 16-bit
// interleaved blocks of the size the component asks for.
#pragma once

#include <sndfile.h>

#include <vector>

#include "vt_bd.h"

struct FileBeat {
  double seconds;
  int barPosition;
};

struct FileBeats {
  int found = 0;  // VT_FindBeats' result
  float bpm = 0;
  std::vector<FileBeat> beats;
};

// Reads `file` to its end and closes it.
inline FileBeats detectBeats(SNDFILE *file, const SF_INFO &info) {
  unsigned blockBytes = 0;
  VT_InitBeatDetection(2);
  if (VT_SetConfig(info.channels, static_cast<float>(info.samplerate), static_cast<unsigned>(info.frames),
                   &blockBytes) == 1) {
    std::vector<short> block(blockBytes / sizeof(short));
    while (sf_read_short(file, block.data(), static_cast<sf_count_t>(block.size())) ==
           static_cast<sf_count_t>(block.size())) {
      VT_PutFrame(block.data(), blockBytes);
    }
  }
  sf_close(file);
  VT_FinishProcessing();
  FileBeats result;
  BeatEvent *first = nullptr;
  unsigned count = 0;
  result.found = VT_FindBeats(&result.bpm, &first, &count);
  for (BeatEvent *e = first; e; e = e->next)
    result.beats.push_back({e->keyDown / 1000.0, static_cast<int>(e->scoreBeat)});
  VT_DeleteBeats(first);
  VT_DeInitBeatDetection();
  return result;
}
