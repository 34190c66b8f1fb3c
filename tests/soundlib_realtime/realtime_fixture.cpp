/*
 * Runs the sound library on a virtual device that writes its output to a WAV file, and supplies
 * the test signals and the measurements to judge that file with. A test calls openSystem first,
 * since the sound loaders, play and closeAndCapture all work on the system_ it sets. play then
 * waits by the mixer's block count, and closeAndCapture shuts the system down before it reads the
 * file. TearDown closes whatever system a test left open.
 */
#include "realtime_fixture.hpp"

#include <stdlib.h>

#include <chrono>
#include <thread>

// Correlates the signal with a cosine and a sine at hz and joins both sums, so the phase does not
// matter. A sine of amplitude 0.5 over 19200 samples gives a magnitude of 4800, and 2 * 4800 /
// 19200 is 0.5 again. This is exact when the window holds whole cycles; otherwise other tones leak
// in. Empty input gives 0.
double toneLevel(const std::vector<float> &x, double hz, int rate) {
  const double w = 2.0 * M_PI * hz / rate;
  double re = 0, im = 0;
  for (size_t n = 0; n < x.size(); ++n) {
    re += x[n] * std::cos(w * static_cast<double>(n));
    im -= x[n] * std::sin(w * static_cast<double>(n));
  }
  return x.empty() ? 0.0 : 2.0 * std::hypot(re, im) / static_cast<double>(x.size());
}

double rms(const std::vector<float> &x) {
  double sum = 0;
  for (float v : x) sum += static_cast<double>(v) * v;
  return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}

// A cycle changes sign twice, hence the factor 0.5, and n samples span n - 1 intervals. Zero
// counts as positive, so passing through an exact 0 is one crossing, not two.
double zeroCrossingFrequency(const std::vector<float> &x, int rate) {
  size_t crossings = 0;
  for (size_t i = 1; i < x.size(); ++i)
    if ((x[i - 1] < 0) != (x[i] < 0)) ++crossings;
  return x.size() < 2 ? 0.0 : crossings * 0.5 * rate / static_cast<double>(x.size() - 1);
}

// Scaling by 32767 keeps an amplitude of 1.0 within 16 bits; a larger one would not fit.
std::vector<int16_t> sines(size_t frames, const std::vector<double> &hz, int rate, double amplitude) {
  const size_t ch = hz.size();
  std::vector<int16_t> pcm(frames * ch);
  for (size_t f = 0; f < frames; ++f)
    for (size_t c = 0; c < ch; ++c)
      pcm[f * ch + c] = static_cast<int16_t>(std::lrint(amplitude * 32767.0 * std::sin(2.0 * M_PI * hz[c] * f / rate)));
  return pcm;
}

// system_ is null here when closeAndCapture has already released it. The variable is cleared so
// that later tests do not inherit this device.
void RealtimeTest::TearDown() {
  if (system_) {
    system_->close();
    system_->release();
    system_ = nullptr;
  }
  unsetenv("DECKENGINE_VIRTUAL_DEVICES");
}

FMOD::System *RealtimeTest::openSystem(const DeviceSpec &spec) {
  capturePath_ = dir_.file("capture" + std::to_string(++fileCounter_) + ".wav");
  std::string entry = "rtcap:" + spec.mode + ":capture=" + capturePath_ + ":speed=" + std::to_string(spec.speed);
  // The entry has to be in the environment before the drivers are listed below.
  setenv("DECKENGINE_VIRTUAL_DEVICES", entry.c_str(), 1);
  // These checks are EXPECT because ASSERT needs a function returning void; after a failure the
  // set-up carries on.
  EXPECT_EQ(FMOD_System_Create(&system_), FMOD_OK);
  EXPECT_EQ(system_->setOutput(FMOD_OUTPUTTYPE_ALSA), FMOD_OK);
  int drivers = 0;
  EXPECT_EQ(system_->getNumDrivers(&drivers), FMOD_OK);
  int found = -1;
  for (int i = 0; i < drivers; ++i) {
    char name[256] = {};
    system_->getDriverInfo(i, name, sizeof name, nullptr);
    if (std::string(name) == "rtcap") found = i;
  }
  EXPECT_GE(found, 0) << "virtual device not listed";
  EXPECT_EQ(system_->setDriver(found), FMOD_OK);
  // Format, buffer size and speaker mode must be set before init.
  EXPECT_EQ(system_->setSoftwareFormat(spec.rate, spec.format, 0, 6, spec.resampler), FMOD_OK);
  EXPECT_EQ(system_->setDSPBufferSize(spec.blockFrames, spec.blockCount), FMOD_OK);
  EXPECT_EQ(system_->setSpeakerMode(spec.speakerMode), FMOD_OK);
  EXPECT_EQ(system_->init(64, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
  rate_ = spec.rate;
  blockFrames_ = spec.blockFrames;
  return system_;
}

// Waits for a number of blocks counted from now: 0.5 s at 48000 Hz and 1024 frames is 23.4, so 24.
// The 60 s limit is wall-clock time and turns a stalled mixer into a failure instead of a hang.
// That ASSERT leaves only this function, and the test body goes on.
void RealtimeTest::play(double seconds) {
  soundlib_diagnostics::MixerStats stats;
  soundlib_diagnostics::getMixerStats(system_, &stats);
  const uint64_t target = stats.blocksMixed + static_cast<uint64_t>(std::ceil(seconds * rate_ / blockFrames_));
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (stats.blocksMixed < target && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    soundlib_diagnostics::getMixerStats(system_, &stats);
  }
  ASSERT_GE(stats.blocksMixed, target) << "the mixer stopped";
}

// Closing comes first so that the device has stopped writing before the file is read. The system's
// sounds and channels are unusable afterwards.
Capture RealtimeTest::closeAndCapture() {
  EXPECT_EQ(system_->close(), FMOD_OK);
  system_->release();
  system_ = nullptr;
  return readCapture(capturePath_);
}

// The samples travel through a WAV file in the test's temporary directory, and the shared counter
// keeps its name distinct.
FMOD::Sound *RealtimeTest::memorySound(const std::vector<int16_t> &pcm, int channels, int rate, FMOD_MODE extra) {
  std::string path = dir_.file("sound" + std::to_string(++fileCounter_) + ".wav");
  testaudio::writeWav16(path, pcm, channels, rate);
  FMOD::Sound *sound = nullptr;
  EXPECT_EQ(system_->createSound(path.c_str(), FMOD_SOFTWARE | FMOD_2D | extra, nullptr, &sound), FMOD_OK);
  return sound;
}

FMOD::Sound *RealtimeTest::streamSound(const std::vector<int16_t> &pcm, int channels, int rate, FMOD_MODE extra) {
  std::string path = dir_.file("stream" + std::to_string(++fileCounter_) + ".wav");
  testaudio::writeWav16(path, pcm, channels, rate);
  FMOD::Sound *sound = nullptr;
  EXPECT_EQ(system_->createStream(path.c_str(), FMOD_SOFTWARE | FMOD_2D | extra, nullptr, &sound), FMOD_OK);
  return sound;
}
