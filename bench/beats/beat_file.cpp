// Runs vt_bd on one audio file, fed the way the engine feeds it (16-bit
// interleaved blocks of the size the component asks for, decoding included),
// and prints the tempo, then one line per beat: seconds and bar position.
// The corpus evaluation (evaluate.py) runs it beside the anchors.
//
//   bench_beat_file FILE
#include "vt_bd.h"

#include <sndfile.h>

#include <cstdio>
#include <vector>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  SF_INFO info{};
  SNDFILE *file = sf_open(argv[1], SFM_READ, &info);
  if (!file) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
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
  float bpm = 0;
  BeatEvent *first = nullptr;
  unsigned count = 0;
  const int found = VT_FindBeats(&bpm, &first, &count);
  std::printf("bpm %.4f %d\n", bpm, found);
  for (BeatEvent *e = first; e; e = e->next) std::printf("%.4f %d\n", e->keyDown / 1000.0, static_cast<int>(e->scoreBeat));
  VT_DeleteBeats(first);
  VT_DeInitBeatDetection();
  return 0;
}
