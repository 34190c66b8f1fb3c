// The fader's speaker matrix as the listener meets it: levels set while a
// channel is not heard (paused, or playing silence) apply from its first
// sound on, and a matrix set in several calls under lockDSP never plays
// half set.
#include <atomic>
#include <chrono>
#include <cmath>

#include "probe_units.hpp"
#include "realtime_fixture.hpp"

namespace {

constexpr int kRate = 48000;
constexpr double kHz = 480.0;
constexpr double kAmplitude = 0.5;

// A mono source that plays a sine once `open` is set and silence before.
struct Gate {
  std::atomic<bool> open{false};
  double phase = 0.0;  // mixer thread only
};

FMOD_RESULT gateRead(FMOD_DSP_STATE *state, float *, float *out, unsigned int length, int, int outch) {
  auto *gate = static_cast<Gate *>(unitUserData(state));
  const bool open = gate->open.load();
  for (unsigned i = 0; i < length; ++i) {
    const float v = open ? static_cast<float>(kAmplitude * std::sin(gate->phase)) : 0.0f;
    if (open) gate->phase += 2.0 * M_PI * kHz / kRate;
    for (int c = 0; c < outch; ++c) out[i * static_cast<unsigned>(outch) + static_cast<unsigned>(c)] = v;
  }
  return FMOD_OK;
}

float peak(const std::vector<float> &x) {
  float p = 0.0f;
  for (float v : x) p = std::max(p, std::fabs(v));
  return p;
}

// The frame after the last run of at least `run` silent frames of channel 0.
size_t endOfLastSilence(const Capture &c, size_t run) {
  size_t end = 0, zeros = 0;
  for (size_t f = 0; f < c.frames(); ++f) {
    if (c.samples[f * static_cast<size_t>(c.channels)] == 0.0f) {
      ++zeros;
    } else {
      if (zeros >= run) end = f;
      zeros = 0;
    }
  }
  return end;
}

class FaderTest : public RealtimeTest {};

// Both front speakers carry the mono source at first; then, while nothing
// of it is heard, the right one is closed. From the first sound on, only
// the left speaker carries it: the block does not ramp from levels that
// were never heard.
TEST_F(FaderTest, LevelsSetWhileNothingIsHeardApplyFromTheFirstSound) {
  enum class Quiet { Paused, PlayingSilence };
  for (Quiet quiet : {Quiet::Paused, Quiet::PlayingSilence}) {
    const char *what = quiet == Quiet::Paused ? "after a pause" : "after silence";
    openSystem();
    Gate gate;
    FMOD::Channel *channel = nullptr;
    if (quiet == Quiet::Paused) {
      FMOD::Sound *sound = memorySound(sines(kRate, {kHz}, kRate, kAmplitude), 1, kRate, FMOD_LOOP_NORMAL);
      ASSERT_EQ(system_->playSound(FMOD_CHANNEL_REUSE, sound, false, &channel), FMOD_OK);
      play(0.2);
      ASSERT_EQ(channel->setPaused(true), FMOD_OK);
      play(0.1);
      ASSERT_EQ(channel->setSpeakerMix(1, 0, 0, 0, 0, 0, 0, 0), FMOD_OK);
      ASSERT_EQ(channel->setPaused(false), FMOD_OK);
    } else {
      FMOD::DSP *unit = makeUnit(system_, "gate", gateRead, &gate, 1);
      ASSERT_NE(unit, nullptr);
      ASSERT_EQ(system_->playDSP(FMOD_CHANNEL_REUSE, unit, false, &channel), FMOD_OK);
      play(0.1);
      // The new levels and the first sound reach the same block.
      ASSERT_EQ(system_->lockDSP(), FMOD_OK);
      ASSERT_EQ(channel->setSpeakerMix(1, 0, 0, 0, 0, 0, 0, 0), FMOD_OK);
      gate.open = true;
      ASSERT_EQ(system_->unlockDSP(), FMOD_OK);
    }
    play(0.2);
    Capture capture = closeAndCapture();
    ASSERT_EQ(capture.channels, 2) << what;
    const size_t from = endOfLastSilence(capture, blockFrames_ / 2);
    ASSERT_GT(from, 0u) << what;
    ASSERT_GT(capture.frames(), from + blockFrames_) << what;
    EXPECT_GT(peak(capture.channel(0, from, capture.frames())), 0.45f) << what << ": left";
    EXPECT_EQ(peak(capture.channel(1, from, capture.frames())), 0.0f) << what << ": right";
  }
}

// A playing source whose matrix is set again and again the way the engine
// routes a deck (silence first, then speaker by speaker), each time to the
// same levels, under lockDSP: no block plays the matrix half set, so the
// level never dips.
TEST_F(FaderTest, MatrixSetUnderLockDSPNeverPlaysHalfSet) {
  openSystem();
  FMOD::Sound *sound = memorySound(sines(kRate, {kHz}, kRate, kAmplitude), 1, kRate, FMOD_LOOP_NORMAL);
  FMOD::Channel *channel = nullptr;
  ASSERT_EQ(system_->playSound(FMOD_CHANNEL_REUSE, sound, false, &channel), FMOD_OK);
  play(0.1);
  soundlib_diagnostics::MixerStats before, after;
  soundlib_diagnostics::getMixerStats(system_, &before);
  float one[1] = {1.0f};
  // The changes go on while the mixer mixes a hundred blocks.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  after = before;
  while (after.blocksMixed < before.blocksMixed + 100 && std::chrono::steady_clock::now() < giveUp) {
    ASSERT_EQ(system_->lockDSP(), FMOD_OK);
    ASSERT_EQ(channel->setSpeakerMix(0, 0, 0, 0, 0, 0, 0, 0), FMOD_OK);
    ASSERT_EQ(channel->setSpeakerLevels(FMOD_SPEAKER_FRONT_LEFT, one, 1), FMOD_OK);
    ASSERT_EQ(channel->setSpeakerLevels(FMOD_SPEAKER_FRONT_RIGHT, one, 1), FMOD_OK);
    ASSERT_EQ(system_->unlockDSP(), FMOD_OK);
    soundlib_diagnostics::getMixerStats(system_, &after);
  }
  ASSERT_GE(after.blocksMixed, before.blocksMixed + 100) << "the mixer stood still";
  play(0.05);
  Capture capture = closeAndCapture();
  ASSERT_EQ(capture.channels, 2);
  // Every whole block from the first sound on carries the sine at full level.
  size_t first = 0;
  while (first < capture.frames() && capture.samples[first * 2] == 0.0f) ++first;
  const size_t block = blockFrames_;
  size_t blocks = 0;
  for (size_t from = first + block; from + block <= capture.frames(); from += block, ++blocks)
    for (int c = 0; c < 2; ++c)
      ASSERT_GT(rms(capture.channel(c, from, from + block)), 0.99 * kAmplitude / std::sqrt(2.0))
          << "channel " << c << " block at frame " << from;
  EXPECT_GT(blocks, 20u);
}

}  // namespace
