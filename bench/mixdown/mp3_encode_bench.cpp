// Encoding speed of the MP3 wrapper against Debian's lame tool, side by side
// in one run on the same file with the same settings (128 kbit/s joint
// stereo constant bitrate, no bit reservoir, information tag). Both read the
// same WAV and write an MP3; each is run three times alternately and the
// best run counts. The target: the wrapper at >= 0.95 x the tool's speed.
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "mixdown/mp3_encoder.hpp"

namespace {

constexpr int kRate = 44100;

// The steady clock never jumps when the system time is adjusted, so differences between two
// readings are valid durations.
double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Counts only children that have ended and been waited for, so a run's cost shows up here after
// waitpid and not before.
double childCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double selfCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Music-like material: chords that change every half second over noise.
void writeSource(const std::string &path, double seconds) {
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) std::exit(2);
  // The fixed seed gives the same noise and chords on each run with the same standard library.
  std::mt19937 rng(42);
  std::normal_distribution<double> noise(0.0, 0.02);
  std::uniform_real_distribution<double> pitch(80.0, 2000.0);
  const size_t frames = static_cast<size_t>(seconds * kRate);
  std::vector<short> block(2 * 4410);
  double f[3] = {220, 277, 330};
  double phase[3] = {0, 0, 0};
  for (size_t at = 0; at < frames;) {
    // Works because 4410 divides 22050: the test hits at frame 0, 22050, 44100 and so on, every
    // fifth block. A block size that doesn't divide it would make chord changes rarer. The hit at
    // frame 0 also replaces the initial pitches.
    if (at % (kRate / 2) == 0)
      for (double &x : f) x = pitch(rng);
    const size_t n = std::min<size_t>(4410, frames - at);
    for (size_t i = 0; i < n; ++i) {
      double v = 0;
      for (int k = 0; k < 3; ++k) {
        // Accumulating the phase keeps the waveform continuous when the pitch changes; computing
        // it from the frame number would put a click at each chord.
        phase[k] += 2 * M_PI * f[k] / kRate;
        v += 0.2 * std::sin(phase[k]);
      }
      // The three sines sum to at most 0.6, so the peak is about 0.6 * 0.8 * 32767 = 15728 plus a
      // little noise, well inside a short. Separate noise draws and the 0.9 factor make the
      // channels similar but not equal.
      block[2 * i] = static_cast<short>(std::lround((v + noise(rng)) * 32767 * 0.8));
      block[2 * i + 1] = static_cast<short>(std::lround((v * 0.9 + noise(rng)) * 32767 * 0.8));
    }
    sf_writef_short(file, block.data(), static_cast<sf_count_t>(n));
    at += n;
  }
  sf_close(file);
}

struct Run {
  double wall = 0, cpu = 0;
};

// Wall time includes starting the process as well as the tool's own reading and writing.
Run runTool(const std::string &in, const std::string &out) {
  const double c0 = childCpuSeconds(), t0 = now();
  const pid_t pid = fork();
  if (pid == 0) {
    execl(LAME_TOOL, "lame", "--quiet", "-b", "128", "-m", "j", "--nores", in.c_str(), out.c_str(),
          static_cast<char *>(nullptr));
    // Reached only if execl fails. _exit skips the parent's exit handlers and stdio buffers copied
    // by fork, and the parent turns the status 127 into exit code 3.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(3);
  return {now() - t0, childCpuSeconds() - c0};
}

// Reading the WAV, writing the MP3 and finishing the stream all fall inside the timing, to match
// what the tool does in its run.
Run runWrapper(const std::string &in, const std::string &out) {
  const double c0 = selfCpuSeconds(), t0 = now();
  SF_INFO info{};
  SNDFILE *source = sf_open(in.c_str(), SFM_READ, &info);
  if (!source) std::exit(4);
  const MPE_CONFIG config = mixDownMp3Config(static_cast<unsigned long>(info.samplerate), info.channels, 128);
  unsigned long chunk = 0, capacity = 0, stream = 0;
  if (mpeInitStream(&config, &chunk, &capacity, &stream) != 0) std::exit(5);
  std::vector<short> pcm(chunk);
  std::vector<unsigned char> bytes(capacity);
  FILE *file = std::fopen(out.c_str(), "wb+");
  if (!file) std::exit(6);
  unsigned long length = 0;
  for (;;) {
    // The chunk counts samples over both channels, hence half as many frames. The last read may be
    // shorter, so the encoder gets the count really read; the factor 2 relies on the stereo
    // source.
    const sf_count_t frames = sf_readf_short(source, pcm.data(), static_cast<sf_count_t>(chunk / 2));
    if (frames <= 0) break;
    if (mpeEncodeChunk(stream, static_cast<unsigned long>(frames) * 2, pcm.data(), bytes.data(), &length) != 0)
      std::exit(7);
    std::fwrite(bytes.data(), 1, length, file);
  }
  // Closing the stream can hand back remaining bytes, which must be written before the file is
  // closed.
  mpeDeinitStream(stream, bytes.data(), &length);
  std::fwrite(bytes.data(), 1, length, file);
  std::fclose(file);
  sf_close(source);
  // Takes the path, not the open file, so it comes after fclose has flushed everything to disk.
  mpeFinishStream(stream, out.c_str());
  return {now() - t0, selfCpuSeconds() - c0};
}

}  // namespace

int main(int argc, char **argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 600.0;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("bench-mp3-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string wav = (dir / "source.wav").string();
  writeSource(wav, seconds);
  std::printf("source: %.0f s stereo 44.1 kHz; 128 kbit/s joint stereo CBR, no bit reservoir, info tag\n", seconds);
  std::fflush(stdout);

  Run bestTool{1e9, 1e9}, bestWrapper{1e9, 1e9};
  for (int round = 0; round < 3; ++round) {
    const Run tool = runTool(wav, (dir / "tool.mp3").string());
    const Run wrapper = runWrapper(wav, (dir / "wrapper.mp3").string());
    // Wall and CPU minimums are kept separately and may come from different rounds.
    bestTool.wall = std::min(bestTool.wall, tool.wall), bestTool.cpu = std::min(bestTool.cpu, tool.cpu);
    bestWrapper.wall = std::min(bestWrapper.wall, wrapper.wall);
    bestWrapper.cpu = std::min(bestWrapper.cpu, wrapper.cpu);
  }
  const auto size = [&](const char *name) { return std::filesystem::file_size(dir / name); };
  std::printf("%-22s %10s %10s %12s %12s\n", "", "wall s", "cpu s", "x real time", "bytes");
  std::printf("%-22s %10.2f %10.2f %12.1f %12ju\n", "lame tool (reference)", bestTool.wall, bestTool.cpu,
              seconds / bestTool.wall, static_cast<uintmax_t>(size("tool.mp3")));
  std::printf("%-22s %10.2f %10.2f %12.1f %12ju\n", "encoder wrapper", bestWrapper.wall, bestWrapper.cpu,
              seconds / bestWrapper.wall, static_cast<uintmax_t>(size("wrapper.mp3")));
  // Tool time over wrapper time, so higher favours the wrapper: 10 s against 8 s gives 1.25. Only
  // the CPU ratio decides the target.
  const double wallRatio = bestTool.wall / bestWrapper.wall, cpuRatio = bestTool.cpu / bestWrapper.cpu;
  std::printf("speed ratio wrapper/tool: wall %.3f, cpu %.3f (target >= 0.95): %s\n", wallRatio, cpuRatio,
              cpuRatio >= 0.95 ? "met" : "NOT met");
  std::filesystem::remove_all(dir);
  return 0;
}
