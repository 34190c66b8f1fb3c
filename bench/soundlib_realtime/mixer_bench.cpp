// Mixer cost and deadlines of the sound library's real-time half, measured
// on virtual devices through the library's diagnostics.
//
// cost: one stereo 44.1 kHz stream channel with the deck's chain (three
//   PARAMEQ, flanger, low-pass, high-pass, normaliser, two pass-through
//   custom units; all active and un-bypassed) against the same channel bare,
//   at 1024-frame blocks, side by side. The device runs 50 times faster than
//   real time so that many blocks are mixed quickly; the figure is the
//   mixer thread's CPU time per block (best of three runs) against the
//   block's real duration.
// deadlines: eight such channels on a 128 x 2 block device at real-time
//   speed for N seconds while a child process keeps one core busy; reports
//   the missed deadlines (the target is zero).
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <pthread.h>
#include <time.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fmod.hpp"
#include "noisy_tones.hpp"
#include "soundlib_diagnostics.h"
#include "stall_canary.hpp"
#include "virtual_system.hpp"

namespace {

constexpr int kRate = 44100;

FMOD_RESULT passThrough(FMOD_DSP_STATE *, float *in, float *out, unsigned int length, int inch, int) {
  std::memcpy(out, in, sizeof(float) * length * static_cast<unsigned>(inch));
  return FMOD_OK;
}

std::string writeSong(const std::string &path, double seconds) {
  return writeNoisyTones(path, kRate, seconds, 220);
}

FMOD::System *openVirtual(const char *spec, unsigned block, int count) {
  return openVirtualSystem(spec, kRate, FMOD_DSP_RESAMPLER_LINEAR, block, count, 8192);
}

// The deck's chain of effect units, as a load builds it, all running.
void addDeckChain(FMOD::System *system, FMOD::Channel *channel) {
  FMOD_DSP_DESCRIPTION pass{};
  pass.read = passThrough;
  FMOD::DSP *unit = nullptr;
  std::strcpy(pass.name, "BPMCounter");
  system->createDSP(&pass, &unit);
  channel->addDSP(unit, nullptr);
  const float centres[3] = {10000, 700, 100};
  for (float centre : centres) {
    system->createDSPByType(FMOD_DSP_TYPE_PARAMEQ, &unit);
    unit->setParameter(0, centre);
    unit->setParameter(1, 1.0f);
    unit->setParameter(2, 1.4f);
    channel->addDSP(unit, nullptr);
  }
  const FMOD_DSP_TYPE effects[4] = {FMOD_DSP_TYPE_FLANGE, FMOD_DSP_TYPE_LOWPASS, FMOD_DSP_TYPE_HIGHPASS,
                                    FMOD_DSP_TYPE_NORMALIZE};
  for (FMOD_DSP_TYPE type : effects) {
    system->createDSPByType(type, &unit);
    unit->setActive(true);
    unit->setBypass(false);
    channel->addDSP(unit, nullptr);
  }
  std::strcpy(pass.name, "PlayerGain");
  system->createDSP(&pass, &unit);
  channel->addDSP(unit, nullptr);
}

soundlib_diagnostics::MixerStats stats(FMOD::System *system) {
  soundlib_diagnostics::MixerStats s;
  soundlib_diagnostics::getMixerStats(system, &s);
  return s;
}

// Mixer nanoseconds per block for `channels` stream channels.
double costPerBlock(const std::string &song, bool chain, int channels, uint64_t blocks) {
  FMOD::System *system = openVirtual("bench:stereo:speed=50", 1024, 4);
  std::vector<FMOD::Sound *> sounds;
  for (int i = 0; i < channels; ++i) {
    FMOD::Sound *sound = nullptr;
    system->createStream(song.c_str(), FMOD_SOFTWARE | FMOD_2D | FMOD_LOOP_NORMAL, nullptr, &sound);
    FMOD::Channel *channel = nullptr;
    system->playSound(FMOD_CHANNEL_FREE, sound, true, &channel);
    if (chain) addDeckChain(system, channel);
    channel->setPaused(false);
  }
  // Let the first blocks (and the caches) settle, then measure.
  while (stats(system).blocksMixed < 50) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto before = stats(system);
  while (stats(system).blocksMixed < before.blocksMixed + blocks) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const auto after = stats(system);
  system->close();
  system->release();
  return static_cast<double>(after.mixCpuNanoseconds - before.mixCpuNanoseconds) /
         static_cast<double>(after.blocksMixed - before.blocksMixed);
}

int cost(const std::string &song) {
  const double blockNs = 1024.0 / kRate * 1e9;
  std::printf("mixer cost at 1024-frame blocks, 44.1 kHz stereo stream (block = %.1f ms of audio)\n", blockNs / 1e6);
  std::printf("%-28s %14s %14s %12s %10s\n", "case", "us per block", "% of a core", "x real time", "vs bare");
  double bare = 0;
  const struct {
    const char *name;
    bool chain;
    int channels;
  } cases[] = {{"bare channel", false, 1}, {"deck chain", true, 1}, {"8 bare channels", false, 8}, {"8 deck chains", true, 8}};
  for (const auto &c : cases) {
    double ns = 0;
    for (int round = 0; round < 3; ++round) {  // best of three: the machine is shared
      double r = costPerBlock(song, c.chain, c.channels, 2000);
      ns = round == 0 ? r : std::min(ns, r);
    }
    if (c.channels == 1 && !c.chain) bare = ns;
    const double perChannel = ns / c.channels;
    std::printf("%-28s %14.2f %14.3f %12.0f %9.1fx\n", c.name, ns / 1e3, 100.0 * ns / blockNs, blockNs / ns,
                perChannel / bare);
  }
  std::printf("target: the deck chain at most 0.5 %% of a core (at least 200 x real time)\n");
  return 0;
}

int deadlines(const std::string &song, int seconds) {
  pid_t busy = fork();
  if (busy == 0) {
    volatile uint64_t spin = 0;
    for (;;) spin = spin + 1;
  }
  FMOD::System *system = openVirtual("bench:stereo", 128, 2);
  std::vector<FMOD::Channel *> channels;
  for (int i = 0; i < 8; ++i) {
    FMOD::Sound *sound = nullptr;
    system->createStream(song.c_str(), FMOD_SOFTWARE | FMOD_2D | FMOD_LOOP_NORMAL, nullptr, &sound);
    FMOD::Channel *channel = nullptr;
    system->playSound(FMOD_CHANNEL_FREE, sound, true, &channel);
    addDeckChain(system, channel);
    channel->setVolume(0.1f);
    channel->setPaused(false);
  }
  benchkit::StallCanary canary(128.0 / kRate);  // a wake-up later than one block is a stall
  canary.start();
  const auto start = stats(system);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const auto end = stats(system);
  canary.stop();
  kill(busy, SIGKILL);
  waitpid(busy, nullptr, 0);
  system->close();
  system->release();
  const uint64_t blocks = end.blocksMixed - start.blocksMixed;
  const double blockNs = 128.0 / kRate * 1e9;
  std::printf("8 deck chains, 128-frame blocks x 2 (%.1f ms), %d s, one core kept busy by another process\n",
              2 * 128.0 / kRate * 1e3, seconds);
  std::printf("blocks mixed %llu (expected about %.0f), missed deadlines %llu, starved stream frames %llu\n",
              static_cast<unsigned long long>(blocks), seconds * kRate / 128.0,
              static_cast<unsigned long long>(end.missedDeadlines - start.missedDeadlines),
              static_cast<unsigned long long>(end.starvedFrames - start.starvedFrames));
  if (end.missedDeadlines != start.missedDeadlines)
    std::printf("worst lateness %.2f ms\n", static_cast<double>(end.worstLateNanoseconds) / 1e6);
  std::printf("canary threads at the mixer's priority: %llu wake-ups later than a block, worst %.2f ms\n",
              static_cast<unsigned long long>(canary.stalls()), canary.worstMs());
  std::printf("mixer time per block %.1f us of %.1f us (%.1f %% of a core)\n",
              static_cast<double>(end.mixCpuNanoseconds - start.mixCpuNanoseconds) / blocks / 1e3, blockNs / 1e3,
              100.0 * static_cast<double>(end.mixCpuNanoseconds - start.mixCpuNanoseconds) / blocks / blockNs);
  return end.missedDeadlines == start.missedDeadlines ? 0 : 2;
}

}  // namespace

int main(int argc, char **argv) {
  char folder[] = "/tmp/soundlib_bench_XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string song = writeSong(std::string(folder) + "/song.wav", 20.0);
  int result;
  if (argc > 1 && std::string(argv[1]) == "deadlines")
    result = deadlines(song, argc > 2 ? std::atoi(argv[2]) : 120);
  else
    result = cost(song);
  unlink(song.c_str());
  rmdir(folder);
  return result;
}
