// ReplayGain analysis of a 10-minute MP3 (decoding included) side by side in
// one run with Debian's mp3gain on the same file and with decoding alone.
// Machines differ threefold in absolute speed: judge the ratios.
//
//   bench_replay_gain [MINUTES]   (default 10)
//
// Target: CalcReplayGain >= 1.2 x the speed of mp3gain.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_files.hpp"
#include "engine/vt_core.hpp"

using namespace analysisbench;

int main(int argc, char **argv) {
  const int minutes = argc > 1 ? std::atoi(argv[1]) : 10;
  const int seconds = minutes * 60;
  const std::string dir = prepare();
  const std::string mp3 = writeMp3(dir, seconds, 0, seconds);
  const int runs = 3;

  const double decode = bestOf(runs, [&] { decodeAll(mp3); });
  float gain = 0.0f;
  const double ours = bestOf(runs, [&] { t_core.CalcReplayGain(mp3.c_str(), &gain, nullptr, nullptr, false, nullptr); });
  double theirs = 1e30;
  for (int i = 0; i < runs; ++i) {
    const double t = timeCommand("mp3gain -s s -q -o '" + mp3 + "' > /dev/null 2>&1");
    if (t < 0) {
      std::fprintf(stderr, "mp3gain failed (is it installed?)\n");
      return 1;
    }
    theirs = std::min(theirs, t);
  }
  auto realtime = [&](double t) { return seconds / t; };
  std::printf("%d-minute VBR MP3, best of %d runs, x real time (higher is faster)\n", minutes, runs);
  std::printf("  decoding alone      %8.0f x\n", realtime(decode));
  std::printf("  mp3gain             %8.0f x\n", realtime(theirs));
  std::printf("  CalcReplayGain      %8.0f x   (gain %.2f dB)\n", realtime(ours), gain);
  std::printf("ratio: CalcReplayGain / mp3gain %.2f (target >= 1.2); / decoding %.2f\n", theirs / ours, decode / ours);
  t_core.CleanUp();
  std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}
