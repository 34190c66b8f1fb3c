// Resampling, file streams and user streams: the stream thread feeds them,
// seeks and loop wraps go through the set-position callback.
#include <atomic>
#include <condition_variable>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <chrono>

#include "realtime_fixture.hpp"
#include "soundlib_realtime_check.h"
#include "soundlib_streams.h"

namespace {

constexpr int kRate = 48000;

using StreamTest = RealtimeTest;

// An endless float stream fed by callbacks, opened as the engine opens a
// deck's time-stretched stream (the engine's mode word 1218). Null, with a
// failed expectation, if the sound library refuses it.
FMOD::Sound *createUserStream(FMOD::System *system, int channels, int rate, FMOD_SOUND_PCMREADCALLBACK read,
                              FMOD_SOUND_PCMSETPOSCALLBACK setPosition, void *user) {
  FMOD_CREATESOUNDEXINFO info{};
  info.cbsize = sizeof info;
  info.length = 0xFFFFFFFFu;
  info.numchannels = channels;
  info.defaultfrequency = rate;
  info.format = FMOD_SOUND_FORMAT_PCMFLOAT;
  info.pcmreadcallback = read;
  info.pcmsetposcallback = setPosition;
  info.userdata = user;
  FMOD::Sound *sound = nullptr;
  EXPECT_EQ(system->createSound(nullptr, FMOD_OPENUSER | FMOD_CREATESTREAM | FMOD_SOFTWARE | FMOD_LOOP_NORMAL, &info,
                                &sound),
            FMOD_OK);
  return sound;
}

TEST_F(StreamTest, TwiceTheMixerRatePlaysAnOctaveUp) {
  for (bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "stream" : "memory");
    openSystem();
    auto pcm = sines(kRate * 2, {1000.0}, kRate, 0.5);
    FMOD::Sound *sound = streamed ? streamSound(pcm, 1, kRate, FMOD_LOOP_NORMAL) : memorySound(pcm, 1, kRate, FMOD_LOOP_NORMAL);
    FMOD::Channel *channel = nullptr;
    ASSERT_EQ(system_->playSound(FMOD_CHANNEL_FREE, sound, true, &channel), FMOD_OK);
    ASSERT_EQ(channel->setFrequency(2.0f * kRate), FMOD_OK);
    float frequency = 0;
    ASSERT_EQ(channel->getFrequency(&frequency), FMOD_OK);
    EXPECT_FLOAT_EQ(frequency, 2.0f * kRate);
    ASSERT_EQ(channel->setPaused(false), FMOD_OK);
    play(0.6);
    Capture capture = closeAndCapture();
    std::vector<float> x = capture.channel(0, capture.frames() - std::min(capture.frames(), capture.framesOf(0.4)), capture.frames());
    EXPECT_NEAR(zeroCrossingFrequency(x, kRate), 2000.0, 20.0);
    EXPECT_NEAR(toneLevel(x, 2000.0, kRate), 0.5, 0.02);
    EXPECT_LT(toneLevel(x, 1000.0, kRate), 0.01);
  }
}

TEST_F(StreamTest, FileStreamPlaysToItsEndAndStops) {
  openSystem();
  FMOD::Sound *sound = streamSound(sines(kRate / 5, {480.0, 480.0}, kRate, 0.5), 2, kRate);
  FMOD::Channel *channel = nullptr;
  ASSERT_EQ(system_->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
  play(0.6);
  bool playing = true;
  EXPECT_EQ(channel->isPlaying(&playing), FMOD_OK);
  EXPECT_FALSE(playing) << "a 0.2 s stream still plays after 0.6 s";
  soundlib_diagnostics::MixerStats stats;
  soundlib_diagnostics::getMixerStats(system_, &stats);
  EXPECT_EQ(stats.starvedFrames, 0u);
  Capture capture = closeAndCapture();
  // The tone is in the capture, whole: about 0.2 s of it at full level.
  size_t loud = 0;
  for (float v : capture.channel(0, 0, capture.frames())) loud += std::fabs(v) > 0.25f;
  EXPECT_NEAR(static_cast<double>(loud) / (kRate / 5), 2.0 / 3.0, 0.05);  // |sin| > 0.5 two thirds of the time
}

// On a real-time clock the stream thread sleeps until the mixer, at the end
// of one of its wakes, finds room in a ring: with a 4-block device buffer
// the mixer writes two blocks per wake, so the thread wakes about every
// second block, not several times per block, and the stream never falls
// behind.
TEST_F(StreamTest, RealTimeStreamWakesItsThreadOncePerWakeOfTheMixer) {
  DeviceSpec spec;
  spec.speed = 1.0;
  spec.rate = 44100;
  spec.blockFrames = 512;
  openSystem(spec);
  FMOD::Sound *sound = streamSound(sines(44100 * 3, {440.0, 660.0}, 44100, 0.5), 2, 44100);
  FMOD::Channel *channel = nullptr;
  ASSERT_EQ(system_->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
  soundlib_diagnostics::MixerStats before, after;
  soundlib_diagnostics::getMixerStats(system_, &before);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  soundlib_diagnostics::getMixerStats(system_, &after);
  const uint64_t blocks = after.blocksMixed - before.blocksMixed;
  ASSERT_GT(blocks, 40u);
  EXPECT_EQ(after.starvedFrames, 0u) << "of which " << before.starvedFrames << " before playSound returned";
  // Polling every quarter block would wake it four times per block, a look
  // of its own every block once per block.
  EXPECT_LE(after.streamWakeups - before.streamWakeups, blocks * 3 / 4)
      << "stream thread woke " << after.streamWakeups - before.streamWakeups << " times in " << blocks << " blocks";
  Capture capture = closeAndCapture();
  // From the end: the capture starts with the set-up's silence.
  const std::vector<float> left =
      capture.channel(0, capture.frames() - capture.framesOf(1.0), capture.frames() - capture.framesOf(0.2));
  EXPECT_NEAR(toneLevel(left, 440.0, 44100), 0.5, 0.05) << "the stream plays on";
}

// A deck as the engine plays one: an endless stereo user stream whose read
// callback costs real time (a time stretcher's work), here a sine.
struct CostlyDeckStream {
  std::chrono::microseconds costPerCall{0};
  double phase = 0.0;
  double hz = 440.0;
  static FMOD_RESULT read(FMOD_SOUND *sound, void *data, unsigned int bytes) {
    void *user = nullptr;
    reinterpret_cast<FMOD::Sound *>(sound)->getUserData(&user);
    auto *self = static_cast<CostlyDeckStream *>(user);
    const auto until = std::chrono::steady_clock::now() + self->costPerCall;
    float *out = static_cast<float *>(data);
    for (unsigned i = 0; i + 1 < bytes / sizeof(float); i += 2) {
      out[i] = out[i + 1] = static_cast<float>(0.5 * std::sin(self->phase));
      self->phase += 2.0 * M_PI * self->hz / 44100.0;
    }
    while (std::chrono::steady_clock::now() < until) {
    }
    return FMOD_OK;
  }
};

// Two decks on a real-time card whose stream thread sleeps between the
// mixer's calls. A ring that runs low must be answered at once, however
// long the thread has slept already, and must not wait behind the other
// deck's whole refill: a late answer plays silence and leaves that deck
// behind the other for good, which a DJ hears in every mix.
TEST_F(StreamTest, RealTimeDecksNeverRunDryWhileTheStreamThreadSleeps) {
  DeviceSpec spec;
  spec.speed = 1.0;
  spec.rate = 44100;
  spec.blockFrames = 1024;
  openSystem(spec);
  // The streams' callbacks run until TearDown closes the system, after this
  // body has returned: their state must outlive the body.
  static CostlyDeckStream decks[2];
  decks[0] = CostlyDeckStream{};
  decks[1] = CostlyDeckStream{};
  decks[1].hz = 660.0;
  FMOD::Channel *channels[2] = {};
  // The first deck's stretcher costs the most; the second deck plays sped up
  // and so empties its ring first.
  for (CostlyDeckStream &deck : decks) {
    deck.costPerCall = std::chrono::microseconds(&deck == decks ? 8000 : 4000);
    FMOD::Sound *sound = createUserStream(system_, 2, 44100, CostlyDeckStream::read, nullptr, &deck);
    ASSERT_NE(sound, nullptr);
    ASSERT_EQ(system_->playSound(FMOD_CHANNEL_FREE, sound, false, &channels[&deck - decks]), FMOD_OK);
    if (&deck != decks) {
      ASSERT_EQ(channels[1]->setFrequency(44100.0f * 1.5f), FMOD_OK);
    }
  }
  soundlib_diagnostics::MixerStats before, after;
  soundlib_diagnostics::getMixerStats(system_, &before);
  std::this_thread::sleep_for(std::chrono::seconds(4));
  soundlib_diagnostics::getMixerStats(system_, &after);
  const uint64_t blocks = after.blocksMixed - before.blocksMixed;
  ASSERT_GT(blocks, 100u);
  EXPECT_EQ(after.streamUnderruns - before.streamUnderruns, 0u)
      << (after.starvedFrames - before.starvedFrames) << " frames of silence in " << blocks << " blocks";
  // The thread looks once a block, and again within a millisecond while a
  // costly ring is still below its mark; it must still sleep between
  // those looks, far from the one wake a millisecond of a thread that
  // polls whenever a ring is not full.
  EXPECT_LE(after.streamWakeups - before.streamWakeups, 3 * blocks);
}

// A deck's stream whose first read after a play is slow (a stretcher that
// warms up, a song read from a slow disk), a sine after that.
struct SlowToStartStream {
  std::atomic<bool> slowNext{false};
  double phase = 0.0;
  static FMOD_RESULT read(FMOD_SOUND *sound, void *data, unsigned int bytes) {
    void *user = nullptr;
    reinterpret_cast<FMOD::Sound *>(sound)->getUserData(&user);
    auto *self = static_cast<SlowToStartStream *>(user);
    if (self->slowNext.exchange(false)) {
      soundlib_rt::Allow slow(soundlib_rt::Allowance::TestSlowSource);
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    float *out = static_cast<float *>(data);
    for (unsigned i = 0; i + 1 < bytes / sizeof(float); i += 2) {
      out[i] = out[i + 1] = static_cast<float>(0.5 * std::sin(self->phase));
      self->phase += 2.0 * M_PI * 440.0 / 44100.0;
    }
    return FMOD_OK;
  }
};

// An unpaused play of a stream is heard from its first sample however long
// the stream's first fill takes: the mixer gets the channel only once its
// ring holds the start, never a block of silence counted as starved.
TEST_F(StreamTest, UnpausedStreamStartsWithoutSilenceWhenItsFirstReadIsSlow) {
  DeviceSpec spec;
  spec.speed = 1.0;
  spec.rate = 44100;
  spec.blockFrames = 256;  // several blocks within the slow read
  openSystem(spec);
  // Read by the stream thread until TearDown closes the system.
  static SlowToStartStream stream;
  stream.phase = 0.0;
  FMOD::Sound *sound = createUserStream(system_, 2, 44100, SlowToStartStream::read, nullptr, &stream);
  ASSERT_NE(sound, nullptr);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    stream.slowNext = true;
    FMOD::Channel *channel = nullptr;
    ASSERT_EQ(system_->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
    play(0.2);
    soundlib_diagnostics::MixerStats stats;
    soundlib_diagnostics::getMixerStats(system_, &stats);
    EXPECT_EQ(stats.streamUnderruns, 0u) << stats.starvedFrames << " frames of silence";
    ASSERT_EQ(channel->stop(), FMOD_OK);
  }
}

// The object a test's user stream was made for (its user data).
template <typename T>
T *streamOwner(FMOD_SOUND *sound) {
  void *data = nullptr;
  reinterpret_cast<FMOD::Sound *>(sound)->getUserData(&data);
  return static_cast<T *>(data);
}

// A user stream whose sample values tell its position: value = frame / 1000000.
struct RampStream {
  std::atomic<uint32_t> next{0};
  std::mutex lock;
  std::vector<unsigned int> seeks;
  static RampStream *of(FMOD_SOUND *sound) { return streamOwner<RampStream>(sound); }
  static FMOD_RESULT read(FMOD_SOUND *sound, void *data, unsigned int bytes) {
    RampStream *self = of(sound);
    float *out = static_cast<float *>(data);
    for (unsigned i = 0; i < bytes / sizeof(float); ++i) out[i] = static_cast<float>(self->next++) / 1000000.0f;
    return FMOD_OK;
  }
  static FMOD_RESULT setPosition(FMOD_SOUND *sound, int, unsigned int position, FMOD_TIMEUNIT unit) {
    RampStream *self = of(sound);
    EXPECT_EQ(unit, FMOD_TIMEUNIT_PCM);
    std::lock_guard<std::mutex> guard(self->lock);
    self->seeks.push_back(position);
    self->next = position;
    return FMOD_OK;
  }
};

FMOD::Sound *createRamp(FMOD::System *system, RampStream &ramp) {
  return createUserStream(system, 1, kRate, RampStream::read, RampStream::setPosition, &ramp);
}

TEST_F(StreamTest, LoopPointsWrapAUserStreamThroughItsSetPositionCallback) {
  openSystem();
  RampStream ramp;
  FMOD::Sound *sound = createRamp(system_, ramp);
  FMOD::Channel *channel = nullptr;
  ASSERT_EQ(system_->playSound(FMOD_CHANNEL_REUSE, sound, true, &channel), FMOD_OK);
  ASSERT_EQ(channel->setLoopCount(-1), FMOD_OK);
  ASSERT_EQ(channel->setLoopPoints(100, FMOD_TIMEUNIT_MS, 199, FMOD_TIMEUNIT_MS), FMOD_OK);
  ASSERT_EQ(channel->setPaused(false), FMOD_OK);
  play(1.0);
  soundlib_diagnostics::MixerStats stats;
  soundlib_diagnostics::getMixerStats(system_, &stats);
  EXPECT_EQ(stats.starvedFrames, 0u) << "a fast virtual device waits for its streams";
  Capture capture = closeAndCapture();
  {
    std::lock_guard<std::mutex> guard(ramp.lock);
    ASSERT_GE(ramp.seeks.size(), 3u) << "the loop did not wrap";
    for (unsigned int p : ramp.seeks) EXPECT_EQ(p, 4800u);  // 100 ms at 48 kHz, in PCM frames
  }
  // After the first pass every played frame lies inside the loop: 4800..9552.
  std::vector<float> x = capture.channel(0, capture.frames() - std::min(capture.frames(), capture.framesOf(0.4)), capture.frames());
  for (float v : x) {
    const double frame = v * 1000000.0;
    ASSERT_GE(frame, 4800 - 0.5);
    ASSERT_LE(frame, 9552 + 0.5);
  }
}

TEST_F(StreamTest, SetPositionFlushesAndCallsTheSetPositionCallback) {
  openSystem();
  RampStream ramp;
  FMOD::Sound *sound = createRamp(system_, ramp);
  FMOD::Channel *channel = nullptr;
  ASSERT_EQ(system_->playSound(FMOD_CHANNEL_REUSE, sound, false, &channel), FMOD_OK);
  play(0.2);
  ASSERT_EQ(channel->setPosition(5000, FMOD_TIMEUNIT_MS), FMOD_OK);
  unsigned int ms = 0;
  ASSERT_EQ(channel->getPosition(&ms, FMOD_TIMEUNIT_MS), FMOD_OK);
  EXPECT_EQ(ms, 5000u);
  play(0.3);
  ASSERT_EQ(channel->getPosition(&ms, FMOD_TIMEUNIT_MS), FMOD_OK);
  EXPECT_GT(ms, 5000u);
  EXPECT_LT(ms, 5000u + 600u);
  Capture capture = closeAndCapture();
  {
    std::lock_guard<std::mutex> guard(ramp.lock);
    ASSERT_FALSE(ramp.seeks.empty());
    EXPECT_EQ(ramp.seeks.back(), 240000u);
  }
  // Once the seek shows, nothing from before it plays again: the ramp
  // jumps once to 240000 and then only climbs, one frame at a time.
  std::vector<float> x = capture.channel(0, 0, capture.frames());
  size_t jump = 0;
  while (jump < x.size() && x[jump] * 1000000.0 < 239999.5) ++jump;
  ASSERT_LT(jump, x.size()) << "the new position never played";
  for (size_t i = jump + 1; i < x.size(); ++i) {
    if (x[i] == 0.0f) break;  // the channel's end at close
    ASSERT_NEAR((x[i] - x[i - 1]) * 1000000.0, 1.0, 0.05) << "at frame " << i;
  }
}

// A RampStream whose callback can be told to jump to another frame and
// replace what the ring has queued with it, as a deck serves a cue jump.
struct CuttingRamp {
  static constexpr unsigned kFadeFrames = 256;
  std::atomic<uint32_t> next{0};
  std::atomic<int64_t> cutTo{-1};
  std::atomic<bool> cutDone{false};
  // Frames handed to the stream so far (its position), and that count when
  // the cut's audio began.
  std::atomic<uint64_t> handed{0}, cutAtStreamFrame{0};
  static CuttingRamp *of(FMOD_SOUND *sound) { return streamOwner<CuttingRamp>(sound); }
  static FMOD_RESULT read(FMOD_SOUND *sound, void *data, unsigned int bytes) {
    CuttingRamp *self = of(sound);
    const int64_t to = self->cutTo.exchange(-1);
    if (to >= 0) {
      self->next = static_cast<uint32_t>(to);
      self->cutAtStreamFrame = self->handed.load();
      EXPECT_EQ(soundlib_streams::replaceQueuedAudio(reinterpret_cast<FMOD::Sound *>(sound), kFadeFrames), FMOD_OK);
    }
    float *out = static_cast<float *>(data);
    for (unsigned i = 0; i < bytes / sizeof(float); ++i) out[i] = static_cast<float>(self->next++) / 1000000.0f;
    self->handed += bytes / sizeof(float);
    if (to >= 0) self->cutDone = true;
    return FMOD_OK;
  }
  static FMOD_RESULT setPosition(FMOD_SOUND *sound, int, unsigned int position, FMOD_TIMEUNIT) {
    of(sound)->next = position;
    of(sound)->handed = position;
    return FMOD_OK;
  }
  // Asks for a cut to `frame` at the stream thread's next read and waits
  // (in wall time) until that read has made it.
  bool cutAt(FMOD::Channel *channel, uint32_t frame) {
    cutDone = false;
    cutTo = frame;
    EXPECT_EQ(soundlib_streams::requestRead(channel), FMOD_OK);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!cutDone && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::microseconds(100));
    return cutDone;
  }
};

uint64_t blocksMixed(FMOD::System *system) {
  soundlib_diagnostics::MixerStats stats;
  soundlib_diagnostics::getMixerStats(system, &stats);
  return stats.blocksMixed;
}

class StreamCutTest : public RealtimeTest {
 protected:
  // The ramp stream (read until TearDown closes the system), played from
  // its start for 0.2 s.
  FMOD::Channel *playRamp() {
    openSystem();
    ramp_.next = 0;
    ramp_.handed = 0;
    FMOD::Sound *sound = createUserStream(system_, 1, kRate, CuttingRamp::read, CuttingRamp::setPosition, &ramp_);
    EXPECT_NE(sound, nullptr);
    FMOD::Channel *channel = nullptr;
    EXPECT_EQ(system_->playSound(FMOD_CHANNEL_REUSE, sound, false, &channel), FMOD_OK);
    play(0.2);
    return channel;
  }
  // The captured ramp as the frame numbers it carries.
  static std::vector<double> rampFrames(const Capture &capture) {
    std::vector<double> x;
    for (float v : capture.channel(0, 0, capture.frames())) x.push_back(v * 1000000.0);
    return x;
  }
  static inline CuttingRamp ramp_;
};

// A cut asked for by the read callback replaces the audio queued in the
// ring: the frames that would have played next fade out (a raised cosine)
// while the new ones fade in, in the block after the request rather than
// after the ring's four blocks and more; then the new audio plays on
// whole, and the position has jumped to the new audio's stream frame (the
// frames the stream had handed over before it), not a ring's length behind.
TEST_F(StreamCutTest, CutFadesTheQueuedAudioIntoTheNewAndMovesThePosition) {
  CuttingRamp &ramp = ramp_;
  FMOD::Channel *channel = playRamp();
  ASSERT_NE(channel, nullptr);
  const uint32_t target = 240000;
  const uint64_t requested = blocksMixed(system_);
  ASSERT_TRUE(ramp.cutAt(channel, target)) << "the stream thread never read";
  play(0.05);
  unsigned int position = 0;
  ASSERT_EQ(channel->getPosition(&position, FMOD_TIMEUNIT_PCM), FMOD_OK);
  const uint64_t since = blocksMixed(system_) - requested, cutFrame = ramp.cutAtStreamFrame;
  EXPECT_GE(position, cutFrame) << "the position still plays the replaced audio";
  EXPECT_LE(position, cutFrame + (since + 1) * blockFrames_) << "the position ran ahead of the new audio";
  play(0.1);
  const std::vector<double> x = rampFrames(closeAndCapture());
  size_t first = 0;
  while (first < x.size() && x[first] == 0.0) ++first;
  size_t fade = first + 1;
  while (fade < x.size() && std::fabs(x[fade] - x[fade - 1] - 1.0) < 0.05) ++fade;
  ASSERT_LT(fade + CuttingRamp::kFadeFrames + 1000, x.size()) << "the cut was never heard";
  EXPECT_LT(fade, (requested + 2) * blockFrames_) << "heard at frame " << fade << ", requested in block " << requested;
  // Frame k of the fade: the old ramp running on from the last frame heard
  // before it, and the new one from the target, the gains summing to one.
  const double heard = x[fade - 1];
  std::string off;
  for (size_t k = 0; k < CuttingRamp::kFadeFrames; ++k) {
    const double in = 0.5 - 0.5 * std::cos(M_PI * (k + 0.5) / CuttingRamp::kFadeFrames);
    const double expected = (1 - in) * (heard + 1 + k) + in * (target + k);
    if (std::fabs(x[fade + k] - expected) > 0.1 && off.size() < 200)
      off += " " + std::to_string(k) + ": " + std::to_string(x[fade + k]) + " for " + std::to_string(expected);
  }
  EXPECT_EQ(off, "") << "the crossfade from frame " << heard << " into " << target;
  for (size_t j = 0; j < 1000; ++j)
    ASSERT_NEAR(x[fade + CuttingRamp::kFadeFrames + j], target + CuttingRamp::kFadeFrames + j, 0.05) << "at " << j;
}

// A channel seek that has not played yet when a cut is queued wins: the
// seek's flush takes the cut with the old audio, and what plays after it
// is the seek's place, never the cut's.
TEST_F(StreamCutTest, ChannelSeekPendingWithACutWins) {
  CuttingRamp &ramp = ramp_;
  FMOD::Channel *channel = playRamp();
  ASSERT_NE(channel, nullptr);
  // Paused, nothing of either plays until both are queued.
  ASSERT_EQ(channel->setPaused(true), FMOD_OK);
  const uint32_t cutTarget = 240000, seekTarget = 480000;
  ASSERT_TRUE(ramp.cutAt(channel, cutTarget)) << "the stream thread never read";
  ASSERT_EQ(channel->setPosition(seekTarget, FMOD_TIMEUNIT_PCM), FMOD_OK);
  ASSERT_EQ(channel->setPaused(false), FMOD_OK);
  play(0.1);
  unsigned int position = 0;
  ASSERT_EQ(channel->getPosition(&position, FMOD_TIMEUNIT_PCM), FMOD_OK);
  EXPECT_GE(position, seekTarget);
  EXPECT_LT(position, seekTarget + kRate / 2);
  const std::vector<double> x = rampFrames(closeAndCapture());
  size_t jump = 0;
  while (jump < x.size() && x[jump] < seekTarget - 0.5) {
    ASSERT_LT(x[jump], cutTarget - 0.5) << "the cut's audio played, at frame " << jump;
    ++jump;
  }
  ASSERT_LT(jump + 1000, x.size()) << "the seek's place never played";
  EXPECT_NEAR(x[jump], seekTarget, 0.05);
  for (size_t j = 1; j < 1000; ++j) ASSERT_NEAR(x[jump + j] - x[jump + j - 1], 1.0, 0.05) << "at " << j;
}

// A paused stream's ring is full of the old place when a cue jump comes;
// on a device that does not wait for its streams, the first block after
// the pause ends must already play the new place, not a starved silence.
TEST_F(StreamTest, PausedStreamPlaysItsSeekFromTheFirstBlock) {
  DeviceSpec spec;
  spec.speed = 1.0;
  spec.blockFrames = 512;
  spec.blockCount = 2;
  openSystem(spec);
  RampStream ramp;
  FMOD::Sound *sound = createRamp(system_, ramp);
  FMOD::Channel *channel = nullptr;
  ASSERT_EQ(system_->playSound(FMOD_CHANNEL_REUSE, sound, true, &channel), FMOD_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  ASSERT_EQ(channel->setPosition(5000, FMOD_TIMEUNIT_MS), FMOD_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  ASSERT_EQ(channel->setPaused(false), FMOD_OK);
  // Judged over the first blocks only, which the full ring covers whatever
  // the machine's load does to the stream thread afterwards.
  std::this_thread::sleep_for(std::chrono::milliseconds(25));
  soundlib_diagnostics::MixerStats stats;
  soundlib_diagnostics::getMixerStats(system_, &stats);
  EXPECT_EQ(stats.starvedFrames, 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Capture capture = closeAndCapture();
  std::vector<float> x = capture.channel(0, 0, capture.frames());
  size_t first = 0;
  while (first < x.size() && x[first] == 0.0f) ++first;
  ASSERT_LT(first, x.size()) << "nothing played";
  EXPECT_NEAR(x[first] * 1000000.0, 240000.0, 0.5) << "the first frame heard is the jump's";
}

// A ramp like RampStream whose reads after a chosen seek wait until the
// test opens its gate: the stream thread then lags behind that seek for as
// long as the test wants, as a busy machine can keep it away.
struct GatedRamp {
  std::mutex lock;
  std::condition_variable changed;
  uint32_t next = 0;
  bool shutAtSeek = false, shut = false, seeked = false;
  void reset() {
    std::lock_guard<std::mutex> guard(lock);
    next = 0;
    shutAtSeek = shut = seeked = false;
  }
  void open() {
    std::lock_guard<std::mutex> guard(lock);
    shut = false;
    changed.notify_all();
  }
  bool waitForSeek() {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(10), [&] { return seeked; });
  }
  static GatedRamp *of(FMOD_SOUND *sound) { return streamOwner<GatedRamp>(sound); }
  static FMOD_RESULT read(FMOD_SOUND *sound, void *data, unsigned int bytes) {
    GatedRamp *self = of(sound);
    soundlib_rt::Allow held(soundlib_rt::Allowance::TestSlowSource);
    std::unique_lock<std::mutex> guard(self->lock);
    // Bounded, so that a failed test still closes its system.
    self->changed.wait_for(guard, std::chrono::seconds(20), [&] { return !self->shut; });
    float *out = static_cast<float *>(data);
    for (unsigned i = 0; i < bytes / sizeof(float); ++i) out[i] = static_cast<float>(self->next++) / 1000000.0f;
    return FMOD_OK;
  }
  static FMOD_RESULT setPosition(FMOD_SOUND *sound, int, unsigned int position, FMOD_TIMEUNIT) {
    GatedRamp *self = of(sound);
    soundlib_rt::Allow held(soundlib_rt::Allowance::TestSlowSource);
    std::lock_guard<std::mutex> guard(self->lock);
    self->next = position;
    if (self->shutAtSeek) {
      self->shut = true;
      self->shutAtSeek = false;
      self->seeked = true;
      self->changed.notify_all();
    }
    return FMOD_OK;
  }
};

class LaggingSeekTest : public RealtimeTest {
 protected:
  // The ramp outlives the system, and a stream thread held at its gate is
  // let go before the system closes.
  void TearDown() override {
    ramp_.open();
    RealtimeTest::TearDown();
  }
  GatedRamp ramp_;
};

// Stream rate x device rate x speed: a seek of a paused stream whose thread
// lags behind it reports the seek's target for every block the mixer plays
// starved after the pause ends (a deck shows that as its position right
// after a cue or loop jump), never the place heard before the seek; once
// the stream catches up, the position runs on from the target.
TEST_F(LaggingSeekTest, PositionStaysAtTheSeekWhileTheStreamLagsBehindIt) {
  struct Case {
    int streamRate, deviceRate;
    double speed;
  } cases[] = {{44100, 44100, 1.08}, {48000, 44100, 0.92}, {44100, 48000, 1.0}};
  for (const Case &c : cases) {
    SCOPED_TRACE("stream " + std::to_string(c.streamRate) + " Hz on a " + std::to_string(c.deviceRate) +
                 " Hz device at speed " + std::to_string(c.speed));
    DeviceSpec spec;
    spec.speed = 1.0;  // a real-time clock does not wait for a late stream
    spec.rate = c.deviceRate;
    spec.blockFrames = 512;
    spec.blockCount = 2;
    openSystem(spec);
    ramp_.reset();
    FMOD::Sound *sound =
        createUserStream(system_, 1, c.streamRate, GatedRamp::read, GatedRamp::setPosition, &ramp_);
    ASSERT_NE(sound, nullptr);
    FMOD::Channel *channel = nullptr;
    ASSERT_EQ(system_->playSound(FMOD_CHANNEL_REUSE, sound, false, &channel), FMOD_OK);
    ASSERT_EQ(channel->setFrequency(static_cast<float>(c.streamRate * c.speed)), FMOD_OK);
    play(0.2);
    ASSERT_EQ(channel->setPaused(true), FMOD_OK);
    {
      std::lock_guard<std::mutex> guard(ramp_.lock);
      ramp_.shutAtSeek = true;
    }
    ASSERT_EQ(channel->setPosition(5000, FMOD_TIMEUNIT_MS), FMOD_OK);
    ASSERT_TRUE(ramp_.waitForSeek()) << "the stream thread never served the seek";
    ASSERT_EQ(channel->setPaused(false), FMOD_OK);

    soundlib_diagnostics::MixerStats stats;
    soundlib_diagnostics::getMixerStats(system_, &stats);
    const uint64_t starvedBefore = stats.starvedFrames, until = stats.blocksMixed + 12;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string strays;
    while (stats.blocksMixed < until && std::chrono::steady_clock::now() < giveUp) {
      unsigned int ms = 0;
      ASSERT_EQ(channel->getPosition(&ms, FMOD_TIMEUNIT_MS), FMOD_OK);
      if (ms != 5000 && strays.size() < 200) strays += " " + std::to_string(ms);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      soundlib_diagnostics::getMixerStats(system_, &stats);
    }
    ASSERT_GE(stats.blocksMixed, until) << "the mixer stopped";
    ASSERT_GT(stats.starvedFrames, starvedBefore) << "the stream did not lag behind the seek";
    EXPECT_EQ(strays, "") << "positions other than the seek's 5000 ms while the stream lagged";

    ramp_.open();
    play(0.3);
    unsigned int ms = 0;
    ASSERT_EQ(channel->getPosition(&ms, FMOD_TIMEUNIT_MS), FMOD_OK);
    EXPECT_GT(ms, 5000u);
    EXPECT_LT(ms, 5000u + 600u);
    closeAndCapture();
  }
}

}  // namespace

namespace {

// A sample held compressed plays through the stream thread like a file
// stream; setPosition moves it (the sampler's SetSamplePosition).
TEST_F(StreamTest, CompressedSampleSeeksWhilePlaying) {
  openSystem();
  // A ramp: frame n holds n - 24000, so every frame tells where it came from.
  std::vector<int16_t> pcm(kRate);
  for (int n = 0; n < kRate; ++n) pcm[static_cast<size_t>(n)] = static_cast<int16_t>(n - 24000);
  std::string path = dir_.file("ramp.wav");
  testaudio::writeWav16(path, pcm, 1, kRate);
  FMOD::Sound *sample = nullptr;
  ASSERT_EQ(system_->createSound(path.c_str(), FMOD_CREATECOMPRESSEDSAMPLE | FMOD_SOFTWARE | FMOD_2D | FMOD_LOOP_OFF,
                                 nullptr, &sample),
            FMOD_OK);  // the sampler's mode word 585
  FMOD::Channel *channel = nullptr;
  ASSERT_EQ(system_->playSound(FMOD_CHANNEL_REUSE, sample, false, &channel), FMOD_OK);
  play(0.1);
  ASSERT_EQ(channel->setPosition(750, FMOD_TIMEUNIT_MS), FMOD_OK);
  play(0.4);  // 0.25 s remain after the seek
  bool playing = true;
  EXPECT_EQ(channel->isPlaying(&playing), FMOD_OK);
  EXPECT_FALSE(playing);
  Capture capture = closeAndCapture();
  std::vector<float> x = capture.channel(0, 0, capture.frames());
  auto frameOf = [](float v) { return std::lrint(v * 32768.0) + 24000; };
  size_t jump = 0;
  while (jump < x.size() && frameOf(x[jump]) != 36000) ++jump;
  ASSERT_LT(jump, x.size()) << "frame 36000 (750 ms) never played";
  size_t run = 1;
  while (jump + run < x.size() && frameOf(x[jump + run]) == 36000 + static_cast<long>(run)) ++run;
  EXPECT_EQ(run, 12000u) << "the rest of the sample plays whole after the seek";
}

// A unit played as a source runs at its default frequency: the pre-listen
// player is set to the main card's rate and resampled to its own card's.
TEST_F(StreamTest, UnitSourceIsResampledFromItsDefaultFrequency) {
  openSystem();
  struct Oscillator {
    double phase = 0;
    std::atomic<long> frames{0};
  } osc;
  FMOD_DSP_DESCRIPTION description{};
  std::strcpy(description.name, "MonitorPlayer");
  description.channels = 2;
  description.userdata = &osc;
  description.read = [](FMOD_DSP_STATE *state, float *, float *out, unsigned int length, int, int outch) {
    void *data = nullptr;
    reinterpret_cast<FMOD::DSP *>(state->instance)->getUserData(&data);
    auto *o = static_cast<Oscillator *>(data);
    for (unsigned i = 0; i < length; ++i) {
      for (int c = 0; c < outch; ++c) out[i * outch + c] = static_cast<float>(0.5 * std::sin(o->phase));
      o->phase += 2 * M_PI * 1000.0 / 24000.0;  // a 1 kHz tone at 24 kHz
    }
    o->frames += length;
    return FMOD_OK;
  };
  FMOD::DSP *unit = nullptr;
  ASSERT_EQ(system_->createDSP(&description, &unit), FMOD_OK);
  float frequency = 0, volume = 0, pan = 0;
  int priority = 0;
  ASSERT_EQ(unit->getDefaults(&frequency, &volume, &pan, &priority), FMOD_OK);
  EXPECT_FLOAT_EQ(frequency, 48000.0f);
  ASSERT_EQ(unit->setDefaults(24000.0f, volume, pan, priority), FMOD_OK);
  FMOD::Channel *channel = nullptr;
  ASSERT_EQ(system_->playDSP(FMOD_CHANNEL_REUSE, unit, false, &channel), FMOD_OK);
  play(0.5);
  Capture capture = closeAndCapture();
  std::vector<float> x = capture.channel(1, capture.frames() - capture.framesOf(0.4), capture.frames());
  EXPECT_NEAR(zeroCrossingFrequency(x, kRate), 1000.0, 10.0);
  EXPECT_NEAR(toneLevel(x, 1000.0, kRate), 0.5, 0.02);
  // It produced about half as many frames as the device played.
  EXPECT_NEAR(static_cast<double>(osc.frames.load()) / static_cast<double>(capture.frames()), 0.5, 0.1);
}

}  // namespace

namespace {

// At half speed each source frame lasts two output frames: repeated as it
// is without interpolation, halfway values between them with it.
TEST_F(StreamTest, ResamplerInterpolatesOnlyWhenAsked) {
  for (FMOD_DSP_RESAMPLER resampler : {FMOD_DSP_RESAMPLER_NOINTERP, FMOD_DSP_RESAMPLER_LINEAR}) {
    SCOPED_TRACE(resampler == FMOD_DSP_RESAMPLER_LINEAR ? "linear" : "none");
    DeviceSpec spec;
    spec.resampler = resampler;
    openSystem(spec);
    std::vector<int16_t> pcm(kRate);
    for (int n = 0; n < kRate; ++n) pcm[static_cast<size_t>(n)] = static_cast<int16_t>(4 * (n % 4096) - 8192);
    FMOD::Sound *sound = memorySound(pcm, 1, kRate, FMOD_LOOP_NORMAL);
    FMOD::Channel *channel = nullptr;
    ASSERT_EQ(system_->playSound(FMOD_CHANNEL_FREE, sound, true, &channel), FMOD_OK);
    ASSERT_EQ(channel->setFrequency(kRate / 2.0f), FMOD_OK);
    ASSERT_EQ(channel->setPaused(false), FMOD_OK);
    play(0.3);
    Capture capture = closeAndCapture();
    std::vector<float> x = capture.channel(0, capture.frames() - capture.framesOf(0.2), capture.frames());
    size_t same = 0, half = 0, steps = 0;
    for (size_t i = 1; i < x.size(); ++i) {
      const double d = std::lrint((x[i] - x[i - 1]) * 32768.0);
      if (d == 0) ++same;
      if (d == 2) ++half;
      if (d == 4) ++steps;
    }
    // Apart from the ramp's wrap every 4096 source frames, a difference of
    // 0 or 4 alternates without interpolation, 2 follows 2 with it.
    const double n = static_cast<double>(x.size());
    if (resampler == FMOD_DSP_RESAMPLER_NOINTERP) {
      EXPECT_NEAR(same / n, 0.5, 0.01);
      EXPECT_NEAR(steps / n, 0.5, 0.01);
    } else {
      EXPECT_NEAR(half / n, 1.0, 0.01);
    }
  }
}

}  // namespace
