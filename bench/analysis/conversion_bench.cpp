// File conversion of a 10-minute song side by side in one run with Debian's
// tools doing the same job on the same file: its MP3 decoded and encoded to
// a 128 kbit/s MP3 (lame --mp3input -b 128) and decoded to WAV (mpg123 -w),
// and its WAV encoded to a 128 kbit/s MP3 (lame -b 128).
// Runs alternate between ours and theirs so that load from other work on
// the machine falls on both. Machines differ in absolute speed: judge the
// ratios.
//
//   bench_conversion [MINUTES]   (default 10)
//
// Targets: to MP3 >= 0.95 x lame; to WAV >= 0.9 x mpg123.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_files.hpp"
#include "engine/vt_core.hpp"

using namespace analysisbench;

namespace {

struct Pair {
  double ours = 1e30, theirs = 1e30;
};

// Best of `runs` alternating runs of our conversion and the tool's.
Pair race(int runs, int format, const std::string &source, const std::string &out, const std::string &tool) {
  Pair best;
  for (int i = 0; i < runs; ++i) {
    int result = 0;
    best.ours = std::min(best.ours, bestOf(1, [&] {
                           result = t_core.ConvertFile(source.c_str(), out.c_str(), nullptr, nullptr, nullptr,
                                                       format, 128);
                         }));
    if (result != 1) {
      std::fprintf(stderr, "ConvertFile answered %d\n", result);
      std::exit(1);
    }
    const double t = timeCommand(tool);
    if (t < 0) {
      std::fprintf(stderr, "failed: %s\n", tool.c_str());
      std::exit(1);
    }
    best.theirs = std::min(best.theirs, t);
  }
  return best;
}

}  // namespace

int main(int argc, char **argv) {
  const int minutes = argc > 1 ? std::atoi(argv[1]) : 10;
  const int seconds = minutes * 60;
  const std::string dir = prepare();
  const std::string mp3 = writeMp3(dir, seconds, 0, seconds);
  const int runs = 3;

  const double decode = bestOf(runs, [&] { decodeAll(mp3); });
  const Pair toMp3 = race(runs, 2, mp3, dir + "/ours.mp3",
                          std::string(LAME_TOOL) + " --quiet --mp3input -b 128 '" + mp3 + "' '" + dir + "/lame.mp3'");
  const std::string wav = dir + "/src.wav";  // the MP3's source, left by writeMp3
  const Pair wavToMp3 =
      race(runs, 2, wav, dir + "/ours-from-wav.mp3", std::string(LAME_TOOL) + " --quiet -b 128 '" + wav + "' '" + dir + "/lame-from-wav.mp3'");
  const Pair toWav =
      race(runs, 1, mp3, dir + "/ours.wav", std::string(MPG123_TOOL) + " -q -w '" + dir + "/mpg123.wav' '" + mp3 + "'");

  auto realtime = [&](double t) { return seconds / t; };
  std::printf("%d-minute stereo 44.1 kHz song (VBR MP3 and its WAV), best of %d alternating runs, x real time (higher is faster)\n",
              minutes, runs);
  std::printf("  decoding alone                 %8.0f x\n", realtime(decode));
  std::printf("  MP3 to MP3 128     ConvertFile %8.0f x   lame --mp3input -b 128 %8.0f x\n", realtime(toMp3.ours),
              realtime(toMp3.theirs));
  std::printf("  WAV to MP3 128     ConvertFile %8.0f x   lame -b 128            %8.0f x\n", realtime(wavToMp3.ours),
              realtime(wavToMp3.theirs));
  std::printf("  MP3 to WAV         ConvertFile %8.0f x   mpg123 -w              %8.0f x\n", realtime(toWav.ours),
              realtime(toWav.theirs));
  std::printf("ratio: MP3 to MP3 ConvertFile / lame %.2f (target >= 0.95)\n", toMp3.theirs / toMp3.ours);
  std::printf("ratio: WAV to MP3 ConvertFile / lame %.2f (target >= 0.95)\n", wavToMp3.theirs / wavToMp3.ours);
  std::printf("ratio: MP3 to WAV ConvertFile / mpg123 %.2f (target >= 0.9)\n", toWav.theirs / toWav.ours);
  t_core.CleanUp();
  std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}
