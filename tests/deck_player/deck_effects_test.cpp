// Effect settings, gain, pan, automatic gain and meters of a loaded deck.
#include <climits>
#include <cmath>
#include <limits>

#include "deck/config.hpp"
#include "deck_fixture.hpp"
#include "output/monitor.hpp"
#include "signals.hpp"

namespace {

// Exercises the effect setters of one loaded deck and checks each by what it leaves behind:
// getters, fields of the deck's config, parameters read from the FMOD units, or samples in the
// main device's capture. Before each test a quiet sine is loaded into deck 0 but not started, so
// tests that need sound call Play and wait for a position themselves. Those that measure the
// capture end it with finishCaptures before they read it.
class DeckEffects : public DeckOnVirtualDevices {
 protected:
  void SetUp() override {
    DeckOnVirtualDevices::SetUp();
    std::string path = dir_.file("quiet.wav");
    // The amplitude of 0.2 leaves headroom: doubled by the highest gain it reaches 0.4, still
    // below full scale, so clipping cannot disturb the peak checks.
    testaudio::writeWav16(path, sineSong(441.0, 8.0, 0.2), 2);
    // A failed load ends the set-up here, and gtest then skips the test body, so no test runs with
    // player_ still null.
    ASSERT_EQ(load(0, path), 1);
    player_ = deck(0);
    cfg_ = player_->GetConfig();
  }
  static float parameter(FMOD::DSP *unit, int index) {
    // No expected value in these tests is -1, so a read that leaves v untouched shows up as a
    // mismatch.
    float v = -1;
    unit->getParameter(index, &v, nullptr, 0);
    return v;
  }
  CPlayer *player_ = nullptr;
  CConfig *cfg_ = nullptr;
};

TEST_F(DeckEffects, EqGainsAndReadBack) {
  struct Case {
    // The scale is gain = value / 5000, with a floor of 0.05. The value 0 therefore reads back as
    // 0.05 x 5000 = 250: the getters report the gain in force, not the number asked for.
    int value, readBack;
    float gain;
  } cases[] = {{0, 250, 0.05f}, {5000, 5000, 1.0f}, {10000, 10000, 2.0f}, {2500, 2500, 0.5f}};
  for (const Case &c : cases) {
    EXPECT_EQ(player_->SetEqLow(c.value), 1);
    EXPECT_EQ(player_->SetEqMid(c.value), 1);
    EXPECT_EQ(player_->SetEqHigh(c.value), 1);
    EXPECT_EQ(player_->GetEqLow(), c.readBack) << c.value;
    EXPECT_EQ(player_->GetEqMid(), c.readBack) << c.value;
    EXPECT_EQ(player_->GetEqHigh(), c.readBack) << c.value;
    EXPECT_FLOAT_EQ(parameter(cfg_->m_pEqLowDSP, FMOD_DSP_PARAMEQ_GAIN), c.gain);
  }
  EXPECT_FLOAT_EQ(parameter(cfg_->m_pEqLowDSP, FMOD_DSP_PARAMEQ_CENTER), 100.0f);
  EXPECT_FLOAT_EQ(parameter(cfg_->m_pEqMidDSP, FMOD_DSP_PARAMEQ_CENTER), 700.0f);
  EXPECT_FLOAT_EQ(parameter(cfg_->m_pEqHighDSP, FMOD_DSP_PARAMEQ_CENTER), 10000.0f);
  // The width is read only after another SetEqMid, so the check holds whether a new width goes out
  // at once or with the band's next gain.
  EXPECT_EQ(player_->SetEqBandWidth(2.0f), 1);
  EXPECT_EQ(player_->SetEqMid(6000), 1);
  EXPECT_FLOAT_EQ(parameter(cfg_->m_pEqMidDSP, FMOD_DSP_PARAMEQ_BANDWIDTH), 2.0f);
}

TEST_F(DeckEffects, FiltersClampTheirControls) {
  // Plain functions rather than pointers to members: g++ 12's null-pointer
  // sanitizer reports a call through a member pointer in a loop as a member
  // access on a null fixture.
  using Setter = int (*)(CPlayer &, int);
  using Stored = int32_t (*)(const CConfig &);
  using Unit = FMOD::DSP *(*)(const CConfig &);
  const Setter cutOff = [](CPlayer &p, int v) { return p.SetCutOff(v); };
  const Setter resonance = [](CPlayer &p, int v) { return p.SetResonance(v); };
  const Setter highCutOff = [](CPlayer &p, int v) { return p.SetHighPassCutOff(v); };
  const Setter highResonance = [](CPlayer &p, int v) { return p.SetHighPassResonance(v); };
  const Stored storedCutOff = [](const CConfig &c) { return c.m_nCutOff; };
  const Stored storedResonance = [](const CConfig &c) { return c.m_nResonance; };
  const Stored storedHighCutOff = [](const CConfig &c) { return c.m_nHighPassCutOff; };
  const Stored storedHighResonance = [](const CConfig &c) { return c.m_nHighPassResonance; };
  const Unit lowPass = [](const CConfig &c) { return c.m_pLowPassDSP; };
  const Unit highPass = [](const CConfig &c) { return c.m_pHighPassDSP; };
  // Each row checks two results of one call: the control kept in the config, clamped to 0..10000,
  // and the value the unit reports in its own scale. For -5 the config holds 0 while the low pass
  // stands at 63 Hz.
  struct Case {
    Setter set;
    int value;
    Stored stored;
    int expectStored;
    Unit unit;
    int index;
    float sent;
  } cases[] = {
      // 22113 and 22050 Hz are sent; the units' own range ends at 22000 Hz.
      {cutOff, 20000, storedCutOff, 10000, lowPass, 0, 22000.0f},
      {cutOff, -5, storedCutOff, 0, lowPass, 0, 63.0f},
      {resonance, 20000, storedResonance, 10000, lowPass, 1, 10.0f},
      {resonance, 0, storedResonance, 0, lowPass, 1, 1.0f},
      {highCutOff, 20000, storedHighCutOff, 10000, highPass, 0, 22000.0f},
      {highResonance, 10000, storedHighResonance, 10000, highPass, 1, 9.0f},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.set(*player_, c.value), 1);
    EXPECT_EQ(c.stored(*cfg_), c.expectStored);
    EXPECT_NEAR(parameter(c.unit(*cfg_), c.index), c.sent, 0.01f);
  }
  // The filters are switched through their bypass flag, so enabled reads as false and disabled as
  // true.
  bool bypass = false;
  EXPECT_EQ(player_->EnableLowPass(true), 1);
  cfg_->m_pLowPassDSP->getBypass(&bypass);
  EXPECT_FALSE(bypass);
  EXPECT_EQ(player_->EnableHighPass(false), 1);
  cfg_->m_pHighPassDSP->getBypass(&bypass);
  EXPECT_TRUE(bypass);
}

TEST_F(DeckEffects, GainDoublesEverySampleUnlessTheNormaliserIsOn) {
  ASSERT_EQ(player_->SetGain(10000), 1);
  EXPECT_FLOAT_EQ(player_->GetGain(), 2.0f);
  // Out-of-range gains are refused, not clamped, and leave the gain of 2.0 in force, as the
  // doubled samples further down show.
  EXPECT_EQ(player_->SetGain(10001), -4);
  EXPECT_EQ(player_->SetGain(-1), -4);

  // The gain unit's own callback, on a block of its own, once the deck
  // plays (a paused deck's gain unit holds it silent).
  ASSERT_EQ(player_->Play(true, false), 1);
  // The gain must have settled by now: the block below expects the full factor of 2 from its very
  // first sample.
  ASSERT_TRUE(waitForPosition(player_, 500));
  FMOD_DSP_STATE state{};
  state.instance = reinterpret_cast<FMOD_DSP *>(cfg_->m_pGainDSP);
  float in[8] = {0.1f, -0.2f, 0.3f, -0.4f, 0.05f, 0.0f, -0.25f, 0.45f}, out[8] = {};
  ASSERT_EQ(CPlayer::GainFactor(&state, in, out, 4, 2, 2), FMOD_OK);
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(out[i], 2.0f * in[i]);
  ASSERT_EQ(player_->EnableNormalizer(true), 1);
  // The change of gain glides in over a ramp's frames.
  std::vector<float> ramp(2 * deck::GainRamp::kRampFrames, 0.1f);
  // This block only carries the glide to its end, so its output is not checked. Without it the
  // next block would still be gliding and could not equal its input.
  ASSERT_EQ(CPlayer::GainFactor(&state, ramp.data(), ramp.data(), deck::GainRamp::kRampFrames, 2, 2), FMOD_OK);
  ASSERT_EQ(CPlayer::GainFactor(&state, in, out, 4, 2, 2), FMOD_OK);
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(out[i], in[i]);
  // An empty block gets the same error as a missing state.
  EXPECT_EQ(CPlayer::GainFactor(&state, in, out, 0, 2, 2), FMOD_ERR_MEMORY);
  EXPECT_EQ(CPlayer::GainFactor(nullptr, in, out, 4, 2, 2), FMOD_ERR_MEMORY);
}

TEST_F(DeckEffects, DoubledGainReachesTheCapture) {
  ASSERT_EQ(player_->SetGain(10000), 1);
  ASSERT_EQ(player_->Play(true, false), 1);
  ASSERT_TRUE(waitForPosition(player_, 3000));
  finishCaptures();
  Capture c = readCapture(mainCapture_);
  // Skips the first 0.1 s of sound, 4410 frames at 44100 Hz, so that the start does not count
  // towards the peak.
  size_t start = firstSound(c) + 4410;
  double peak = 0;
  // One second holds 441 periods of 100 frames each. A capture that ends too early leaves the peak
  // too low and fails the check, without reading past its end.
  for (size_t i = start; i < start + 44100 && i < c.frames(); ++i)
    peak = std::max(peak, static_cast<double>(std::fabs(c.samples[i * 2])));
  EXPECT_NEAR(peak, 0.4, 0.01);  // a 0.2 sine doubled
}

TEST_F(DeckEffects, PanLawSilencesTheOtherSide) {
  EXPECT_EQ(player_->SetPan(10001), -4);
  EXPECT_EQ(player_->SetPan(-1), -4);
  ASSERT_EQ(player_->SetPan(0), 1);  // full left
  EXPECT_DOUBLE_EQ(cfg_->m_dPan, -1.0);
  ASSERT_EQ(player_->Play(true, false), 1);
  ASSERT_TRUE(waitForPosition(player_, 2000));
  finishCaptures();
  Capture c = readCapture(mainCapture_);
  size_t start = firstSound(c);
  // The loop below has no bound of its own and relies on this check for a full second of capture.
  ASSERT_LT(start + 44100, c.frames());
  double left = 0, right = 0;
  for (size_t i = start; i < start + 44100; ++i) {
    left = std::max(left, static_cast<double>(std::fabs(c.samples[i * 2])));
    right = std::max(right, static_cast<double>(std::fabs(c.samples[i * 2 + 1])));
  }
  EXPECT_NEAR(left, 0.2, 0.01);
  // Compared exactly: even the faintest leak into the right channel fails.
  EXPECT_EQ(right, 0.0);
}

TEST_F(DeckEffects, AutomaticGainSettings) {
  EXPECT_EQ(player_->setAGCAttackDelay(10, 20), 1);
  // Counts samples of both channels: 10 ms at 44100 Hz is 441 frames, or 882 samples, and 20 ms
  // gives 1764.
  EXPECT_EQ(player_->m_AutoGain.attackSamples(), 882u);
  EXPECT_EQ(player_->m_AutoGain.delaySamples(), 1764u);
  EXPECT_EQ(player_->enableAGC(true), 1);
  EXPECT_TRUE(player_->m_AutoGain.isEnabled());
  EXPECT_EQ(player_->setAGCOutputLevel(-12.0f), 1);
  EXPECT_FLOAT_EQ(player_->m_AutoGain.outputLevel(), -12.0f);
}

TEST_F(DeckEffects, LevelsFollowPlayAndResetWhenPaused) {
  // Starts at 7 so that the zeros below must have been written by GetLevels.
  uint32_t levels[2] = {7, 7};
  EXPECT_EQ(player_->GetLevels(levels), 1);
  EXPECT_EQ(levels[0], 0u);
  EXPECT_EQ(levels[1], 0u);
  ASSERT_EQ(player_->Play(true, false), 1);
  ASSERT_TRUE(waitForPosition(player_, 1500));
  ASSERT_EQ(player_->GetLevels(levels), 1);
  EXPECT_GT(levels[0], 0u);
  EXPECT_GT(levels[1], 0u);
  ASSERT_EQ(player_->Play(false, false), 1);
  // The first reading after the pause must already be 0, not a slow fall from the last level.
  ASSERT_EQ(player_->GetLevels(levels), 1);
  EXPECT_EQ(levels[0], 0u);
  EXPECT_EQ(levels[1], 0u);
}

// Out-of-range values from the application never crash the deck; each
// setter answers one of its documented codes.
TEST_F(DeckEffects, ExtremeValuesAreSafe) {
  const int ints[] = {INT_MIN, -1, 0, 1, 5000, 10000, 10001, INT_MAX};
  // NaN makes every ordered comparison false, so it passes a range check that only looks for
  // values below or above the limits.
  const float floats[] = {-std::numeric_limits<float>::infinity(), -1e30f, -101.0f, 0.0f, 1e30f,
                          std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
  auto codeIn = [](int result, std::initializer_list<int> allowed) {
    for (int a : allowed)
      if (result == a) return true;
    return false;
  };
  for (int v : ints) {
    EXPECT_TRUE(codeIn(player_->SetEqLow(v), {1})) << v;
    EXPECT_TRUE(codeIn(player_->SetCutOff(v), {1})) << v;
    EXPECT_TRUE(codeIn(player_->SetResonance(v), {1})) << v;
    EXPECT_TRUE(codeIn(player_->SetHighPassCutOff(v), {1})) << v;
    EXPECT_TRUE(codeIn(player_->SetHighPassResonance(v), {1})) << v;
    // The list mixes valid and invalid values, so either code is accepted here; which value gets
    // which is not checked.
    EXPECT_TRUE(codeIn(player_->SetGain(v), {1, -4})) << v;
    EXPECT_TRUE(codeIn(player_->SetPan(v), {1, -4})) << v;
    EXPECT_TRUE(codeIn(player_->SetVolume(v), {1})) << v;
    EXPECT_TRUE(codeIn(player_->SetVolumeMonitor(v), {1})) << v;
    EXPECT_TRUE(codeIn(player_->SetTimeStretcher(v), {1, -4})) << v;
    EXPECT_TRUE(codeIn(player_->SetFrequencyPitch(v), {1})) << v;
    EXPECT_TRUE(codeIn(player_->SetPosition(v, true), {1})) << v;
    // Halving gives an end before the start for positive values, such as 10000 to 5000, and one
    // after it for INT_MIN.
    EXPECT_TRUE(codeIn(player_->SetLoopPoints(v, v / 2), {1})) << v;
    // Keeps the length within 0..999: negatives become 100, 5000 becomes 0 and INT_MAX becomes
    // 647.
    EXPECT_TRUE(codeIn(player_->SetFrameSearchLength(v < 0 ? 100 : v % 1000), {1, -4})) << v;
    // The casts wrap negatives to huge delays: -1 becomes 4294967295.
    EXPECT_TRUE(codeIn(player_->setAGCAttackDelay(static_cast<uint32_t>(v), static_cast<uint32_t>(v)), {1})) << v;
  }
  for (float f : floats) {
    EXPECT_TRUE(codeIn(player_->SetPitch(f), {1, -4})) << f;
    EXPECT_TRUE(codeIn(player_->SetEqBandWidth(f), {1})) << f;
    EXPECT_TRUE(codeIn(player_->SetFlanger(true, f, f, f, f), {1})) << f;
    EXPECT_TRUE(codeIn(player_->SetNormalizer(f, f, f), {1})) << f;
    EXPECT_TRUE(codeIn(player_->SetFrequencyPitchEx(f), {1})) << f;
    EXPECT_TRUE(codeIn(player_->setAGCOutputLevel(f), {1})) << f;
  }
  // Still a working deck afterwards.
  player_->SetFrequencyPitch(5000);
  // The loops above leave their last extremes in force. Speed, tempo, key and looping go back to
  // neutral, or the position might not advance normally to 500 ms. Volume, equaliser and filters
  // keep their extremes, since only the position is checked.
  player_->SetTimeStretcher(5000);
  player_->SetPitch(0);
  player_->SetLoop(false, false);
  ASSERT_EQ(player_->SetPosition(0, true), 1);
  ASSERT_EQ(player_->Play(true, false), 1);
  EXPECT_TRUE(waitForPosition(player_, 500));
}

}  // namespace
