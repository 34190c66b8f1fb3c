// Stretches a 60-second stereo 44.1 kHz file by tempo 1.08 through vt_ts_read
// in 1024-frame reads, and the same file through `soundstretch -tempo=8`.
// Both read the WAV from disk and write a 16-bit WAV back, so each side does
// the whole job. Each runs kRuns times, alternating; the fastest run of each
// counts (the machine is shared, and the fastest run is the least disturbed).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "vt_ts.h"
#include "wav_file.hpp"

extern char **environ;

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr double kSeconds = 60.0;
// Must agree with the -tempo=8 argument in runSoundstretch and with the text main prints: 8
// percent faster is a factor of 1.08.
constexpr float kTempo = 1.08f;
constexpr int kReadFrames = 1024;
constexpr int kRuns = 3;

using Clock = std::chrono::steady_clock;

// Music-like test material: a chord, a moving bass line and a noise bed.
void writeSourceFile(const std::string &path) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::perror(path.c_str());
    std::exit(1);
  }
  const uint32_t frames = static_cast<uint32_t>(kSeconds * kRate);
  bench::writeWavHeader(f, kRate, kChannels, frames);
  // The fixed seed repeats the same noise sequence on every launch, so results from different
  // launches compare like with like.
  std::mt19937 gen(1);
  std::normal_distribution<double> noise(0.0, 0.05);
  std::vector<int16_t> block;
  for (uint32_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    // The bass steps every half second through 55, 68.75, 82.5 and 96.25 Hz, then starts over. At
    // t = 1.6, int(3.2) % 4 is 3, giving 55 * 1.75 = 96.25.
    const double bass = 55.0 * (1 + static_cast<int>(t * 2) % 4 * 0.25);
    const double v = 0.25 * std::sin(2 * M_PI * bass * t) + 0.12 * std::sin(2 * M_PI * 440.0 * t) +
                     0.1 * std::sin(2 * M_PI * 554.4 * t) + 0.08 * std::sin(2 * M_PI * 659.3 * t);
    for (int c = 0; c < kChannels; ++c) {
      // Noise is drawn once per channel, so left and right differ. The tones peak at 0.55 at most;
      // the clamp catches rare large noise values before the 16-bit cast.
      const double s = std::clamp(v + noise(gen), -1.0, 1.0);
      block.push_back(static_cast<int16_t>(std::lrint(s * 32767.0)));
    }
    if (block.size() >= 8192) {
      std::fwrite(block.data(), 2, block.size(), f);
      block.clear();
    }
  }
  // Writes what the loop left below its threshold: 2,646,000 stereo frames are 5,292,000 samples,
  // which leaves 8,160 after 645 full blocks.
  std::fwrite(block.data(), 2, block.size(), f);
  std::fclose(f);
}

// Handed to the stretcher as the callback's user pointer. It lives on runVtTs's stack, so the
// handle must be released before that function returns.
struct FileSource {
  std::FILE *file;
};

// Reads the song straight from the file, as a deck reads its decoded song;
// past the end it reports the full count with the rest left silent.
int pullFromFile(void *buffer, unsigned int bytes, unsigned int *delivered, void *user) {
  if (user == nullptr) return -5;
  auto *src = static_cast<FileSource *>(user);
  std::fread(buffer, 1, bytes, src->file);
  *delivered = bytes;
  return 1;
}

double runVtTs(const std::string &in, const std::string &out) {
  // The clock starts before the files are opened and is read after they are closed, so disk work
  // counts as it does for the other program.
  const auto start = Clock::now();
  FileSource src{std::fopen(in.c_str(), "rb")};
  std::FILE *dst = std::fopen(out.c_str(), "wb");
  if (src.file == nullptr || dst == nullptr) {
    std::fprintf(stderr, "cannot open benchmark files\n");
    std::exit(1);
  }
  // Skips the 44-byte header, which would otherwise be stretched as if it were audio.
  std::fseek(src.file, 44, SEEK_SET);
  vt_ts_handle h = nullptr;
  vt_ts_create(&pullFromFile, &src, &h);
  vt_ts_reset(h);
  vt_ts_setparam(h, VT_TS_PARAM_TEMPO, 1.0f);
  vt_ts_setparam(h, VT_TS_PARAM_RESERVED, 1.0f);
  vt_ts_setparam(h, VT_TS_PARAM_KEY, 1.0f);
  vt_ts_setparam(h, VT_TS_PARAM_SAMPLE_RATE, static_cast<float>(kRate));
  vt_ts_setparam(h, VT_TS_PARAM_CHANNELS, static_cast<float>(kChannels));
  vt_ts_setparam(h, VT_TS_PARAM_TEMPO, kTempo);

  // The output is shorter by the tempo factor. As a float, 1.08 is slightly above 1.08, so the
  // quotient falls just under 2,450,000 and truncates to 2,449,999 frames.
  const auto outFrames = static_cast<uint32_t>(kSeconds * kRate / kTempo);
  bench::writeWavHeader(dst, kRate, kChannels, outFrames);
  std::vector<float> floats(static_cast<std::size_t>(kReadFrames) * kChannels);
  std::vector<int16_t> pcm(floats.size());
  for (uint32_t done = 0; done < outFrames; done += kReadFrames) {
    // The last read is cut to what remains: after 2,392 full reads, 591 frames are left.
    const int n = static_cast<int>(std::min<uint32_t>(kReadFrames, outFrames - done));
    vt_ts_read(h, floats.data(), n, kChannels, 2);
    // The deck's conversion: times 32768, truncated, kept in range.
    for (std::size_t i = 0; i < static_cast<std::size_t>(n) * kChannels; ++i) {
      // A full-scale 1.0 becomes 32768, one more than int16_t holds, so it is clamped to 32767;
      // -1.0 gives -32768, which fits.
      pcm[i] = static_cast<int16_t>(std::clamp(floats[i] * 32768.0f, -32768.0f, 32767.0f));
    }
    std::fwrite(pcm.data(), 2, static_cast<std::size_t>(n) * kChannels, dst);
  }
  vt_ts_release(h);
  std::fclose(dst);
  std::fclose(src.file);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double runSoundstretch(const std::string &in, const std::string &out) {
  // These strings own the characters argv points to, so the vector must stay alive and unchanged
  // until the spawn call returns.
  std::vector<std::string> args = {SOUNDSTRETCH_PATH, in, out, "-tempo=8"};
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's output is discarded, keeping its messages out of the benchmark report.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  // Only the argument setup is left out; starting the process is part of the measured time.
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::perror("soundstretch");
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  // A run that died from a signal or returned an error ends the benchmark; otherwise a quick
  // failure could count as the fastest run.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "soundstretch failed\n");
    std::exit(1);
  }
  return seconds;
}

}  // namespace

int main() {
  // mkdtemp replaces the X characters in place, so this has to be a writable array, and dir points
  // into it.
  char dirTemplate[] = "/tmp/bench_timestretch_XXXXXX";
  const char *dir = mkdtemp(dirTemplate);
  if (dir == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string in = std::string(dir) + "/source.wav";
  const std::string outOurs = std::string(dir) + "/vt_ts.wav";
  const std::string outTheirs = std::string(dir) + "/soundstretch.wav";
  writeSourceFile(in);

  // Larger than any real run time, so the first run always replaces it.
  double ours = 1e30, theirs = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    ours = std::min(ours, runVtTs(in, outOurs));
    theirs = std::min(theirs, runSoundstretch(in, outTheirs));
  }
  std::remove(in.c_str());
  std::remove(outOurs.c_str());
  std::remove(outTheirs.c_str());
  // rmdir removes only an empty directory, so the three files have to go first.
  rmdir(dir);

  // Seconds of audio per second of work, so higher is faster: 0.5 s gives 120. The printed ratio
  // therefore exceeds 1 when vt_ts is the quicker one.
  const double oursSpeed = kSeconds / ours;
  const double theirsSpeed = kSeconds / theirs;
  std::printf("time stretch, 60 s stereo 44.1 kHz 16-bit WAV, tempo 1.08, best of %d runs\n", kRuns);
  std::printf("  vt_ts_read (1024-frame reads): %7.3f s  %6.1f x real time\n", ours, oursSpeed);
  std::printf("  soundstretch -tempo=8:         %7.3f s  %6.1f x real time\n", theirs, theirsSpeed);
  std::printf("  ratio vt_ts / soundstretch:    %.2f (target >= 0.90)\n", oursSpeed / theirsSpeed);
  return 0;
}
