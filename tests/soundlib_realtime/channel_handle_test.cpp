// A Channel is a handle: after its play ends, is stopped, is taken over, or
// its system is released, every call answers an error (isPlaying: false)
// and never touches freed memory; FMOD_CHANNEL_REUSE with such a handle
// plays on a fresh channel.
#include "probe_units.hpp"
#include "realtime_fixture.hpp"

namespace {

constexpr int kRate = 48000;

using ChannelHandleTest = RealtimeTest;

void expectStale(FMOD::Channel *channel) {
  bool playing = true;
  EXPECT_EQ(channel->isPlaying(&playing), FMOD_OK);
  EXPECT_FALSE(playing);
  float volume = 0;
  unsigned int position = 0;
  FMOD::Sound *sound = nullptr;
  EXPECT_EQ(channel->setVolume(0.5f), FMOD_ERR_INVALID_HANDLE);
  EXPECT_EQ(channel->getVolume(&volume), FMOD_ERR_INVALID_HANDLE);
  EXPECT_EQ(channel->setPaused(false), FMOD_ERR_INVALID_HANDLE);
  EXPECT_EQ(channel->getPosition(&position, FMOD_TIMEUNIT_MS), FMOD_ERR_INVALID_HANDLE);
  EXPECT_EQ(channel->setPosition(0, FMOD_TIMEUNIT_MS), FMOD_ERR_INVALID_HANDLE);
  EXPECT_EQ(channel->getCurrentSound(&sound), FMOD_ERR_INVALID_HANDLE);
  EXPECT_EQ(channel->stop(), FMOD_ERR_INVALID_HANDLE);
}

TEST_F(ChannelHandleTest, EndedStoppedAndTakenOverHandlesAreStale) {
  openSystem();
  FMOD::Sound *shortSound = memorySound(sines(kRate / 10, {480.0}, kRate), 1, kRate);
  FMOD::Sound *longSound = memorySound(sines(kRate, {480.0}, kRate), 1, kRate, FMOD_LOOP_NORMAL);

  FMOD::Channel *ended = nullptr;
  ASSERT_EQ(system_->playSound(FMOD_CHANNEL_FREE, shortSound, false, &ended), FMOD_OK);
  play(0.4);  // the sound lasts 0.1 s
  expectStale(ended);

  FMOD::Channel *stopped = nullptr;
  ASSERT_EQ(system_->playSound(FMOD_CHANNEL_FREE, longSound, false, &stopped), FMOD_OK);
  ASSERT_EQ(stopped->stop(), FMOD_OK);
  expectStale(stopped);

  // REUSE with a live handle takes the channel over: the old handle is stale.
  FMOD::Channel *first = nullptr;
  ASSERT_EQ(system_->playSound(FMOD_CHANNEL_FREE, longSound, false, &first), FMOD_OK);
  FMOD::Channel *second = first;
  ASSERT_EQ(system_->playSound(FMOD_CHANNEL_REUSE, longSound, false, &second), FMOD_OK);
  EXPECT_NE(second, first);
  expectStale(first);
  bool playing = false;
  EXPECT_EQ(second->isPlaying(&playing), FMOD_OK);
  EXPECT_TRUE(playing);

  // REUSE with a stale handle plays on a fresh channel.
  FMOD::Channel *again = stopped;
  ASSERT_EQ(system_->playSound(FMOD_CHANNEL_REUSE, longSound, true, &again), FMOD_OK);
  EXPECT_NE(again, stopped);
  EXPECT_EQ(again->isPlaying(&playing), FMOD_OK);
  EXPECT_TRUE(playing);
  expectStale(stopped);
}

TEST_F(ChannelHandleTest, PlayingAStreamAgainTakesItOver) {
  openSystem();
  FMOD::Sound *stream = streamSound(sines(kRate, {480.0}, kRate), 1, kRate, FMOD_LOOP_NORMAL);
  FMOD::Channel *first = nullptr, *second = nullptr;
  ASSERT_EQ(system_->playSound(FMOD_CHANNEL_FREE, stream, false, &first), FMOD_OK);
  ASSERT_EQ(system_->playSound(FMOD_CHANNEL_FREE, stream, false, &second), FMOD_OK);
  expectStale(first);
  bool playing = false;
  EXPECT_EQ(second->isPlaying(&playing), FMOD_OK);
  EXPECT_TRUE(playing);
}

TEST_F(ChannelHandleTest, ReleasingWhatPlaysTakesItOutOfPlay) {
  openSystem();
  FMOD::Sound *stream = streamSound(sines(kRate, {480.0}, kRate), 1, kRate, FMOD_LOOP_NORMAL);
  FMOD::Sound *memory = memorySound(sines(kRate, {480.0}, kRate), 1, kRate, FMOD_LOOP_NORMAL);
  ProbeState probe;
  FMOD::DSP *unit = makeUnit(system_, "probe", probeRead, &probe);
  FMOD::Channel *streamChannel = nullptr, *memoryChannel = nullptr, *unitChannel = nullptr;
  ASSERT_EQ(system_->playSound(FMOD_CHANNEL_FREE, stream, false, &streamChannel), FMOD_OK);
  ASSERT_EQ(system_->playSound(FMOD_CHANNEL_FREE, memory, false, &memoryChannel), FMOD_OK);
  ASSERT_EQ(system_->playDSP(FMOD_CHANNEL_FREE, unit, false, &unitChannel), FMOD_OK);
  play(0.1);
  ASSERT_EQ(stream->release(), FMOD_OK);
  ASSERT_EQ(memory->release(), FMOD_OK);
  ASSERT_EQ(unit->release(), FMOD_OK);
  expectStale(streamChannel);
  expectStale(memoryChannel);
  expectStale(unitChannel);
  play(0.1);  // the mixer goes on without them
}

TEST_F(ChannelHandleTest, HandlesOutliveTheirSystem) {
  openSystem();
  FMOD::Sound *sound = memorySound(sines(kRate, {480.0}, kRate), 1, kRate, FMOD_LOOP_NORMAL);
  FMOD::Channel *channel = nullptr;
  ASSERT_EQ(system_->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
  system_->close();
  system_->release();
  system_ = nullptr;
  expectStale(channel);

  // A new system may get the same slot; the old handle must not reach it.
  openSystem();
  FMOD::Sound *other = memorySound(sines(kRate, {480.0}, kRate), 1, kRate, FMOD_LOOP_NORMAL);
  FMOD::Channel *fresh = nullptr;
  ASSERT_EQ(system_->playSound(FMOD_CHANNEL_FREE, other, false, &fresh), FMOD_OK);
  expectStale(channel);
  bool playing = false;
  EXPECT_EQ(fresh->isPlaying(&playing), FMOD_OK);
  EXPECT_TRUE(playing);
}

TEST_F(ChannelHandleTest, VolumeIsClampedToUnitRange) {
  openSystem();
  FMOD::Sound *sound = memorySound(sines(kRate, {480.0}, kRate), 1, kRate, FMOD_LOOP_NORMAL);
  FMOD::Channel *channel = nullptr;
  ASSERT_EQ(system_->playSound(FMOD_CHANNEL_FREE, sound, true, &channel), FMOD_OK);
  struct {
    float set, get;
  } cases[] = {{-1.0f, 0.0f}, {0.25f, 0.25f}, {2.0f, 1.0f}};
  for (auto c : cases) {
    EXPECT_EQ(channel->setVolume(c.set), FMOD_OK) << c.set;
    float v = -5;
    EXPECT_EQ(channel->getVolume(&v), FMOD_OK);
    EXPECT_FLOAT_EQ(v, c.get) << c.set;
  }
}

// The decoding system has no threads, but channels on it can be created,
// positioned and queried (position conversions between units).
TEST(SilentSystemChannels, PositionAndQueryWithoutAMixer) {
  testaudio::TempDir dir;
  std::string path = dir.file("tone.wav");
  testaudio::writeWav16(path, sines(44100 * 2, {441.0, 441.0}, 44100), 2, 44100);
  FMOD::System *system = nullptr;
  ASSERT_EQ(FMOD_System_Create(&system), FMOD_OK);
  ASSERT_EQ(system->setOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT), FMOD_OK);
  ASSERT_EQ(system->init(16, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
  FMOD::Sound *sound = nullptr;
  ASSERT_EQ(system->createSound(path.c_str(), FMOD_SOFTWARE | FMOD_CREATESTREAM | FMOD_OPENONLY, nullptr, &sound),
            FMOD_OK);
  FMOD::Channel *channel = nullptr;
  ASSERT_EQ(system->playSound(FMOD_CHANNEL_REUSE, sound, true, &channel), FMOD_OK);
  ASSERT_EQ(channel->setPosition(44100 * 4, FMOD_TIMEUNIT_PCMBYTES), FMOD_OK);  // one second of 16-bit stereo
  unsigned int ms = 0;
  ASSERT_EQ(channel->getPosition(&ms, FMOD_TIMEUNIT_MS), FMOD_OK);
  EXPECT_EQ(ms, 1000u);
  EXPECT_EQ(channel->setPosition(3000, FMOD_TIMEUNIT_MS), FMOD_ERR_INVALID_POSITION);
  // The decoder was not touched: reading still starts at the beginning.
  int16_t first[2] = {1, 1};
  unsigned int got = 0;
  ASSERT_EQ(sound->readData(first, sizeof first, &got), FMOD_OK);
  EXPECT_EQ(first[0], 0);
  ASSERT_EQ(channel->stop(), FMOD_OK);
  bool playing = true;
  EXPECT_EQ(channel->isPlaying(&playing), FMOD_OK);
  EXPECT_FALSE(playing);
  system->close();
  system->release();
}

}  // namespace
