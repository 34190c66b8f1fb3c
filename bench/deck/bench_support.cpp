/*
 * Prepares and measures a deck benchmark: it synthesises a song, has lame encode it, and brings
 * the engine up on two virtual cards described in an environment variable. Failures while making
 * files end the process, whereas VirtualEngine::start() answers false. The engine's state is
 * global to the process, so start() first stops its own earlier run, and stop() puts the default
 * buffer sizes back.
 */
#include "bench_support.hpp"

#include <pthread.h>
#include <sched.h>
#include <sndfile.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine_state.hpp"
#include "engine/vt_core.hpp"

namespace deckbench {

TempFolder::TempFolder() {
  // A writable array, since mkdtemp replaces the X's in place.
  char pattern[] = "/tmp/deck_bench_XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void writeSongWav(const std::string &path, double seconds) {
  constexpr int kRate = 44100;
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
    std::exit(1);
  }
  const int64_t frames = static_cast<int64_t>(seconds * kRate);
  const double beat = 60.0 / 128.0;
  const double bassNotes[4] = {55.0, 55.0, 65.4, 73.4};
  // The fixed seed gives the same noise in every run, so songs of equal length have identical
  // samples.
  uint32_t noise = 12345;
  std::vector<short> block;
  block.reserve(2 * 65536);
  for (int64_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double inBeat = std::fmod(t, beat);
    const int beatIndex = static_cast<int>(t / beat);
    // Kick: a falling sine with a fast decay on every beat.
    const double kick = 0.5 * std::exp(-inBeat * 18.0) * std::sin(2 * M_PI * (50.0 + 90.0 * std::exp(-inBeat * 30.0)) * inBeat);
    // Each note lasts four beats and the line repeats after sixteen: beat 9 gives 9 / 4 = 2, hence
    // 65.4 Hz.
    const double bass = 0.18 * std::sin(2 * M_PI * bassNotes[(beatIndex / 4) % 4] * t);
    const double chord = 0.05 * (std::sin(2 * M_PI * 440.0 * t) + std::sin(2 * M_PI * 554.4 * t) +
                                 std::sin(2 * M_PI * 659.3 * t));
    noise = noise * 1664525u + 1013904223u;
    // The top 24 bits, 0 to 16777215, become a value from -1 to just under 1.
    const double white = (static_cast<double>(noise >> 8) / 8388608.0 - 1.0);
    // Hi-hat: noise bursts on the off-beats.
    const double offBeat = std::fmod(t + beat / 2, beat);
    const double hat = 0.08 * white * std::exp(-offBeat * 60.0);
    const double left = kick + bass + chord + hat + 0.01 * white;
    const double right = kick + bass + 0.9 * chord - hat + 0.01 * white;
    // Scaling by 32000 after the clamp keeps the result inside a short, whose limit is 32767.
    block.push_back(static_cast<short>(std::lrint(std::clamp(left, -1.0, 1.0) * 32000)));
    block.push_back(static_cast<short>(std::lrint(std::clamp(right, -1.0, 1.0) * 32000)));
    // Writing a full block and reusing its storage keeps memory use constant however long the song
    // is; the write after the loop takes the remainder.
    if (block.size() == block.capacity()) {
      sf_writef_short(file, block.data(), static_cast<sf_count_t>(block.size() / 2));
      block.clear();
    }
  }
  sf_writef_short(file, block.data(), static_cast<sf_count_t>(block.size() / 2));
  sf_close(file);
}

void encodeMp3(const std::string &wav, const std::string &mp3, const std::string &lameOptions) {
  // The options stay unquoted so that the shell splits "-b 320" into two arguments, while the
  // quotes keep a path with spaces whole.
  const std::string command = std::string(LAME_PATH) + " --quiet " + lameOptions + " '" + wav + "' '" + mp3 + "'";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "encoding failed: %s\n", command.c_str());
    std::exit(1);
  }
}

double nowSeconds() { return benchkit::monotonicSeconds(); }

// Sums the CPU time of all the process's threads, so it can grow faster than the wall clock. Child
// processes such as the reference tool are not included.
double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

bool VirtualEngine::start(unsigned blockFrames, int blockCount, const std::string &mainCapture, double speed) {
  stop();
  std::string clock;
  // At normal speed the option is left out; a speed of 20 adds ":speed=20.000000" to both cards,
  // so their clocks run alike.
  if (speed != 1.0) clock = ":speed=" + std::to_string(speed);
  std::string devices = "main:stereo:rate=44100-44100" + clock;
  if (!mainCapture.empty()) devices += ":capture=" + mainCapture;
  devices += ";phones:stereo:rate=44100-44100" + clock;
  setenv("DECKENGINE_VIRTUAL_DEVICES", devices.c_str(), 1);
  t_core.SetBufferSizes(8192, blockFrames, static_cast<uint32_t>(blockCount));
  // Written after SetBufferSizes so that a size such as 128, below the minimum that call accepts,
  // is what InitPlayer finds.
  g_dsp_buffer_size = blockFrames;
  g_dsp_buffer_count = blockCount;
  // ALSA only: the virtual devices are listed with ALSA's.
  if (t_core.InitPlayer(2, 1, 44100) != 1) return false;
  // Set before the cards are looked up, so that stop() still cleans up the engine when one of them
  // is missing.
  started_ = true;
  mainCard = phonesCard = -1;
  for (int card = 0; card < g_soundcardcount; ++card) {
    const std::string name = g_soundcards[card];
    if (name.find("[main]") != std::string::npos) mainCard = card;
    if (name.find("[phones]") != std::string::npos) phonesCard = card;
  }
  return mainCard >= 0 && phonesCard >= 0;
}

void VirtualEngine::stop() {
  // Makes repeated calls harmless: start() and the destructor both call this, whether or not the
  // engine runs.
  if (!started_) return;
  t_core.CleanUp();
  // Back to the engine's defaults for whoever starts next.
  t_core.SetBufferSizes(8192, 1024, 8);
  unsetenv("DECKENGINE_VIRTUAL_DEVICES");
  started_ = false;
}

FMOD::System *VirtualEngine::mainSystem() const { return mainCard >= 0 ? g_Systems[mainCard] : nullptr; }
FMOD::System *VirtualEngine::phonesSystem() const { return phonesCard >= 0 ? g_Systems[phonesCard] : nullptr; }

// Returns a snapshot. The benchmarks take one at each end of a window and subtract, so what was
// counted earlier drops out.
soundlib_diagnostics::MixerStats mixerStats(FMOD::System *system) {
  soundlib_diagnostics::MixerStats stats;
  soundlib_diagnostics::getMixerStats(system, &stats);
  return stats;
}

}  // namespace deckbench
