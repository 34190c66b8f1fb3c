/*
 * Times work for the analysis benchmarks and makes the audio they run on. prepare supplies the
 * folder that writeMp3 fills with a synthesised WAV and its MP3, and decodeAll then reads that MP3
 * from start to end as the decoding baseline. A failed chdir, engine start, encode or analysis
 * open ends the process, while timeCommand leaves a failed command to its caller.
 */
#include "bench_files.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "analysis/analysis_file.hpp"
#include "engine/vt_core.hpp"

namespace analysisbench {

double bestOf(int runs, const std::function<void()> &work) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    // The minimum discards runs slowed by other load; with zero runs the 1e30 start value comes
    // back.
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

double timeCommand(const std::string &command) {
  const auto t0 = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1.0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string prepare() {
  char dirTemplate[] = "/tmp/deckengine-analysis-bench-XXXXXX";
  const std::string dir = mkdtemp(dirTemplate);
  if (chdir(dir.c_str()) != 0) std::exit(1);
  if (t_core.InitPlayer(3, 1, 44100) != 1) {
    std::fprintf(stderr, "the engine did not initialise\n");
    std::exit(1);
  }
  return dir;
}

std::string writeMp3(const std::string &dir, int seconds, int loudFrom, int loudTo) {
  const std::string wav = dir + "/src.wav", mp3 = dir + "/src.mp3";
  FILE *f = std::fopen(wav.c_str(), "wb");
  // A frame is two 16-bit samples, so 600 s gives 26460000 frames and 105840000 bytes.
  const uint32_t frames = static_cast<uint32_t>(seconds) * 44100, bytes = frames * 4;
  auto u32 = [f](uint32_t v) { std::fwrite(&v, 4, 1, f); };
  auto u16 = [f](uint16_t v) { std::fwrite(&v, 2, 1, f); };
  std::fwrite("RIFF", 1, 4, f), u32(36 + bytes), std::fwrite("WAVEfmt ", 1, 8, f), u32(16);
  u16(1), u16(2), u32(44100), u32(44100 * 4), u16(4), u16(16), std::fwrite("data", 1, 4, f), u32(bytes);
  std::vector<int16_t> block(2 * 44100);
  uint32_t state = 1;
  for (int s = 0; s < seconds; ++s) {
    const bool loud = s >= loudFrom && s < loudTo;
    for (int i = 0; i < 44100; ++i) {
      const double t = (s * 44100 + i) / 44100.0;
      for (int c = 0; c < 2; ++c) {
        // The fixed start state makes the noise identical on every run, so results stay
        // comparable.
        state = state * 1664525u + 1013904223u;
        // The remainder is 0 to 100, so the noise spans -50 to 50; with both tones the peak stays
        // within 12050, which fits int16_t.
        double v = static_cast<int>(state >> 16) % 101 - 50;
        if (loud) v += 9000 * std::sin(2 * M_PI * (220 + 110 * c) * t) + 3000 * std::sin(2 * M_PI * 3520 * t);
        block[2 * i + c] = static_cast<int16_t>(v);
      }
    }
    std::fwrite(block.data(), 2, block.size(), f);
  }
  // Closing flushes the WAV, which lame reads next.
  std::fclose(f);
  if (std::system(("lame --quiet -V 2 '" + wav + "' '" + mp3 + "'").c_str()) != 0) {
    std::fprintf(stderr, "encoding the test file failed (lame must be installed)\n");
    std::exit(1);
  }
  return mp3;
}

void decodeAll(const std::string &path, unsigned int framesPerRead) {
  AnalysisSession session;
  AnalysisSound sound;
  if (sound.open(path.c_str(), false) != 1) std::exit(1);
  const AnalysisFormat format = readAnalysisFormat(sound.get());
  std::vector<int16_t> pcm(static_cast<size_t>(framesPerRead) * format.channels);
  sound.get()->seekData(0);
  unsigned int got = 0;
  do {
    // A short read marks the end; sizes are in bytes, two per sample.
    sound.get()->readData(pcm.data(), static_cast<unsigned int>(pcm.size() * 2), &got);
  } while (got == pcm.size() * 2);
}

}  // namespace analysisbench
