// How fast a sample starts, and whether the sampler's card keeps time with
// every slot playing at once. The engine runs on a virtual stereo device at
// real-time speed with the engine's default blocks (1024 frames x 8) and a
// capture of what it played.
//
// latency: a sample whose first frame is loud is fired N times (WAV, and
//   MP3 where lame is installed; both held compressed and decoded while
//   playing). Block k of the capture is the mixer's k-th block, so the
//   block holding the first frame, against the blocks mixed before the call,
//   says how many blocks the trigger took: 0 = the block being mixed or the
//   very next. Target: at most one block. Also reports the call's own time.
// load: the 65 slots fired as fast as the calls go, each a 4 s MP3 (WAV
//   without lame), playing together; reports the mixer's CPU per block
//   against the block's duration and its missed deadlines, side by side
//   with the same device idle for as long in the same run. A miss while a
//   stall canary (one thread per processor at the mixer's priority) was
//   held up as well is the machine's, not the mixer's. Target: no miss of
//   the mixer's own.
//
//   bin/bench_sampler          20 triggers per format, 20 s of load
//   bin/bench_sampler quick    8 triggers per format, 6 s of load
#include <sndfile.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_state.hpp"
#include "engine/vt_core.hpp"
#include "master/sampler.hpp"
#include "soundlib_diagnostics.h"
#include "stall_canary.hpp"

namespace {

constexpr int kRate = 44100;
namespace fs = std::filesystem;

// A stereo sample: the first frame at 0.5, then a quiet tone and noise.
void writeSample(const std::string &path, double seconds, double level) {
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  const size_t frames = static_cast<size_t>(seconds * kRate);
  std::vector<short> pcm(frames * 2);
  uint32_t noise = 7;
  for (size_t i = 0; i < frames; ++i) {
    noise = noise * 1664525u + 1013904223u;
    const double t = static_cast<double>(i) / kRate;
    const double v = i == 0 ? 0.5 : level * (std::sin(2 * M_PI * 660 * t) + ((noise >> 16) / 65536.0 - 0.5));
    pcm[2 * i] = pcm[2 * i + 1] = static_cast<short>(std::lround(v * 32767.0));
  }
  sf_writef_short(file, pcm.data(), static_cast<sf_count_t>(frames));
  sf_close(file);
}

bool encodeMp3(const std::string &wav, const std::string &mp3) {
#ifdef LAME_PATH
  const std::string command = std::string(LAME_PATH) + " --quiet -b 192 '" + wav + "' '" + mp3 + "'";
  return std::system(command.c_str()) == 0;
#else
  (void)wav;
  (void)mp3;
  return false;
#endif
}

// The first frame of a sound louder than `threshold` as decoded on its
// own: an MP3 starts with the encoder's delay.
size_t firstLoudFrame(const std::string &path, float threshold) {
  FMOD::Sound *sound = nullptr;
  if (g_SilentSystem->createSound(path.c_str(), FMOD_OPENONLY | FMOD_2D, nullptr, &sound) != FMOD_OK) return 0;
  std::vector<short> pcm(2 * 8192);
  unsigned int read = 0;
  sound->readData(pcm.data(), static_cast<unsigned int>(pcm.size() * sizeof(short)), &read);
  sound->release();
  for (size_t i = 0; i < read / sizeof(short); ++i)
    if (std::fabs(pcm[i] / 32768.0f) > threshold) return i / 2;
  return 0;
}

struct Capture {
  std::vector<float> left;
};

Capture readCapture(const std::string &path) {
  SF_INFO info{};
  SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
  Capture c;
  if (!file) return c;
  std::vector<float> all(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  sf_readf_float(file, all.data(), info.frames);
  sf_close(file);
  for (size_t f = 0; f < static_cast<size_t>(info.frames); ++f) c.left.push_back(all[f * static_cast<size_t>(info.channels)]);
  return c;
}

// The virtual device's card (the machine's own devices may come first).
int g_benchCard = -1;

bool startEngine(const std::string &capture) {
  const std::string devices = "bench:stereo:rate=44100-44100:capture=" + capture;
  setenv("DECKENGINE_VIRTUAL_DEVICES", devices.c_str(), 1);
  g_benchCard = -1;
  if (t_core.InitPlayer(2, 1, kRate) != 1) return false;
  for (int card = 0; card < g_soundcardcount; ++card)
    if (std::string(g_soundcards[card]).find("[bench]") != std::string::npos) g_benchCard = card;
  return g_benchCard >= 0;
}

soundlib_diagnostics::MixerStats stats() {
  soundlib_diagnostics::MixerStats s;
  soundlib_diagnostics::getMixerStats(g_Systems[g_benchCard], &s);
  return s;
}

double now() { return benchkit::monotonicSeconds(); }

struct Trigger {
  uint64_t blocksBefore;
  double callMs;
};

// Fires `path` `count` times from slot 0, each on silence; answers the
// trigger latency of each in blocks, and the calls' times.
void latency(const std::string &label, const std::string &path, int count, const fs::path &dir) {
  const std::string capture = (dir / ("latency-" + label + ".wav")).string();
  if (!startEngine(capture)) {
    std::printf("%s: the engine did not start\n", label.c_str());
    return;
  }
  unsigned int blockFrames = 0;
  int blockCount = 0;
  g_Systems[g_benchCard]->getDSPBufferSize(&blockFrames, &blockCount);
  const size_t lead = firstLoudFrame(path, 0.25f);
  t_core.SetupSampler(g_benchCard);
  if (t_core.LoadSample(0, path.c_str(), false) != 1) {
    std::printf("%s: the sample did not load\n", label.c_str());
    t_core.CleanUp();
    return;
  }
  std::vector<Trigger> triggers;
  for (int i = 0; i < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const uint64_t before = stats().blocksMixed;
    const auto t0 = std::chrono::steady_clock::now();
    {
      CritSectScope global(g_GlobalLock, "latency", __FILE__, __LINE__);
      t_core.PlaySample(0, false);
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    triggers.push_back({before, ms});
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    t_core.UnloadSample(0);  // stops it; the next round starts on silence
    t_core.LoadSample(0, path.c_str(), false);
  }
  t_core.CleanUp();
  unsetenv("DECKENGINE_VIRTUAL_DEVICES");

  const Capture c = readCapture(capture);
  std::vector<long> blocks;
  std::vector<double> calls;
  size_t from = 0;
  for (const Trigger &t : triggers) {
    from = std::max<size_t>(from, t.blocksBefore * blockFrames);
    size_t f = from;
    while (f < c.left.size() && std::fabs(c.left[f]) <= 0.25f) ++f;
    if (f >= c.left.size()) break;
    const size_t sampleStart = f >= lead ? f - lead : f;
    blocks.push_back(static_cast<long>(sampleStart / blockFrames) - static_cast<long>(t.blocksBefore));
    calls.push_back(t.callMs);
    from = f + static_cast<size_t>(0.3 * kRate);
  }
  std::sort(blocks.begin(), blocks.end());
  std::sort(calls.begin(), calls.end());
  if (blocks.empty()) {
    std::printf("%s: no trigger found in the capture (%zu frames; first call after %llu blocks)\n", label.c_str(),
                c.left.size(), triggers.empty() ? 0ull : static_cast<unsigned long long>(triggers[0].blocksBefore));
    return;
  }
  const double blockMs = 1000.0 * blockFrames / kRate;
  std::printf("latency %-4s  %zu of %d triggers found; blocks from the call to the first frame: median %ld, worst %ld "
              "(block %u frames = %.1f ms; target <= 1)\n",
              label.c_str(), blocks.size(), count, blocks[blocks.size() / 2], blocks.back(), blockFrames, blockMs);
  std::printf("              PlaySample call: median %.2f ms, worst %.2f ms; the device plays a block %d blocks "
              "(%.0f ms) after it is mixed\n",
              calls[calls.size() / 2], calls.back(), blockCount, blockCount * blockMs);
}

struct LoadFigures {
  double cpuPerBlock = 0;  // fraction of a block's duration
  uint64_t missed = 0, missedInStalls = 0;
};

LoadFigures measure(double seconds, benchkit::StallCanary &canary, double blockSeconds) {
  const auto s0 = stats();
  const double t0 = now();
  std::vector<std::pair<double, uint64_t>> misses;
  uint64_t lastMissed = s0.missedDeadlines;
  while (now() - t0 < seconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const uint64_t m = stats().missedDeadlines;
    if (m != lastMissed) misses.emplace_back(now(), m - lastMissed), lastMissed = m;
  }
  const auto s1 = stats();
  LoadFigures f;
  const uint64_t blocks = s1.blocksMixed - s0.blocksMixed;
  f.cpuPerBlock = blocks ? static_cast<double>(s1.mixCpuNanoseconds - s0.mixCpuNanoseconds) / 1e9 / blocks / blockSeconds : 0;
  f.missed = s1.missedDeadlines - s0.missedDeadlines;
  for (auto &[at, n] : misses)
    if (canary.stalledDuring(at - 0.2, at + 0.01)) f.missedInStalls += n;
  return f;
}

void load(const std::vector<std::string> &paths, double seconds, const fs::path &dir) {
  if (!startEngine((dir / "load.wav").string())) {
    std::printf("load: the engine did not start\n");
    return;
  }
  unsigned int blockFrames = 0;
  int blockCount = 0;
  g_Systems[g_benchCard]->getDSPBufferSize(&blockFrames, &blockCount);
  const double blockSeconds = static_cast<double>(blockFrames) / kRate;
  t_core.SetupSampler(g_benchCard);
  for (int slot = 0; slot < kSamplerSlots; ++slot) {
    if (t_core.LoadSample(slot, paths[static_cast<size_t>(slot) % paths.size()].c_str(), false) != 1) {
      std::printf("load: slot %d did not load\n", slot);
      t_core.CleanUp();
      return;
    }
    t_core.SetSampleMode(slot, true);  // loop, so that all 65 play for the whole run
    t_core.SetSampleVolume(slot, 150);
  }
  benchkit::StallCanary canary(0.004);
  canary.start();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const LoadFigures idle = measure(seconds, canary, blockSeconds);

  const double t0 = now();
  for (int slot = 0; slot < kSamplerSlots; ++slot) {
    CritSectScope global(g_GlobalLock, "load", __FILE__, __LINE__);
    t_core.PlaySample(slot, false);
  }
  const double fireMs = (now() - t0) * 1000.0;
  int playingChannels = 0;
  soundlib_diagnostics::getObjectCounts(g_Systems[g_benchCard], &playingChannels, nullptr);
  const LoadFigures busy = measure(seconds, canary, blockSeconds);
  canary.stop();
  t_core.CleanUp();
  unsetenv("DECKENGINE_VIRTUAL_DEVICES");

  std::printf("load          %d slots fired in %.1f ms, %d channels playing; %.0f s each, blocks of %u frames\n",
              kSamplerSlots, fireMs, playingChannels, seconds, blockFrames);
  std::printf("              %-16s %14s %16s %18s\n", "", "CPU per block", "missed deadlines", "of them in stalls");
  std::printf("              %-16s %13.2f%% %16llu %18llu\n", "idle (reference)", 100 * idle.cpuPerBlock,
              static_cast<unsigned long long>(idle.missed), static_cast<unsigned long long>(idle.missedInStalls));
  std::printf("              %-16s %13.2f%% %16llu %18llu\n", "65 samples", 100 * busy.cpuPerBlock,
              static_cast<unsigned long long>(busy.missed), static_cast<unsigned long long>(busy.missedInStalls));
  std::printf("              mixer's own misses with 65 samples: %llu (target 0); machine stalls seen: %llu, worst %.1f ms\n",
              static_cast<unsigned long long>(busy.missed - busy.missedInStalls),
              static_cast<unsigned long long>(canary.stalls()), canary.worstMs());
}

}  // namespace

int main(int argc, char **argv) {
  const bool quick = argc > 1 && std::string(argv[1]) == "quick";
  const int triggers = quick ? 8 : 20;
  const double loadSeconds = quick ? 6 : 20;
  const fs::path dir = fs::temp_directory_path() / ("bench_sampler_" + std::to_string(getpid()));
  fs::create_directories(dir);

  const std::string wav = (dir / "jingle.wav").string();
  writeSample(wav, 0.25, 0.02);
  const std::string mp3 = (dir / "jingle.mp3").string();
  const bool haveMp3 = encodeMp3(wav, mp3);
  latency("WAV", wav, triggers, dir);
  if (haveMp3) latency("MP3", mp3, triggers, dir);
  else std::printf("latency MP3   not measured: lame is not installed\n");

  std::vector<std::string> loops;
  for (int i = 0; i < 4; ++i) {
    const std::string w = (dir / ("loop" + std::to_string(i) + ".wav")).string();
    writeSample(w, 4.0 + 0.1 * i, 0.3);
    const std::string m = (dir / ("loop" + std::to_string(i) + ".mp3")).string();
    loops.push_back(haveMp3 && encodeMp3(w, m) ? m : w);
  }
  load(loops, loadSeconds, dir);
  if (!std::getenv("BENCH_SAMPLER_KEEP")) fs::remove_all(dir);
  return 0;
}
