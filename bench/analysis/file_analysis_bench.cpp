// Silence detection and the waveform overview on a 10-minute MP3, side by
// side in one run with decoding alone and with ffmpeg's silencedetect on the
// same file. Machines differ threefold in absolute speed: judge the ratios.
//
//   bench_file_analysis [MINUTES]   (default 10)
//
// The file is a quiet noise floor with music only around its middle, so
// that both silence scans cross half the file each (the worst case: the
// whole file is decoded). Targets: silence >= ffmpeg and >= decoding;
// waveform at 10 ms per point >= 0.9 x decoding.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_files.hpp"
#include "engine/vt_core.hpp"

using namespace analysisbench;

int main(int argc, char **argv) {
  const int minutes = argc > 1 ? std::atoi(argv[1]) : 10;
  const int seconds = minutes * 60;
  const std::string dir = prepare();
  const std::string mp3 = writeMp3(dir, seconds, seconds / 2 - 1, seconds / 2 + 1);
  const int runs = 3;

  const double decode = bestOf(runs, [&] { decodeAll(mp3); });
  const double decodeSmall = bestOf(runs, [&] { decodeAll(mp3, 4096); });
  uint32_t start = 0, end = 0;
  const double silence = bestOf(runs, [&] { t_core.CalcSilence(mp3.c_str(), &start, &end, 1.0f, 1.0f, false); });
  uint32_t dbStart = 0, dbEnd = 0;
  const double silenceDb = bestOf(runs, [&] { t_core.CalcSilenceDB(mp3.c_str(), &dbStart, &dbEnd, -60.0f, false); });
  double ffmpeg = 1e30;
  for (int i = 0; i < runs; ++i) {
    const double t = timeCommand("ffmpeg -nostdin -v error -i '" + mp3 + "' -af silencedetect=n=-40dB:d=0.5 -f null -");
    if (t < 0) {
      std::fprintf(stderr, "ffmpeg failed\n");
      return 1;
    }
    ffmpeg = std::min(ffmpeg, t);
  }
  std::vector<uint8_t> points(static_cast<size_t>(seconds) * 100 * 4);
  const double waveform = bestOf(runs, [&] {
    int64_t handle = 0;
    t_core.OpenFile(mp3.c_str(), false, &handle);
    t_core.CalcWaveForm(handle, 0, points.data(), static_cast<uint32_t>(points.size()), 10.0);
    t_core.CloseFile(handle);
  });

  auto realtime = [&](double t) { return seconds / t; };
  std::printf("%d-minute VBR MP3, best of %d runs, x real time (higher is faster)\n", minutes, runs);
  std::printf("  decoding alone            %8.0f x\n", realtime(decode));
  std::printf("  decoding, 4096-frame reads %7.0f x\n", realtime(decodeSmall));
  std::printf("  ffmpeg silencedetect      %8.0f x\n", realtime(ffmpeg));
  std::printf("  CalcSilence 1 %%           %8.0f x   (found %u..%u ms)\n", realtime(silence), start, end);
  std::printf("  CalcSilenceDB -60 dB      %8.0f x   (found %u..%u ms)\n", realtime(silenceDb), dbStart, dbEnd);
  std::printf("  CalcWaveForm 10 ms/point  %8.0f x\n", realtime(waveform));
  std::printf("ratios: CalcSilence / ffmpeg %.2f (target >= 1), / decoding %.2f (>= 1)\n", ffmpeg / silence,
              decode / silence);
  std::printf("        CalcSilenceDB / ffmpeg %.2f, / decoding %.2f\n", ffmpeg / silenceDb, decode / silenceDb);
  std::printf("        CalcWaveForm / decoding %.2f (target >= 0.9)\n", decode / waveform);
  t_core.CleanUp();
  std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}
