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
  bool start(unsigned blockFrames, int blockCount, const std::string &mainCapture = "");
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

// Threads at the mixer's priority, one pinned to each processor, that only
// sleep 1 ms at a time and note when they wake late. A mixer that misses a
// deadline while a canary was held up too was stopped by the machine (a
// shared virtual machine whose processors are paused now and then), not by
// its own work.
class Canary {
 public:
  // Wake-ups later than `stallSeconds` count as stalls.
  explicit Canary(double stallSeconds) : stallNs_(static_cast<int64_t>(stallSeconds * 1e9)) {}
  ~Canary() { stop(); }
  Canary(const Canary &) = delete;
  Canary &operator=(const Canary &) = delete;
  void start();
  void stop();
  uint64_t stalls() const { return count_.load(); }
  double worstMs() const { return static_cast<double>(worstNs_.load()) / 1e6; }
  // Whether a canary was held up at some moment between t0 and t1
  // (seconds on the monotonic clock of nowSeconds()).
  bool stalledDuring(double t0, double t1) const;

 private:
  void watch(int cpu);

  struct Stall {
    std::atomic<double> from{0}, to{0};
  };
  static constexpr size_t kHistory = 4096;
  int64_t stallNs_;
  std::atomic<bool> running_{false};
  std::atomic<int64_t> worstNs_{0};
  std::atomic<uint64_t> count_{0};
  Stall history_[kHistory];
  std::vector<std::thread> threads_;
};

}  // namespace deckbench
