// Runs vt_bd on one audio file, fed the way the engine feeds it (16-bit
// interleaved blocks of the size the component asks for, decoding included),
// and prints the tempo, then one line per beat: seconds and bar position.
// The corpus evaluation (evaluate.py) runs it beside the anchors.
//
//   bench_beat_file FILE
#include <sndfile.h>

#include <cstdio>

#include "sound_file_arg.hpp"
#include "vt_bd_file.hpp"

int main(int argc, char **argv) {
  SF_INFO info{};
  int exitCode = 0;
  SNDFILE *file = openFileArgument(argc, argv, &info, &exitCode);
  if (!file) return exitCode;
  const FileBeats found = detectBeats(file, info);
  std::printf("bpm %.4f %d\n", found.bpm, found.found);
  for (const FileBeat &beat : found.beats) std::printf("%.4f %d\n", beat.seconds, beat.barPosition);
  return 0;
}
