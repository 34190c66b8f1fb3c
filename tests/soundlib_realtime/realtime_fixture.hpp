// Systems on virtual devices with a capture, as the engine's own tests run
// them: create, play, change things, close, and judge the WAV the device
// wrote.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fmod.hpp"
#include "soundlib_diagnostics.h"
#include "capture.hpp"
#include "test_audio.hpp"

// Level of frequency `hz` in `x` (Goertzel), as the amplitude of a sine.
double toneLevel(const std::vector<float> &x, double hz, int rate);
double rms(const std::vector<float> &x);
// The strongest frequency in `x` by zero crossings.
double zeroCrossingFrequency(const std::vector<float> &x, int rate);

// Interleaved 16-bit sines, one frequency per channel, `amplitude` of full scale.
std::vector<int16_t> sines(size_t frames, const std::vector<double> &hz, int rate, double amplitude = 0.5);

struct DeviceSpec {
  std::string mode = "stereo";  // virtual device mode
  FMOD_SPEAKERMODE speakerMode = FMOD_SPEAKERMODE_STEREO;
  double speed = 25.0;
  int rate = 48000;
  unsigned blockFrames = 1024;
  int blockCount = 4;
  FMOD_SOUND_FORMAT format = FMOD_SOUND_FORMAT_PCMFLOAT;  // float captures keep exact levels
  FMOD_DSP_RESAMPLER resampler = FMOD_DSP_RESAMPLER_LINEAR;
};

class RealtimeTest : public ::testing::Test {
 protected:
  void TearDown() override;

  // Creates and initialises a system on a virtual device that captures.
  FMOD::System *openSystem(const DeviceSpec &spec = {});
  // Lets the device play `seconds` of audio (its own clock). Judge what a
  // test played from the end of the capture: the mixer stops before the
  // plays end at close, so the capture ends with them, while its start
  // holds however long the set-up took on the device's fast clock.
  void play(double seconds);
  // Closes the system and reads the capture.
  Capture closeAndCapture();

  FMOD::Sound *memorySound(const std::vector<int16_t> &pcm, int channels, int rate, FMOD_MODE extra = FMOD_LOOP_OFF);
  FMOD::Sound *streamSound(const std::vector<int16_t> &pcm, int channels, int rate, FMOD_MODE extra = FMOD_LOOP_OFF);

  testaudio::TempDir dir_;
  FMOD::System *system_ = nullptr;
  std::string capturePath_;
  int rate_ = 0;
  unsigned blockFrames_ = 0;
  int fileCounter_ = 0;
};
