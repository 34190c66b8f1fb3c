// The order of the network, judged through the capture and through probe
// units: source -> channel chain (in the order units were added) -> fader
// -> master group -> group units -> head units (newest nearest the device).
#include "probe_units.hpp"
#include "realtime_fixture.hpp"

namespace {

constexpr int kRate = 48000;
// The tones differ so that a swapped or blended channel would show. One cycle lasts 100 frames
// here and 64 for the right tone, so a 0.4 s window of 19200 frames holds 192 and 300 whole cycles
// and neither tone leaks into the other's measurement.
constexpr double kLeftHz = 480.0;  // 100 samples per cycle at 48 kHz
constexpr double kRightHz = 750.0;

// The expected levels follow from a source amplitude of 0.5. The halver brings it to 0.25 unless
// it is bypassed or inactive, and the device then gets the probe's level times the volume: 0.25 *
// 0.5 = 0.125 in the "volume" case. A muted channel and a volume of -1 are both expected to give 0
// at the device while the probe still sees 0.25.
struct ChainCase {
  const char *name;
  bool bypassHalver;
  bool halverInactive;
  float volume;
  bool mute;
  float probeSees;  // peak at the probe after the halver
  float deviceGets;  // tone level in the capture
};

class NetworkOrderTest : public RealtimeTest, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(NetworkOrderTest, ChainRunsBeforeTheFader) {
  const ChainCase &c = GetParam();
  openSystem();
  // One second of sound holds 480 and 750 whole cycles, so the loop joins without a jump in the
  // waveform.
  FMOD::Sound *sound = memorySound(sines(kRate, {kLeftHz, kRightHz}, kRate, 0.5), 2, kRate, FMOD_LOOP_NORMAL);
  float half = 0.5f;
  ProbeState probe;
  FMOD::DSP *halver = makeUnit(system_, "halver", gainRead, &half);
  FMOD::DSP *probeUnit = makeUnit(system_, "probe", probeRead, &probe);

  FMOD::Channel *channel = nullptr;
  // The channel starts paused because the probe keeps the highest peak it has met and never lowers
  // it. A single block that ran before the settings below were complete could leave a wrong value
  // there for good.
  ASSERT_EQ(system_->playSound(FMOD_CHANNEL_FREE, sound, true, &channel), FMOD_OK);
  // The halver goes in before the probe, since units run in the order they were added and the
  // probe has to see the halver's output.
  ASSERT_EQ(channel->addDSP(halver, nullptr), FMOD_OK);
  ASSERT_EQ(channel->addDSP(probeUnit, nullptr), FMOD_OK);
  halver->setBypass(c.bypassHalver);
  if (c.halverInactive) halver->setActive(false);
  ASSERT_EQ(channel->setVolume(c.volume), FMOD_OK);
  ASSERT_EQ(channel->setMute(c.mute), FMOD_OK);
  ASSERT_EQ(channel->setPaused(false), FMOD_OK);
  play(0.5);
  Capture capture = closeAndCapture();

  EXPECT_GT(probe.blocks.load(), 0);
  EXPECT_EQ(probe.inChannels.load(), 2) << "channels 0 means the chain's own count";
  EXPECT_NEAR(probe.peak.load(), c.probeSees, 0.01);
  // The last half of the capture: the sound plays throughout it.
  const size_t to = capture.frames(), from = to - std::min(to, capture.framesOf(0.4));
  // Comparing this level with the probe's places the fader: volume and mute change what the device
  // gets but not what the probe saw, so they must act after the chain.
  EXPECT_NEAR(toneLevel(capture.channel(0, from, to), kLeftHz, kRate), c.deviceGets, 0.01);
  EXPECT_NEAR(toneLevel(capture.channel(1, from, to), kRightHz, kRate), c.deviceGets, 0.01);
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, NetworkOrderTest,
                         ::testing::Values(ChainCase{"plain", false, false, 1.0f, false, 0.25f, 0.25f},
                                           ChainCase{"bypassed", true, false, 1.0f, false, 0.5f, 0.5f},
                                           ChainCase{"inactive", false, true, 1.0f, false, 0.5f, 0.5f},
                                           ChainCase{"volume", false, false, 0.5f, false, 0.25f, 0.125f},
                                           ChainCase{"muted", false, false, 1.0f, true, 0.25f, 0.0f},
                                           ChainCase{"minusOne", false, false, -1.0f, false, 0.25f, 0.0f}),
                         [](const auto &info) { return std::string(info.param.name); });

using MasterChainTest = RealtimeTest;

TEST_F(MasterChainTest, PausedChannelRunsNoUnitOfItsChain) {
  openSystem();
  FMOD::Sound *sound = memorySound(sines(kRate, {kLeftHz, kRightHz}, kRate, 0.5), 2, kRate, FMOD_LOOP_NORMAL);
  ProbeState probe;
  FMOD::DSP *probeUnit = makeUnit(system_, "probe", probeRead, &probe);
  FMOD::Channel *channel = nullptr;
  ASSERT_EQ(system_->playSound(FMOD_CHANNEL_FREE, sound, true, &channel), FMOD_OK);
  ASSERT_EQ(channel->addDSP(probeUnit, nullptr), FMOD_OK);
  // The wait counts mixed blocks, not audible ones, so it ends although the only channel is
  // paused: 0.3 * 48000 / 1024 rounds up to 15 blocks.
  play(0.3);
  EXPECT_EQ(probe.blocks.load(), 0) << "a paused channel fed its chain";
  // Starting from 1 keeps a call that leaves the variable untouched from passing as position 0.
  unsigned int position = 1;
  ASSERT_EQ(channel->getPosition(&position, FMOD_TIMEUNIT_PCM), FMOD_OK);
  EXPECT_EQ(position, 0u) << "a paused channel advanced";
  // The second half proves that the probe was attached; without it, zero blocks could also mean a
  // unit that was never connected.
  ASSERT_EQ(channel->setPaused(false), FMOD_OK);
  play(0.3);
  EXPECT_GT(probe.blocks.load(), 0);
  EXPECT_NEAR(probe.peak.load(), 0.5f, 0.01f);
}

// Master group volume -> group units -> head units, the most recently added
// head unit nearest the device.
TEST_F(MasterChainTest, MasterGroupThenHeadUnitsNewestLast) {
  openSystem();
  // The level halves at two places on its way: 0.8 becomes 0.4 at the group's volume and 0.2 at
  // the head halver, so each reading tells how far the signal had come.
  FMOD::Sound *sound = memorySound(sines(kRate, {kLeftHz, kRightHz}, kRate, 0.8), 2, kRate, FMOD_LOOP_NORMAL);
  float half = 0.5f;
  ProbeState groupProbe, headProbe;
  FMOD::DSP *groupUnit = makeUnit(system_, "group probe", probeRead, &groupProbe);
  FMOD::DSP *headHalver = makeUnit(system_, "head halver", gainRead, &half);
  FMOD::DSP *headUnit = makeUnit(system_, "head probe", probeRead, &headProbe);
  FMOD::ChannelGroup *master = nullptr;
  ASSERT_EQ(system_->getMasterChannelGroup(&master), FMOD_OK);
  ASSERT_EQ(master->setVolume(0.5f), FMOD_OK);
  ASSERT_EQ(master->addDSP(groupUnit, nullptr), FMOD_OK);
  // The order of these two calls is what the test is about. Were the probe added first, it would
  // sit before the halver and read 0.4 instead of 0.2.
  ASSERT_EQ(system_->addDSP(headHalver, nullptr), FMOD_OK);
  ASSERT_EQ(system_->addDSP(headUnit, nullptr), FMOD_OK);
  // The wait takes three blocks and must come before playSound, because a block mixed during the
  // ramp could leave a peak above 0.4 in the group probe.
  play(0.05);  // the group's volume ramps to its new value over one block
  FMOD::Channel *channel = nullptr;
  ASSERT_EQ(system_->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
  play(0.5);
  Capture capture = closeAndCapture();
  EXPECT_NEAR(groupProbe.peak.load(), 0.4f, 0.01f) << "group units come after the group's volume";
  EXPECT_NEAR(headProbe.peak.load(), 0.2f, 0.01f) << "the newest head unit sees the older one's output";
  EXPECT_EQ(headProbe.inChannels.load(), 2);
  const size_t to = capture.frames(), from = to - std::min(to, capture.framesOf(0.4));
  EXPECT_NEAR(toneLevel(capture.channel(0, from, to), kLeftHz, kRate), 0.2, 0.01);
}

}  // namespace
