// The engine on three virtual devices with captures, for judging the master
// bus by what the cards really played: "main" and "other" (stereo, one
// system each) and "quad" (four speakers: several logical cards sharing one
// system). Their clocks run faster than real time.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "capture.hpp"
#include "engine/engine_state.hpp"
#include "engine/vt_core.hpp"
#include "test_audio.hpp"

namespace mastertest {

constexpr int kRate = 44100;
constexpr int kSpeed = 8;

// A mono sine song, written as 16-bit WAV.
inline std::string sineSong(const testaudio::TempDir &dir, const std::string &name, double hz, double amplitude,
                            double seconds = 3.0) {
  const size_t frames = static_cast<size_t>(seconds * kRate);
  std::vector<int16_t> pcm(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    const double v = amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / kRate);
    pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(std::lround(v * 32767.0));
  }
  const std::string path = dir.file(name);
  testaudio::writeWav16(path, pcm, 2, kRate);
  return path;
}

// RMS of channel 0 over the middle half of the stretch where the capture
// holds sound: away from the start and the end of play.
inline double playedRms(const Capture &c) {
  size_t first = c.frames(), last = 0;
  for (size_t f = 0; f < c.frames(); ++f) {
    if (std::fabs(c.samples[f * static_cast<size_t>(c.channels)]) > 1e-4f) {
      if (first == c.frames()) first = f;
      last = f;
    }
  }
  if (first >= last) return 0.0;
  const size_t span = last - first;
  const std::vector<float> middle = c.channel(0, first + span / 4, last - span / 4);
  double sum = 0.0;
  for (float v : middle) sum += static_cast<double>(v) * v;
  return middle.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(middle.size()));
}

inline float peak(const Capture &c) {
  float p = 0.0f;
  for (float v : c.samples) p = std::max(p, std::fabs(v));
  return p;
}

inline double decibels(double ratio) { return 20.0 * std::log10(ratio); }

class MasterBusOnVirtualDevices : public ::testing::Test {
 protected:
  void TearDown() override { stopEngine(); }

  // Starts the engine with fresh capture files.
  void startEngine() {
    ++session_;
    const std::string common = ":rate=44100-44100:speed=" + std::to_string(kSpeed) + ":capture=";
    mainCapture_ = dir_.file("main" + std::to_string(session_) + ".wav");
    otherCapture_ = dir_.file("other" + std::to_string(session_) + ".wav");
    const std::string devices = "main:stereo" + common + mainCapture_ + ";other:stereo" + common + otherCapture_ +
                                ";quad:quad" + common + dir_.file("quad" + std::to_string(session_) + ".wav");
    setenv("DECKENGINE_VIRTUAL_DEVICES", devices.c_str(), 1);
    ASSERT_EQ(t_core.InitPlayer(2, 1, kRate), 1);
    mainCard_ = otherCard_ = quadFront_ = quadRear_ = -1;
    for (int card = 0; card < g_soundcardcount; ++card) {
      const std::string name = g_soundcards[card];
      if (name.find("[main]") != std::string::npos) mainCard_ = card;
      if (name.find("[other]") != std::string::npos) otherCard_ = card;
      if (name.find("[quad]") != std::string::npos && g_outputstate[card] == kRoutingFront) quadFront_ = card;
      if (name.find("[quad]") != std::string::npos && g_outputstate[card] == kRoutingRear) quadRear_ = card;
    }
    ASSERT_GE(mainCard_, 0);
    ASSERT_GE(otherCard_, 0);
    ASSERT_GE(quadFront_, 0);
    ASSERT_GE(quadRear_, 0);
    running_ = true;
  }

  // Closes the systems so that the captures are complete on disk.
  void stopEngine() {
    if (running_) t_core.CleanUp();
    running_ = false;
    unsetenv("DECKENGINE_VIRTUAL_DEVICES");
  }

  int load(int deck, const std::string &path, int card) {
    t_core.getPlayerObject(deck);
    t_core.SetVolume(deck, 10000);
    return t_core.Load(deck, path.c_str(), card, card, false);
  }

  // Plays the deck until its position reaches `ms` (or fails).
  void playUntil(int deck, int ms) {
    ASSERT_EQ(t_core.Play(deck, true), 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (t_core.GetPosition(deck) < ms) {
      ASSERT_LT(std::chrono::steady_clock::now(), until) << "deck " << deck << " did not reach " << ms << " ms";
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // One session on the main card: `song` on deck 0, `setUp` after the load,
  // 1.5 s of play; answers the main card's capture.
  template <typename SetUp>
  Capture mainSession(const std::string &song, SetUp &&setUp) {
    startEngine();
    EXPECT_EQ(load(0, song, mainCard_), 1);
    setUp();
    playUntil(0, 1500);
    stopEngine();
    return readCapture(mainCapture_);
  }

  static bool bypassed(FMOD::DSP *unit) {
    bool b = false;
    EXPECT_EQ(unit->getBypass(&b), FMOD_OK);
    return b;
  }

  testaudio::TempDir dir_;
  std::string mainCapture_, otherCapture_;
  int mainCard_ = -1, otherCard_ = -1, quadFront_ = -1, quadRear_ = -1;
  int session_ = 0;
  bool running_ = false;
};

}  // namespace mastertest
