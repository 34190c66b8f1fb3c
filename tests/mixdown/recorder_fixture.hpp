// The recorder on systems of virtual devices, fed by a generator unit whose
// samples are exact in 16 bits after the recorder's scaling: a recording
// can then be checked frame by frame for drops and repeats.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "fmod.hpp"
#include "mixdown/mixdown.hpp"
#include "test_audio.hpp"

// What a generator unit writes on every output channel.
struct Generator {
  enum Kind { kCounter, kConstant, kSine };
  Kind kind = kCounter;
  float constant = 0.0f;
  float counterScale = 1.0f;  // the counter's step, in 1/65536
  double frequency = 440.0;    // kSine, at 0.2
  int rate = 44100;            // the system's (set by openSystem)
  std::atomic<uint64_t> frames{0};  // produced so far
  FMOD::DSP *unit = nullptr;
};

// The counter's 16-bit value for frame n, as the recorder writes it at
// gain 1 (and scale 1): it steps by one and wraps within the 16-bit range.
inline int16_t counterValue(uint64_t n) { return static_cast<int16_t>(static_cast<int64_t>(n % 60000) - 30000); }

struct SystemSpec {
  double speed = 10.0;
  int rate = 44100;
  unsigned blockFrames = 1024;
};

class RecorderTest : public ::testing::Test {
 protected:
  void TearDown() override;

  // A generator that lives as long as the test's systems: their mixers call
  // it until TearDown closes them, after the test body has returned.
  Generator &newGenerator() { return generators_.emplace_back(); }
  // A running system on a virtual device of its own, with a generator at
  // the head of its network.
  FMOD::System *openSystem(const SystemSpec &spec, Generator &generator);
  // Waits (wall time) until the system has mixed `seconds` more audio.
  void play(FMOD::System *system, double seconds, int rate, unsigned blockFrames);

  struct Wav {
    int channels = 0, rate = 0, bits = 0;
    uint32_t riffSize = 0, dataSize = 0, byteRate = 0;
    uint16_t blockAlign = 0;
    std::vector<int16_t> samples;
    size_t frames() const { return channels ? samples.size() / static_cast<size_t>(channels) : 0; }
  };
  // Reads a 44-byte-header WAV as the recorder writes it (data after the header).
  static Wav readWav(const std::string &path);
  // Places where channel `c` of the recording does not step by one from
  // frame to frame (counter recordings).
  static std::vector<size_t> counterBreaks(const Wav &wav, int c = 0);

  testaudio::TempDir dir_;
  std::vector<FMOD::System *> systems_;
  std::deque<Generator> generators_;
  int deviceCounter_ = 0;
};
