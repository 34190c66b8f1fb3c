// CPU of the mixer's resamplers per channel, against a soundstretch stream.
//
// Eight stereo stream channels mix on a 44.1 kHz virtual card running 50
// times faster than real time; the mixer thread's CPU per block is read
// from the library's diagnostics. A channel's resampling cost is the cost
// of the eight at the case's speed, less that of the same eight at the
// card's rate (no resampling at all), divided by eight. Each round runs
// every resampler once and `soundstretch -tempo=8` once on the same audio,
// so they meet the same machine; the figures are medians of the rounds.
//   bin/bench_soundlib_resampler [rounds]
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "fmod.hpp"
#include "noisy_tones.hpp"
#include "soundlib_diagnostics.h"
#include "soundstretch_reference.hpp"
#include "virtual_system.hpp"

namespace {

constexpr int kCard = 44100;
constexpr int kChannels = 8;
constexpr unsigned kBlock = 1024;

std::string writeSong(const std::string &path, int rate, double seconds) {
  return writeNoisyTones(path, rate, seconds, 3520);
}

soundlib_diagnostics::MixerStats stats(FMOD::System *system) {
  soundlib_diagnostics::MixerStats s;
  soundlib_diagnostics::getMixerStats(system, &s);
  return s;
}

// Mixer CPU nanoseconds per block with kChannels streams of `song` at
// `frequency`.
double costPerBlock(const std::string &song, float frequency, FMOD_DSP_RESAMPLER resampler) {
  FMOD::System *system = openVirtualSystem("bench:stereo:speed=50", kCard, resampler, kBlock, 4);
  for (int i = 0; i < kChannels; ++i) {
    FMOD::Sound *sound = nullptr;
    system->createStream(song.c_str(), FMOD_SOFTWARE | FMOD_2D | FMOD_LOOP_NORMAL, nullptr, &sound);
    FMOD::Channel *channel = nullptr;
    system->playSound(FMOD_CHANNEL_FREE, sound, true, &channel);
    channel->setFrequency(frequency);
    channel->setVolume(0.1f);
    channel->setPaused(false);
  }
  while (stats(system).blocksMixed < 50) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto before = stats(system);
  while (stats(system).blocksMixed < before.blocksMixed + 1500) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const auto after = stats(system);
  system->close();
  system->release();
  return static_cast<double>(after.mixCpuNanoseconds - before.mixCpuNanoseconds) /
         static_cast<double>(after.blocksMixed - before.blocksMixed);
}

}  // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  char dir[] = "/tmp/resampler_bench_XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string song44 = writeSong(std::string(dir) + "/song44.wav", 44100, 20.0);
  const std::string song48 = writeSong(std::string(dir) + "/song48.wav", 48000, 20.0);
  const std::string song96 = writeSong(std::string(dir) + "/song96.wav", 96000, 10.0);
  struct Case {
    const char *name;
    const std::string *song;
    float frequency;
  };
  const Case cases[] = {
      {"44.1 kHz song at speed 0.92", &song44, 44100 * 0.92f},
      {"48 kHz song at speed 1.00", &song48, 48000.0f},
      {"48 kHz song at speed 1.08", &song48, 48000 * 1.08f},
      {"96 kHz song at speed 1.08", &song96, 96000 * 1.08f},
  };
  const FMOD_DSP_RESAMPLER resamplers[] = {FMOD_DSP_RESAMPLER_NOINTERP, FMOD_DSP_RESAMPLER_LINEAR,
                                           FMOD_DSP_RESAMPLER_SINC};
  const char *names[] = {"none", "linear", "sinc"};
  const double blockNs = kBlock * 1e9 / kCard;
  std::vector<double> reference;
  // [case][resampler] per-channel core fractions, one per round
  std::vector<std::vector<std::vector<double>>> perChannel(std::size(cases), std::vector<std::vector<double>>(3));
  for (int round = 0; round < rounds; ++round) {
    const double base = costPerBlock(song44, 44100.0f, FMOD_DSP_RESAMPLER_SINC);
    for (size_t c = 0; c < std::size(cases); ++c)
      for (size_t r = 0; r < 3; ++r) {
        const double ns = costPerBlock(*cases[c].song, cases[c].frequency, resamplers[r]);
        perChannel[c][r].push_back((ns - base) / kChannels / blockNs);
      }
    if (benchkit::haveSoundstretch())
      reference.push_back(benchkit::soundstretchCoreFraction(song44, 20.0, 1.08, std::string(dir) + "/out.wav"));
  }
  const double stretch = reference.empty() ? 0.0 : benchkit::median(reference);
  std::printf("resampling cost per stereo channel on a %d Hz card, %u-frame blocks, median of %d rounds\n", kCard,
              kBlock, rounds);
  if (stretch > 0) std::printf("reference: one soundstretch -tempo=8 stream, %.3f %% of a core\n", 100.0 * stretch);
  std::printf("%-30s %8s %14s %16s\n", "case", "resampler", "% of a core", "x soundstretch");
  for (size_t c = 0; c < std::size(cases); ++c)
    for (size_t r = 0; r < 3; ++r) {
      const double f = benchkit::median(perChannel[c][r]);
      std::printf("%-30s %8s %14.3f %16.3f\n", cases[c].name, names[r], 100.0 * f, stretch > 0 ? f / stretch : 0.0);
    }
  std::string cleanup = std::string("rm -rf ") + dir;
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
