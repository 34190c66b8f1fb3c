// InitPlayer's device enumeration, run against scripted devices (see
// fake_sound_devices.hpp): logical cards, names and routing codes, rates,
// formats, buffer settings, unusable and emulated devices, the 200-card
// table, master gain units, the version check and clean-up.
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/player_list.hpp"
#include "engine/plugin_folder.hpp"
#include "engine_test_support.hpp"
#include "fake_sound_devices.hpp"
#include "master/master_gain.hpp"

using fakedevices::Driver;

namespace {

// One row of the three parallel tables g_soundcards, g_outputstate and g_Systems, read at the same
// index.
struct Card {
  std::string name;
  int32_t routing;
  FMOD::System *system;
};

// Copies the first g_soundcardcount rows. The name is copied into a string, so a list taken before
// CleanUp can still be compared afterwards; the system pointer is only good while the engine is
// up.
std::vector<Card> cards() {
  std::vector<Card> list;
  for (int k = 0; k < g_soundcardcount; ++k) list.push_back({g_soundcards[k], g_outputstate[k], g_Systems[k]});
  return list;
}

std::vector<std::string> names() {
  std::vector<std::string> list;
  for (const Card &c : cards()) list.push_back(c.name);
  return list;
}

// Everything but the name keeps Driver's defaults: stereo, no caps, no rate limits and an init
// that succeeds. Such a device becomes exactly one card.
Driver plain(const std::string &name) { return Driver{name}; }

Driver withMode(const std::string &name, FMOD_SPEAKERMODE mode) {
  Driver d{name};
  d.speakerMode = mode;
  return d;
}

// Runs InitPlayer on scripted drivers. Each test calls setDrivers, then init, then compares the
// engine's global tables with the fake's records. Tests that enumerate more than once call CleanUp
// in between, because InitPlayer on a running engine keeps the cards it has.
class DeviceEnumeration : public DebugLogDirTest {
 protected:
  void SetUp() override {
    DebugLogDirTest::SetUp();
    fakedevices::reset();
    // Filled by position, so this order has to match the members of Saved: ms, stream, block,
    // count, streamMs, factor.
    saved_ = {g_usebuffersizesMS, g_stream_buffer_size, g_dsp_buffer_size, g_dsp_buffer_count,
              g_stream_buffer_sizeMS, g_dsp_buffer_sizeMS};
    // Has to come after the base SetUp, which switches debug logging off; the tests that read the
    // log need it on.
    CVTCore::g_bDebug.store(true);
  }
  void TearDown() override {
    // Runs before reset, while the fake still holds the records of the systems and units being
    // released. Many tests have already cleaned up by then, so this is often a second call in a
    // row.
    t_core.CleanUp();
    fakedevices::reset();
    // The buffer settings are globals that outlive a CleanUp. Without this, the sizes set in one
    // test would show up in the next one.
    g_usebuffersizesMS = saved_.ms;
    g_stream_buffer_size = saved_.stream;
    g_dsp_buffer_size = saved_.block;
    g_dsp_buffer_count = saved_.count;
    g_stream_buffer_sizeMS = saved_.streamMs;
    g_dsp_buffer_sizeMS = saved_.factor;
    DebugLogDirTest::TearDown();
  }

  // Captures stdout around InitPlayer alone, so stdout_ holds just what the latest call printed.
  // An output type of 0 runs the ALSA pass and then the OSS pass.
  int init(uint32_t outputType, uint32_t interpolation = 1, uint32_t rate = 44100) {
    testing::internal::CaptureStdout();
    const int result = t_core.InitPlayer(outputType, interpolation, rate);
    stdout_ = testing::internal::GetCapturedStdout();
    return result;
  }

  // Cards split from one device share a system, so different k can lead to the same record. It
  // throws because gtest's ASSERT macros need a function returning void; gtest reports the
  // exception as a failure of the running test.
  const fakedevices::SystemRecord &recordOfCard(int k) {
    const fakedevices::SystemRecord *r = fakedevices::find(g_Systems[k]);
    if (!r) throw std::logic_error("card without a live system");
    return *r;
  }

  struct Saved {
    bool ms;
    uint32_t stream, block;
    int32_t count;
    uint32_t streamMs, factor;
  } saved_{};
  std::string stdout_;
};

}  // namespace

// Card numbers run on across the passes while driver numbers start again at 0: card 2 is driver 0
// of the OSS pass, which opens its system with AUTODETECT as the output type.
TEST_F(DeviceEnumeration, PlainDevicesGiveOneCardEachAlsaThenOss) {
  fakedevices::setDrivers(FMOD_OUTPUTTYPE_ALSA, {plain("hw0"), plain("hw1")});
  fakedevices::setDrivers(FMOD_OUTPUTTYPE_AUTODETECT, {plain("dsp")});
  ASSERT_EQ(init(0), 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"0[hw0]-ALSA", "1[hw1]-ALSA", "2[dsp]-OSS"}));
  std::set<FMOD::System *> distinct;
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(g_outputstate[k], kRoutingPlain);
    distinct.insert(g_Systems[k]);
    const auto &r = recordOfCard(k);
    EXPECT_TRUE(r.initialised);
    EXPECT_EQ(r.initChannels, 128);
    EXPECT_EQ(r.driver, k < 2 ? k : 0);
    EXPECT_EQ(r.output, k < 2 ? FMOD_OUTPUTTYPE_ALSA : FMOD_OUTPUTTYPE_AUTODETECT);
  }
  EXPECT_EQ(distinct.size(), 3u);
  // The local name hides the fixture's log(), hence the this->. The count of 2 is that of the ALSA
  // pass, not the three cards found in total.
  const std::string log = this->log();
  EXPECT_NE(log.find("count of soundcards: 2\n"), std::string::npos);
  EXPECT_NE(log.find("INFO: System initialized: 2[dsp]-OSS\n"), std::string::npos);
  EXPECT_EQ(stdout_, "") << "a clean enumeration reports no error";
}

// Type 1 runs OSS only, 2 ALSA only, and 3 or 7 neither. A type without a pass is no error:
// InitPlayer still returns 1, with an empty table.
TEST_F(DeviceEnumeration, OutputTypeSelectsThePasses) {
  fakedevices::setDrivers(FMOD_OUTPUTTYPE_ALSA, {plain("hw0")});
  fakedevices::setDrivers(FMOD_OUTPUTTYPE_AUTODETECT, {plain("dsp")});
  struct Case {
    uint32_t outputType;
    std::vector<std::string> names;
  };
  for (const Case &c : {Case{1, {"0[dsp]-OSS"}}, Case{2, {"0[hw0]-ALSA"}}, Case{3, {}}, Case{7, {}}}) {
    ASSERT_EQ(init(c.outputType), 1);
    EXPECT_EQ(names(), c.names) << "output type " << c.outputType;
    t_core.CleanUp();
  }
}

// The routing codes seen here are 1 front, 2 rear, 3 center, 4 side and 5 all, while raw pairs
// count up from 10. Codes do not follow card order: a 5.1 device gives front, center, rear, all,
// which is 1, 3, 2, 5.
TEST_F(DeviceEnumeration, MultiSpeakerDevicesSplitIntoCardsSharingOneSystem) {
  struct Case {
    FMOD_SPEAKERMODE mode;
    std::vector<std::string> names;  // after the plain card 0
    std::vector<int32_t> routing;
  };
  const Case cases[] = {
      {FMOD_SPEAKERMODE_QUAD, {"1[dev]front-ALSA", "2[dev]rear-ALSA", "3[dev]all-ALSA"}, {1, 2, 5}},
      {FMOD_SPEAKERMODE_SURROUND, {"1[dev]front-ALSA", "2[dev]rear-ALSA", "3[dev]all-ALSA"}, {1, 2, 5}},
      {FMOD_SPEAKERMODE_5POINT1,
       {"1[dev]front-ALSA", "2[dev]center-ALSA", "3[dev]rear-ALSA", "4[dev]all-ALSA"},
       {1, 3, 2, 5}},
      {FMOD_SPEAKERMODE_7POINT1,
       {"1[dev]front-ALSA", "2[dev]center-ALSA", "3[dev]rear-ALSA", "4[dev]side-ALSA", "5[dev]all-ALSA"},
       {1, 3, 2, 4, 5}},
      {FMOD_SPEAKERMODE_RAW, {"1[dev] 1/2-ALSA", "2[dev] 3/4-ALSA"}, {10, 11}},
      {FMOD_SPEAKERMODE_MONO, {"1[dev]-ALSA"}, {0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    fakedevices::reset();
    fakedevices::setDrivers(FMOD_OUTPUTTYPE_ALSA, {plain("pre"), withMode("dev", c.mode)});
    ASSERT_EQ(init(2), 1);
    const std::vector<Card> found = cards();
    // Must stop the test on a mismatch, since the loop below indexes found by the expected count.
    ASSERT_EQ(found.size(), c.names.size() + 1);
    for (size_t i = 0; i < c.names.size(); ++i) {
      EXPECT_EQ(found[i + 1].name, c.names[i]);
      EXPECT_EQ(found[i + 1].routing, c.routing[i]);
      EXPECT_EQ(found[i + 1].system, found[1].system);
    }
    // Sharing ends at the device: the plain card in front has a system of its own.
    EXPECT_NE(found[0].system, found[1].system);
    // Card 1 is the first card of "dev". Its system must have been given the speaker mode once,
    // however many cards were split from it.
    const auto &r = recordOfCard(1);
    if (c.mode == FMOD_SPEAKERMODE_MONO)
      EXPECT_TRUE(r.speakerModes.empty()) << "a plain device keeps its speaker mode";
    else
      EXPECT_EQ(r.speakerModes, std::vector<FMOD_SPEAKERMODE>{c.mode});
    t_core.CleanUp();
  }
}

// Raw pair names and codes start at 1/2 and 10 for the device itself, whatever card number it
// begins at: cards 4 and 5 still get 10 and 11.
TEST_F(DeviceEnumeration, FiveOneDeviceFromCardZeroAndRawDeviceAtCardFour) {
  fakedevices::setDrivers(FMOD_OUTPUTTYPE_ALSA, {withMode("device", FMOD_SPEAKERMODE_5POINT1)});
  ASSERT_EQ(init(0), 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"0[device]front-ALSA", "1[device]center-ALSA", "2[device]rear-ALSA",
                                                "3[device]all-ALSA"}));
  EXPECT_EQ(std::vector<int32_t>(g_outputstate, g_outputstate + 4), (std::vector<int32_t>{1, 3, 2, 5}));
  // The engine has to be down before the next init, or InitPlayer would keep these four cards and
  // ignore the new drivers.
  t_core.CleanUp();

  fakedevices::reset();
  fakedevices::setDrivers(FMOD_OUTPUTTYPE_ALSA, {plain("a"), plain("b"), plain("c"), plain("d"),
                                                 withMode("device", FMOD_SPEAKERMODE_RAW)});
  ASSERT_EQ(init(2), 1);
  ASSERT_EQ(g_soundcardcount, 6);
  EXPECT_STREQ(g_soundcards[4], "4[device] 1/2-ALSA");
  EXPECT_STREQ(g_soundcards[5], "5[device] 3/4-ALSA");
  EXPECT_EQ(g_outputstate[4], 10);
  EXPECT_EQ(g_outputstate[5], 11);
}

// Each bound works alone: 4000 with a minimum of 8000 and no maximum becomes 8000, and 96000 with
// only a maximum of 48000 becomes 48000. A request equal to a bound stays as it is.
TEST_F(DeviceEnumeration, RequestedRateIsClampedToTheDriversRange) {
  struct Case {
    int minFrequency, maxFrequency;
    uint32_t requested;
    int expected;
  };
  const Case cases[] = {
      {8000, 48000, 44100, 44100}, {8000, 48000, 96000, 48000}, {8000, 48000, 4000, 8000},
      // A bound not reported is no bound; no rate asked for is the device's own.
      {0, 0, 44100, 44100}, {0, 0, 96000, 96000}, {0, 48000, 96000, 48000}, {8000, 0, 4000, 8000},
      {0, 0, 0, 0}, {8000, 48000, 0, 0},
      {8000, 48000, 48000, 48000}, {8000, 48000, 8000, 8000},
  };
  for (const Case &c : cases) {
    fakedevices::reset();
    Driver d = plain("ranged");
    d.minFrequency = c.minFrequency;
    d.maxFrequency = c.maxFrequency;
    fakedevices::setDrivers(FMOD_OUTPUTTYPE_ALSA, {d});
    ASSERT_EQ(init(2, 1, c.requested), 1);
    // A record's rate starts at -1, so an expected 0 shows that the format was set with rate 0,
    // not that the call was left out.
    EXPECT_EQ(recordOfCard(0).rate, c.expected) << c.requested << " in " << c.minFrequency << ".." << c.maxFrequency;
    t_core.CleanUp();
  }
}

// The two drivers differ only in name, and the sample format expected of them differs with it.
// Interpolation 0 selects NOINTERP and 1 selects SINC, for both devices alike.
TEST_F(DeviceEnumeration, SoftwareFormatKeepsTheDriversFormatWithTheChosenResampler) {
  fakedevices::setDrivers(FMOD_OUTPUTTYPE_ALSA, {plain("USB Audio"), plain("SigmaTel STAC9200")});
  ASSERT_EQ(init(2, 0, 44100), 1);
  EXPECT_EQ(recordOfCard(0).format, FMOD_SOUND_FORMAT_PCM16);
  EXPECT_EQ(recordOfCard(1).format, FMOD_SOUND_FORMAT_PCMFLOAT);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(recordOfCard(k).resampler, FMOD_DSP_RESAMPLER_NOINTERP);
    EXPECT_EQ(recordOfCard(k).outputChannels, 2);
    EXPECT_EQ(recordOfCard(k).maxInputChannels, 6);
  }
  t_core.CleanUp();
  ASSERT_EQ(init(2, 1, 44100), 1);
  EXPECT_EQ(recordOfCard(0).resampler, FMOD_DSP_RESAMPLER_SINC);
}

// Card 0 is a stereo device and card 1 the front of a quad one, so the settings are checked on
// both ways of opening a system.
TEST_F(DeviceEnumeration, BufferSettingsReachEverySystem) {
  fakedevices::setDrivers(FMOD_OUTPUTTYPE_ALSA, {plain("a"), withMode("b", FMOD_SPEAKERMODE_QUAD)});
  ASSERT_EQ(init(2), 1);
  for (int k : {0, 1}) {
    EXPECT_EQ(recordOfCard(k).streamSize, 8192u);
    EXPECT_EQ(recordOfCard(k).streamUnit, FMOD_TIMEUNIT_PCMBYTES);
    EXPECT_EQ(recordOfCard(k).dspLength, 1024u);
    EXPECT_EQ(recordOfCard(k).dspCount, 8);
  }
  t_core.CleanUp();

  // Values this small are not used as given: the next init works with a stream buffer of 1024 and
  // 2 DSP blocks of 512. The call returns -21 although the settings take effect.
  EXPECT_EQ(t_core.SetBufferSizes(100, 100, 1), -21);
  ASSERT_EQ(init(2), 1);
  EXPECT_EQ(recordOfCard(0).streamSize, 1024u);
  EXPECT_EQ(recordOfCard(0).dspLength, 512u);
  EXPECT_EQ(recordOfCard(0).dspCount, 2);
  t_core.CleanUp();

  // Switches the stream buffer's unit from bytes to milliseconds. The 0 passed for it arrives at
  // the systems as 1.
  EXPECT_EQ(t_core.SetBufferSizesMS(0, 40), -21);
  ASSERT_EQ(init(2, 1, 44100), 1);
  for (int k : {0, 1}) {
    EXPECT_EQ(recordOfCard(k).streamSize, 1u);
    EXPECT_EQ(recordOfCard(k).streamUnit, FMOD_TIMEUNIT_MS);
    EXPECT_EQ(recordOfCard(k).dspLength, 441000u);
    EXPECT_EQ(recordOfCard(k).dspCount, 4);
  }
}

// The 5.1 device would open in stereo, as its stereoInit is still FMOD_OK, but OUTPUT_DRIVERCALL
// in its own mode drops it without a second try. Only OUTPUT_CREATEBUFFER is shown to lead to
// stereo, in the next test.
TEST_F(DeviceEnumeration, UnusableDevicesAreSkipped) {
  Driver broken = plain("broken");
  broken.stereoInit = FMOD_ERR_OUTPUT_INIT;
  Driver brokenSurround = withMode("broken51", FMOD_SPEAKERMODE_5POINT1);
  brokenSurround.speakerModeInit = FMOD_ERR_OUTPUT_DRIVERCALL;
  fakedevices::setDrivers(FMOD_OUTPUTTYPE_ALSA, {plain("a"), broken, brokenSurround, plain("b")});
  ASSERT_EQ(init(2), 1);
  // Card numbers close up over skipped devices: driver 3 becomes card 1. The log lines below use
  // the driver number instead.
  EXPECT_EQ(names(), (std::vector<std::string>{"0[a]-ALSA", "1[b]-ALSA"}));
  const std::string log = this->log();
  EXPECT_NE(log.find("INFO: Soundcard 1 not usable! Please check your driver config\n"), std::string::npos);
  EXPECT_NE(log.find("INFO: Soundcard 2 not usable! Please check your driver config\n"), std::string::npos);
  // Adds 1 for each released system of drivers 1 and 2, so 2 means one for each skipped device.
  int released = 0;
  for (const auto &r : fakedevices::systems())
    if (r.driver == 1 || r.driver == 2) released += r.released;
  EXPECT_EQ(released, 2) << "a skipped device's system is released";
}

// After OUTPUT_CREATEBUFFER in its own mode, a device is tried again in stereo. If that works it
// becomes one plain card; "neither" fails both ways and is skipped, so "after" is card 1.
TEST_F(DeviceEnumeration, SpeakerModeThatCannotBeOpenedFallsBackToStereo) {
  Driver fallsBack = withMode("surround", FMOD_SPEAKERMODE_7POINT1);
  fallsBack.speakerModeInit = FMOD_ERR_OUTPUT_CREATEBUFFER;
  Driver neither = withMode("neither", FMOD_SPEAKERMODE_QUAD);
  neither.speakerModeInit = FMOD_ERR_OUTPUT_CREATEBUFFER;
  neither.stereoInit = FMOD_ERR_OUTPUT_INIT;
  fakedevices::setDrivers(FMOD_OUTPUTTYPE_ALSA, {fallsBack, neither, plain("after")});
  ASSERT_EQ(init(2), 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"0[surround]-ALSA", "1[after]-ALSA"}));
  EXPECT_EQ(g_outputstate[0], kRoutingPlain);
  // The same system gets both modes in turn: first the device's own, then stereo.
  EXPECT_EQ(recordOfCard(0).speakerModes,
            (std::vector<FMOD_SPEAKERMODE>{FMOD_SPEAKERMODE_7POINT1, FMOD_SPEAKERMODE_STEREO}));
  const std::string log = this->log();
  // Logged for the failed first attempt, even though driver 0 ends up as a usable card.
  EXPECT_NE(log.find("INFO: Soundcard 0 not usable! Please check your driver config\n"), std::string::npos);
  EXPECT_NE(log.find("INFO: Soundcard 1 not usable! Please check your driver config\n"), std::string::npos);
}

// Unlike a device that fails to open, an emulated one ends its pass: "after" is never reached and
// a single pass returns -31.
TEST_F(DeviceEnumeration, HardwareEmulationStopsTheEnumeration) {
  Driver emulated = plain("emulated");
  emulated.caps = FMOD_CAPS_HARDWARE_EMULATED;
  fakedevices::setDrivers(FMOD_OUTPUTTYPE_ALSA, {plain("before"), emulated, plain("after")});
  fakedevices::setDrivers(FMOD_OUTPUTTYPE_AUTODETECT, {plain("dsp")});

  ASSERT_EQ(init(2), -31);
  EXPECT_EQ(names(), std::vector<std::string>{"0[before]-ALSA"});
  EXPECT_TRUE(CPlayerList::isInitialized()) << "cards found before the emulated device stay";
  EXPECT_EQ(fakedevices::systems().back().driver, 1) << "no system is created after the emulated device";
  EXPECT_TRUE(fakedevices::systems().back().released);
  // Needed in spite of the -31, because the engine counts as initialised and would keep its card.
  t_core.CleanUp();

  // With both passes the ALSA result is dropped and OSS still runs.
  ASSERT_EQ(init(0), 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"0[before]-ALSA", "1[dsp]-OSS"}));
  t_core.CleanUp();

  // Even an emulated device in first place, which leaves no card at all, still leaves the engine
  // initialised.
  fakedevices::setDrivers(FMOD_OUTPUTTYPE_AUTODETECT, {emulated});
  EXPECT_EQ(init(1), -31);
  EXPECT_EQ(g_soundcardcount, 0);
  EXPECT_TRUE(CPlayerList::isInitialized());
}

// reset left every driver list empty. A driver count that fails gives the same result and return
// value as an empty list; only the message on stdout tells them apart.
TEST_F(DeviceEnumeration, NoDriversMeansNoCards) {
  ASSERT_EQ(init(0), 1);
  EXPECT_EQ(g_soundcardcount, 0);
  t_core.CleanUp();
  fakedevices::failDriverCount(FMOD_ERR_OUTPUT_ENUMERATION);
  ASSERT_EQ(init(2), 1);
  EXPECT_EQ(g_soundcardcount, 0);
  EXPECT_NE(stdout_.find("Please report the CORE error! (54) "), std::string::npos) << stdout_;
}

TEST_F(DeviceEnumeration, EveryCardOfAGroupSharesOneMasterGainUnit) {
  fakedevices::setDrivers(FMOD_OUTPUTTYPE_ALSA,
                          {plain("a"), withMode("b", FMOD_SPEAKERMODE_5POINT1), withMode("c", FMOD_SPEAKERMODE_RAW)});
  ASSERT_EQ(init(2), 1);
  ASSERT_EQ(g_soundcardcount, 7);
  // Maps each card to the first card of its device: 0 is plain, 1 to 4 are the 5.1 device, 5 and 6
  // the raw one. That makes seven cards but three gain units.
  const int groupOf[] = {0, 1, 1, 1, 1, 5, 5};
  std::set<FMOD::DSP *> distinct;
  for (int k = 0; k < 7; ++k) {
    ASSERT_EQ(g_masterGainList[k].size(), 1u) << k;
    EXPECT_EQ(g_masterGainList[k][0], g_masterGainList[groupOf[k]][0]) << k;
    distinct.insert(g_masterGainList[k][0]);
  }
  EXPECT_EQ(distinct.size(), 3u);
  for (FMOD::DSP *dsp : distinct) {
    const fakedevices::Unit *unit = fakedevices::unitOf(dsp);
    EXPECT_STREQ(unit->description.name, "MasterGain");
    EXPECT_EQ(unit->description.version, 1u);
    EXPECT_EQ(unit->description.channels, 0);
    EXPECT_EQ(unit->description.read, &MasterGainFactor);
    // All units point at the one global g_fMasterGain, so there is a single gain value for every
    // system.
    EXPECT_EQ(unit->description.userdata, static_cast<void *>(&g_fMasterGain));
    // In effect from the start, in contrast to the normaliser behind it.
    EXPECT_TRUE(unit->active);
    EXPECT_FALSE(unit->bypass);
    const auto &system = fakedevices::systems()[static_cast<size_t>(unit->system)];
    // The group's master normaliser follows the gain unit, bypassed until switched on.
    ASSERT_EQ(system.masterGroupUnits.size(), 2u) << "on the master channel group of its own system";
    EXPECT_EQ(system.masterGroupUnits[0], unit);
    EXPECT_EQ(system.masterGroupUnits[1]->type, FMOD_DSP_TYPE_NORMALIZE);
    EXPECT_TRUE(system.masterGroupUnits[1]->bypass);
  }
  for (int k = 0; k < 7; ++k) {
    ASSERT_EQ(g_masterNormalizeList[k].size(), 1u) << k;
    EXPECT_EQ(g_masterNormalizeList[k][0], g_masterNormalizeList[groupOf[k]][0]) << k;
  }
  // Rows past the last card must stay empty.
  for (int k = 7; k < kMaxLogicalCards; ++k) EXPECT_TRUE(g_masterGainList[k].empty());
}

TEST_F(DeviceEnumeration, TablesStopAt200Cards) {
  // 1 plain card + 40 devices of 5 cards would be 201: the last device keeps
  // four of its cards and a further OSS device is not opened at all.
  std::vector<Driver> drivers{plain("first")};
  // Device i takes cards 1+5i to 5+5i, so s38 has 191 to 195 and s39 starts at 196. Its fifth
  // card, "all", would be number 200, one past the last row. As driver 0 is "first", s39 is driver
  // 40 and "beyond" is 41.
  for (int i = 0; i < 40; ++i) drivers.push_back(withMode("s" + std::to_string(i), FMOD_SPEAKERMODE_7POINT1));
  drivers.push_back(plain("beyond"));
  fakedevices::setDrivers(FMOD_OUTPUTTYPE_ALSA, drivers);
  fakedevices::setDrivers(FMOD_OUTPUTTYPE_AUTODETECT, {plain("dsp")});
  ASSERT_EQ(init(0), 1);
  ASSERT_EQ(g_soundcardcount, kMaxLogicalCards);
  EXPECT_STREQ(g_soundcards[195], "195[s38]all-ALSA");
  EXPECT_STREQ(g_soundcards[196], "196[s39]front-ALSA");
  EXPECT_STREQ(g_soundcards[199], "199[s39]side-ALSA");
  EXPECT_EQ(g_outputstate[199], kRoutingSide);
  for (const auto &r : fakedevices::systems()) EXPECT_NE(r.driver, 41) << "the device beyond was opened";
  const std::string log = this->log();
  EXPECT_NE(log.find("INFO: Logical card of [s39] left out: all 200 logical cards are taken\n"), std::string::npos);
  EXPECT_NE(log.find("INFO: Soundcard 41 left out: all 200 logical cards are taken\n"), std::string::npos);
  // ALSA's driver 0 is card 0, so this line can only be about the OSS device, whose numbering
  // starts again at 0.
  EXPECT_NE(log.find("INFO: Soundcard 0 left out: all 200 logical cards are taken\n"), std::string::npos)
      << "the OSS pass stops too";
  // One unit for each opened system, 1 plain and 40 surround. at(0) throws if a card has no unit,
  // where [0] would be undefined.
  std::set<FMOD::DSP *> units;
  for (int k = 0; k < kMaxLogicalCards; ++k) units.insert(g_masterGainList[k].at(0));
  EXPECT_EQ(units.size(), 41u);
}

// One version too high is refused just as well. The check comes before the passes: the ALSA device
// listed here never gets a system.
TEST_F(DeviceEnumeration, WrongSoundLibraryVersionLeavesTheEngineDown) {
  fakedevices::setDrivers(FMOD_OUTPUTTYPE_ALSA, {plain("a")});
  fakedevices::setVersion(0x42608);
  EXPECT_EQ(init(0), -14);
  EXPECT_FALSE(CPlayerList::isInitialized());
  EXPECT_EQ(g_SilentSystem, nullptr);
  ASSERT_EQ(fakedevices::systems().size(), 1u) << "only the silent system was made";
  EXPECT_TRUE(fakedevices::systems()[0].released);
  EXPECT_NE(log().find("FMOD version is incorrect!!!\nYou have got to use version 42607\n"), std::string::npos);
  fakedevices::setVersion(FMOD_VERSION);
  // No CleanUp is needed before trying again, since the refused start left nothing initialised.
  EXPECT_EQ(init(0), 1);
  EXPECT_EQ(g_soundcardcount, 1);
}

// Type 3 runs no device pass, yet the silent system is still made. Its stream buffer has the same
// size as that of an output system but is given in RAWBYTES, not PCMBYTES.
TEST_F(DeviceEnumeration, SilentSystemIsNonRealTimeWithSixteenChannels) {
  ASSERT_EQ(init(3), 1);
  const fakedevices::SystemRecord *silent = fakedevices::find(g_SilentSystem);
  ASSERT_NE(silent, nullptr);
  EXPECT_EQ(silent->output, FMOD_OUTPUTTYPE_NOSOUND_NRT);
  EXPECT_EQ(silent->initChannels, 16);
  EXPECT_EQ(silent->streamSize, 8192u);
  EXPECT_EQ(silent->streamUnit, FMOD_TIMEUNIT_RAWBYTES);
}

// A call on a running engine returns 1 and ignores its arguments, here another output type,
// resampler and rate. To apply new ones, call CleanUp first.
TEST_F(DeviceEnumeration, SecondInitPlayerKeepsCardsDecksAndUnits) {
  fakedevices::setDrivers(FMOD_OUTPUTTYPE_ALSA, {withMode("d", FMOD_SPEAKERMODE_5POINT1)});
  ASSERT_EQ(init(0), 1);
  const std::vector<std::string> before = names();
  FMOD::System *system = g_Systems[0];
  FMOD::DSP *unit = g_masterGainList[0][0];
  CPlayer *deck = t_core.getPlayerObject(2);
  const size_t created = fakedevices::systems().size();
  EXPECT_EQ(init(2, 0, 8000), 1);
  EXPECT_EQ(names(), before);
  EXPECT_EQ(g_Systems[0], system);
  // Compares the whole list, so a second unit appended to the card would fail too.
  EXPECT_EQ(g_masterGainList[0], DspList{unit});
  EXPECT_EQ(t_core.getPlayerObject(2), deck);
  // Not even another silent system was created.
  EXPECT_EQ(fakedevices::systems().size(), created);
}

// The devices give 5, 1 and 2 cards on three systems. Units and systems are shared by several
// cards, so releasing them card by card would release some more than once.
TEST_F(DeviceEnumeration, CleanUpReleasesEveryUnitAndSystemOnce) {
  fakedevices::setDrivers(FMOD_OUTPUTTYPE_ALSA,
                          {withMode("a", FMOD_SPEAKERMODE_7POINT1), plain("b"), withMode("c", FMOD_SPEAKERMODE_RAW)});
  ASSERT_EQ(init(2), 1);
  ASSERT_EQ(g_soundcardcount, 8);
  t_core.CleanUp();
  ASSERT_EQ(fakedevices::units().size(), 6u) << "a gain unit and a normaliser per system";
  for (const auto &unit : fakedevices::units()) {
    EXPECT_EQ(unit->releases, 1);
    // A unit has to be bypassed and taken out of its channel group before its release; the fake
    // notes both states at that moment.
    EXPECT_TRUE(unit->bypassedWhenReleased);
    EXPECT_TRUE(unit->removedWhenReleased);
  }
  for (const auto &r : fakedevices::systems()) {
    EXPECT_TRUE(r.released) << "system of driver " << r.driver;
    // 128 channels mark the output systems. The silent one is opened with 16, and its closes are
    // not checked here.
    if (r.initChannels == 128) {
      EXPECT_EQ(r.closes, 1) << "an opened output system is closed once";
    }
  }
  // Checks the whole table, not just the eight rows that were in use.
  for (int k = 0; k < kMaxLogicalCards; ++k) {
    EXPECT_EQ(g_Systems[k], nullptr);
    EXPECT_TRUE(g_masterGainList[k].empty());
  }
}

TEST_F(DeviceEnumeration, InitAndCleanUpHundredTimesFindTheSameCards) {
  fakedevices::setDrivers(FMOD_OUTPUTTYPE_ALSA,
                          {plain("a"), withMode("b", FMOD_SPEAKERMODE_5POINT1), withMode("c", FMOD_SPEAKERMODE_RAW)});
  CVTCore::g_bDebug.store(false);
  ASSERT_EQ(init(2), 1);
  const std::vector<std::string> first = names();
  t_core.CleanUp();
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(init(2), 1);
    ASSERT_EQ(names(), first) << i;
    t_core.CleanUp();
  }
  // The fake is not reset between rounds, so these two loops cover the systems and units of all
  // 101 enumerations.
  for (const auto &r : fakedevices::systems()) ASSERT_TRUE(r.released);
  for (const auto &unit : fakedevices::units()) ASSERT_EQ(unit->releases, 1);
}

// No drivers are set, so this also shows that the plug-in probe does not depend on finding a
// device.
TEST_F(DeviceEnumeration, PluginFolderIsBesideTheEngineLibrary) {
  EXPECT_EQ(enginePluginFolder(), DE_TEST_PLUGIN_DIR);
  // The probe of an enumeration pass records whether the AAC plug-in loads
  // from there; this build either ships it or does not.
  ASSERT_EQ(init(2), 1);
  EXPECT_EQ(g_bHaveAACPlugin.load(),
            std::filesystem::exists(std::filesystem::path(DE_TEST_PLUGIN_DIR) / DE_TEST_AAC_PLUGIN_NAME));
}
