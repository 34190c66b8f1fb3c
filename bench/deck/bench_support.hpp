// What the deck benchmarks share: generated songs encoded with lame, an
// engine started on virtual devices at real-time speed, the mixer
// diagnostics, and a canary thread that tells machine stalls from mixer
// faults.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "fmod.hpp"
#include "soundlib_diagnostics.h"
#include "stall_canary.hpp"

namespace deckbench {

// A fresh folder under /tmp, removed with everything in it by the object.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder &) = delete;
  TempFolder &operator=(const TempFolder &) = delete;
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A stereo 44.1 kHz 16-bit WAV of music-like material (a kick at 128 BPM, a
// bass line, a chord, hi-hat noise), `seconds` long.
void writeSongWav(const std::string &path, double seconds);

// Encodes a WAV with lame (`lameOptions` e.g. "-b 320" or "-V 2"); exits
// with a message when lame fails.
void encodeMp3(const std::string &wav, const std::string &mp3, const std::string &lameOptions);

// Seconds on a monotonic clock, and the whole process's CPU time.
double nowSeconds();
double processCpuSeconds();

// The engine core started on two virtual devices at real-time speed:
// "main" (the decks' card) and "phones" (the pre-listen card).
class VirtualEngine {
 public:
  // Blocks below the engine's minimum of 512 frames cannot be asked for
  // through SetBufferSizes; they are set in the engine's buffer settings
  // directly so that the mixer's limits can be measured.
  // `speed` above 1 runs both cards' clocks that much faster than real time
  // (the mixers then wait for late streams instead of missing deadlines).
  bool start(unsigned blockFrames, int blockCount, const std::string &mainCapture = "", double speed = 1.0);
  void stop();
  ~VirtualEngine() { stop(); }

  int mainCard = -1;
  int phonesCard = -1;
  FMOD::System *mainSystem() const;
  FMOD::System *phonesSystem() const;

 private:
  bool started_ = false;
};

soundlib_diagnostics::MixerStats mixerStats(FMOD::System *system);

// Machine stalls against mixer faults: see stall_canary.hpp.
using Canary = benchkit::StallCanary;

}  // namespace deckbench
