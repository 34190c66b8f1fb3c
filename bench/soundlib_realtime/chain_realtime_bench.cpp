// What a stream through the deck's nine-unit chain costs in real time,
// against SoundTouch's own tool stretching the same audio.
//
// K = 1 and 4 stereo 44.1 kHz WAV stream channels play on a virtual device
// at real-time speed (512 x 4 blocks), each through the deck's chain: a
// pass-through custom unit, three PARAMEQ, flanger, low-pass, high-pass,
// normaliser and a second pass-through unit. The chain is either neutral
// (EQ at unity, the four effects bypassed, as a fresh deck has them) or
// engaged (EQ off centre, the four effects on). The process's CPU time per
// channel above the same system with no channel is compared with
// `soundstretch -tempo=8` per second of output, run between the windows;
// windows and reference runs alternate for several rounds and every figure
// is the median of its rounds. The chain's own share (above the same
// channels played bare) is printed beside it.
// Target: a stream through the chain at most 1.0 x a soundstretch stream.
//
//   bin/bench_soundlib_chain [quick]    20 s (quick: 6 s) per window, 5 (3) rounds
#include <sndfile.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fmod.hpp"
#include "soundstretch_reference.hpp"

namespace {

constexpr int kRate = 44100;
constexpr double kTempo = 1.08, kTarget = 1.0;

FMOD_RESULT passThrough(FMOD_DSP_STATE *, float *in, float *out, unsigned int length, int inch, int) {
  std::memcpy(out, in, sizeof(float) * length * static_cast<unsigned>(inch));
  return FMOD_OK;
}

// Music-like material: a kick, a bass line, a chord and noise.
void writeSong(const std::string &path, double seconds) {
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
  const size_t frames = static_cast<size_t>(seconds * kRate);
  std::vector<short> pcm(frames * 2);
  uint32_t noise = 1;
  for (size_t i = 0; i < frames; ++i) {
    noise = noise * 1664525u + 1013904223u;
    const double t = static_cast<double>(i) / kRate, beat = std::fmod(t, 60.0 / 128.0);
    const double kick = 0.5 * std::exp(-beat * 18.0) * std::sin(2 * M_PI * 60.0 * beat);
    const double music = kick + 0.2 * std::sin(2 * M_PI * 55 * t) + 0.05 * std::sin(2 * M_PI * 440 * t);
    const double white = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
    pcm[2 * i] = static_cast<short>(std::lrint((music + 0.02 * white) * 30000));
    pcm[2 * i + 1] = static_cast<short>(std::lrint((music - 0.02 * white) * 30000));
  }
  sf_writef_short(file, pcm.data(), static_cast<sf_count_t>(frames));
  sf_close(file);
}

double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double nowSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The process's CPU as a fraction of a core over `seconds` of wall time.
double coreOver(double seconds) {
  const double t0 = nowSeconds(), c0 = processCpuSeconds();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  return (processCpuSeconds() - c0) / (nowSeconds() - t0);
}

enum class Chain { None, Neutral, Engaged };
const char *chainName(Chain c) { return c == Chain::None ? "bare" : c == Chain::Neutral ? "neutral" : "engaged"; }

void addDeckChain(FMOD::System *system, FMOD::Channel *channel, Chain chain) {
  FMOD_DSP_DESCRIPTION pass{};
  pass.read = passThrough;
  FMOD::DSP *unit = nullptr;
  std::strcpy(pass.name, "BPMCounter");
  system->createDSP(&pass, &unit);
  channel->addDSP(unit, nullptr);
  const float centres[3] = {10000, 700, 100}, gains[3] = {1.2f, 0.8f, 1.4f};
  for (int i = 0; i < 3; ++i) {
    system->createDSPByType(FMOD_DSP_TYPE_PARAMEQ, &unit);
    unit->setParameter(0, centres[i]);
    unit->setParameter(1, 1.0f);
    unit->setParameter(2, chain == Chain::Engaged ? gains[i] : 1.0f);
    channel->addDSP(unit, nullptr);
  }
  const FMOD_DSP_TYPE effects[4] = {FMOD_DSP_TYPE_FLANGE, FMOD_DSP_TYPE_LOWPASS, FMOD_DSP_TYPE_HIGHPASS,
                                    FMOD_DSP_TYPE_NORMALIZE};
  for (FMOD_DSP_TYPE type : effects) {
    system->createDSPByType(type, &unit);
    if (type == FMOD_DSP_TYPE_LOWPASS) unit->setParameter(0, 8000.0f);
    if (type == FMOD_DSP_TYPE_HIGHPASS) unit->setParameter(0, 200.0f);
    channel->addDSP(unit, nullptr);
    unit->setActive(true);
    unit->setBypass(chain != Chain::Engaged);
  }
  std::strcpy(pass.name, "PlayerGain");
  system->createDSP(&pass, &unit);
  channel->addDSP(unit, nullptr);
}

struct Device {
  FMOD::System *system = nullptr;
  std::vector<FMOD::Sound *> sounds;

  Device() {
    setenv("DECKENGINE_VIRTUAL_DEVICES", "bench:stereo:rate=44100-44100", 1);
    FMOD_System_Create(&system);
    system->setOutput(FMOD_OUTPUTTYPE_ALSA);
    int drivers = 0;
    system->getNumDrivers(&drivers);
    system->setDriver(drivers - 1);
    system->setSoftwareFormat(kRate, FMOD_SOUND_FORMAT_PCM16, 0, 6, FMOD_DSP_RESAMPLER_LINEAR);
    system->setDSPBufferSize(512, 4);
    system->setStreamBufferSize(8192, FMOD_TIMEUNIT_PCMBYTES);
    if (system->init(64, FMOD_INIT_NORMAL, nullptr) != FMOD_OK) {
      std::fprintf(stderr, "cannot open the virtual device\n");
      std::exit(1);
    }
  }
  ~Device() {
    stopAll();
    system->close();
    system->release();
  }
  void play(const std::string &song, int channels, Chain chain) {
    for (int i = 0; i < channels; ++i) {
      FMOD::Sound *sound = nullptr;
      system->createStream(song.c_str(), FMOD_SOFTWARE | FMOD_2D | FMOD_LOOP_NORMAL, nullptr, &sound);
      FMOD::Channel *channel = nullptr;
      system->playSound(FMOD_CHANNEL_FREE, sound, true, &channel);
      if (chain != Chain::None) addDeckChain(system, channel, chain);
      channel->setVolume(0.2f);
      channel->setPosition(static_cast<unsigned>(i) * 3000, FMOD_TIMEUNIT_MS);
      channel->setPaused(false);
      sounds.push_back(sound);
    }
  }
  void stopAll() {
    for (FMOD::Sound *s : sounds) s->release();  // releasing a sound stops its channels
    sounds.clear();
  }
};

}  // namespace

int main(int argc, char **argv) {
  const bool quick = argc > 1 && std::string(argv[1]) == "quick";
  const double seconds = quick ? 6 : 20;
  const int rounds = quick ? 3 : 5;
  char folder[] = "/tmp/soundlib_chain_XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string song = std::string(folder) + "/song.wav", out = std::string(folder) + "/out.wav";
  constexpr double kSongSeconds = 30;
  writeSong(song, kSongSeconds);

  std::printf("stream channels through the deck's nine-unit chain, 44.1 kHz WAV, 512 x 4 blocks, real time,\n"
              "%.0f s per window, median of %d rounds, each next to a soundstretch -tempo=8 run on the same WAV\n",
              seconds, rounds);
  Device device;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::vector<double> refs, idle;
  for (int r = 0; r < rounds; ++r) {
    refs.push_back(benchkit::soundstretchCoreFraction(song, kSongSeconds, kTempo, out));
    idle.push_back(coreOver(seconds / 2));
  }
  const double idleCore = benchkit::median(idle);
  std::printf("%-8s %9s %10s %12s %12s %10s\n", "chain", "channels", "process", "per channel", "soundstretch",
              "ratio");
  double bare[5] = {};
  bool met = true;
  for (Chain chain : {Chain::None, Chain::Neutral, Chain::Engaged}) {
    for (int k : {1, 4}) {
      device.play(song, k, chain);
      std::this_thread::sleep_for(std::chrono::seconds(2));
      std::vector<double> cores, ss;
      for (int r = 0; r < rounds; ++r) {
        ss.push_back(benchkit::soundstretchCoreFraction(song, kSongSeconds, kTempo, out));
        refs.push_back(ss.back());
        cores.push_back(coreOver(seconds));
      }
      device.stopAll();
      const double core = benchkit::median(cores), ref = benchkit::median(ss);
      const double perChannel = (core - idleCore) / k;
      if (chain == Chain::None) bare[k] = perChannel;
      const double ratio = perChannel / ref;
      if (chain != Chain::None) met = met && ratio <= kTarget;
      std::printf("%-8s %9d %9.2f%% %11.3f%% %11.3f%% %9.2fx", chainName(chain), k, 100 * core, 100 * perChannel,
                  100 * ref, ratio);
      if (chain != Chain::None)
        std::printf("   chain alone %.3f %% (%.2f x)", 100 * (perChannel - bare[k]), (perChannel - bare[k]) / ref);
      std::printf("\n");
      std::fflush(stdout);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  }
  std::printf("idle system %.3f %% of a core; soundstretch %.3f %% per stream (median of %zu runs)\n", 100 * idleCore,
              100 * benchkit::median(refs), refs.size());
  std::printf("target: a stream through the chain at most %.1f x a soundstretch stream: %s\n", kTarget,
              met ? "met" : "NOT met");
  unlink(song.c_str());
  unlink(out.c_str());
  rmdir(folder);
  return 0;
}
