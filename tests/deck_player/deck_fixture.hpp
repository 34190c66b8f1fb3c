// A deck engine on two virtual devices with captures: "main" (the decks'
// card) and "phones" (the pre-listen card). Their clocks run faster than
// real time so that seconds of play take a fraction of a second.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "deck/config.hpp"
#include "deck/player.hpp"
#include "engine/engine_state.hpp"
#include "engine/vt_core.hpp"
#include "capture.hpp"
#include "test_audio.hpp"
#include "output/monitor.hpp"
#include "soundlib_output.h"

class DeckOnVirtualDevices : public ::testing::Test {
 protected:
  static constexpr int kSpeed = 8;
  // The mixer rate of both devices, and how much faster than real time their
  // clocks run.
  virtual int deviceRate() const { return 44100; }
  virtual int speed() const { return kSpeed; }
  // The cards' mixer blocks (set in the engine's buffer settings directly:
  // SetBufferSizes refuses blocks below 512 frames).
  unsigned blockFrames_ = 1024;
  int blockCount_ = 8;

  void SetUp() override {
    mainCapture_ = dir_.file("main.wav");
    phonesCapture_ = dir_.file("phones.wav");
    std::string rate = std::to_string(deviceRate());
    std::string common = ":rate=" + rate + "-" + rate + ":speed=" + std::to_string(speed()) + ":capture=";
    std::string devices = "main:stereo" + common + mainCapture_ + ";phones:stereo" + common + phonesCapture_;
    setenv("DECKENGINE_VIRTUAL_DEVICES", devices.c_str(), 1);
    g_dsp_buffer_size = blockFrames_;
    g_dsp_buffer_count = blockCount_;
    ASSERT_EQ(t_core.InitPlayer(2, 1, static_cast<uint32_t>(deviceRate())), 1);
    for (int card = 0; card < g_soundcardcount; ++card) {
      std::string name = g_soundcards[card];
      if (name.find("[main]") != std::string::npos) mainCard_ = card;
      if (name.find("[phones]") != std::string::npos) phonesCard_ = card;
    }
    ASSERT_GE(mainCard_, 0);
    ASSERT_GE(phonesCard_, 0);
  }

  void TearDown() override {
    t_core.CleanUp();
    unsetenv("DECKENGINE_VIRTUAL_DEVICES");
    g_dsp_buffer_size = 1024;
    g_dsp_buffer_count = 8;
  }

  // Closes the systems so that the captures are complete on disk.
  void finishCaptures() { t_core.CleanUp(); }

  // A fresh engine on the same devices with other mixer blocks; decks'
  // volumes are set again on first use.
  void restartWithBlocks(unsigned blockFrames, int blockCount) {
    TearDown();
    volumesSet_ = false;
    blockFrames_ = blockFrames;
    blockCount_ = blockCount;
    SetUp();
  }

  // A deck with both outputs at full volume: an output's volume starts
  // below zero (silent) until the application sets one.
  CPlayer *deck(int index) {
    CPlayer *player = t_core.getPlayerObject(index);
    if (player && !volumesSet_) {
      player->SetVolume(10000);
      player->SetVolumeMonitor(10000);
      volumesSet_ = true;
    }
    return player;
  }

  int load(int index, const std::string &path) {
    deck(index);
    return t_core.Load(index, path.c_str(), mainCard_, phonesCard_, false);
  }

  // A stereo song of tones, written as WAV.
  std::string song(const std::string &name, double seconds) {
    std::string path = dir_.file(name);
    testaudio::writeWav16(path, testaudio::tones(static_cast<size_t>(seconds * 44100), 2), 2);
    return path;
  }

  // Waits (in wall time) until the deck's position reaches `ms`, or fails.
  bool waitForPosition(CPlayer *player, int ms, double timeoutSeconds = 20) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (std::chrono::steady_clock::now() < until) {
      if (player->GetPosition() >= ms) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // Waits (in wall time) until the deck's main output has played `seconds`
  // more of its stream: on a busy machine the device clock runs slower than
  // speed() times real time, as the mixer waits for late streams.
  void playOutput(CPlayer *player, double seconds, double timeoutSeconds = 30) {
    FMOD::Channel *channel = player->GetConfig()->m_pMainMonitor->GetChannelObject();
    float rate = 44100;
    if (channel) channel->getFrequency(&rate);
    unsigned int from = 0, now = 0;
    if (channel) channel->getPosition(&from, FMOD_TIMEUNIT_PCM);
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (channel && std::chrono::steady_clock::now() < until) {
      channel->getPosition(&now, FMOD_TIMEUNIT_PCM);
      if (now - from >= seconds * rate) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "the main output did not play " << seconds << " s";
  }

  // The output frames the deck's main card has played by now (its device's
  // own clock: what it was handed minus what it still holds).
  static uint64_t cardFrames(CPlayer *player) {
    FMOD::System *system = nullptr;
    FMOD::Channel *channel = player->GetConfig()->m_pMainMonitor->GetChannelObject();
    if (!channel || channel->getSystemObject(&system) != FMOD_OK) return 0;
    uint64_t mixed = 0;
    unsigned int queued = 0;
    EXPECT_EQ(soundlib_output::getOutputClock(system, &mixed, &queued), FMOD_OK);
    return mixed > queued ? mixed - queued : 0;
  }

  // Device time passes at speed() times real time.
  void playFor(double deviceSeconds) const {
    std::this_thread::sleep_for(std::chrono::duration<double>(deviceSeconds / speed()));
  }

  testaudio::TempDir dir_;
  std::string mainCapture_, phonesCapture_;
  int mainCard_ = -1, phonesCard_ = -1;
  bool volumesSet_ = false;
};

// The capture without the blocks of exact silence that a pre-listen output
// plays when its ring runs dry (two device clocks never agree exactly, and
// a loaded machine makes one fall behind): what remains is what was fed.
inline Capture withoutDropouts(const Capture &c, size_t minRun = 32) {
  Capture out;
  out.channels = c.channels;
  out.rate = c.rate;
  const size_t ch = static_cast<size_t>(c.channels);
  size_t f = 0;
  while (f < c.frames()) {
    size_t run = 0;
    while (f + run < c.frames()) {
      bool zero = true;
      for (size_t k = 0; k < ch; ++k) zero = zero && c.samples[(f + run) * ch + k] == 0.0f;
      if (!zero) break;
      ++run;
    }
    if (run >= minRun) {
      f += run;
      continue;
    }
    size_t end = f + std::max<size_t>(run, 1);
    out.samples.insert(out.samples.end(), c.samples.begin() + static_cast<ptrdiff_t>(f * ch),
                       c.samples.begin() + static_cast<ptrdiff_t>(end * ch));
    f = end;
  }
  return out;
}

// Index of the first frame whose level exceeds `threshold`, or frames().
inline size_t firstSound(const Capture &c, float threshold = 1e-3f) {
  for (size_t i = 0; i < c.samples.size(); ++i)
    if (std::fabs(c.samples[i]) > threshold) return i / static_cast<size_t>(c.channels);
  return c.frames();
}

// Normalised correlation of `frames` frames of channel 0 of a capture from
// `at`, against the source (16-bit interleaved stereo) from `sourceAt`.
inline double correlation(const Capture &c, size_t at, const std::vector<int16_t> &source, size_t sourceAt,
                          size_t frames) {
  double xy = 0, xx = 0, yy = 0;
  for (size_t i = 0; i < frames; ++i) {
    double x = c.samples[(at + i) * static_cast<size_t>(c.channels)];
    double y = source[(sourceAt + i) * 2] / 32768.0;
    xy += x * y, xx += x * x, yy += y * y;
  }
  return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
}

// The lag (in frames, 0..maxLag) at which the capture from `at` best matches
// the source from `sourceAt`.
inline size_t bestLag(const Capture &c, size_t at, const std::vector<int16_t> &source, size_t sourceAt, size_t maxLag,
                      size_t window = 4410) {
  size_t best = 0;
  double bestScore = -2;
  for (size_t lag = 0; lag <= maxLag; ++lag) {
    if (sourceAt + lag + window > source.size() / 2) break;
    double score = correlation(c, at, source, sourceAt + lag, window);
    if (score > bestScore) bestScore = score, best = lag;
  }
  return best;
}
