// The "MasterGain" unit's read callback, driven block by block the way a
// mixer thread calls it, on a unit made by engine initialisation.
#include "master/master_gain.hpp"

#include <vector>

#include "deck/gain/gain_ramp.hpp"

#include "engine_test_support.hpp"
#include "fake_sound_devices.hpp"

namespace {

// Calls MasterGainFactor directly on the unit that InitPlayer made for card 0, so no mixer thread
// runs the blocks. The unit stays the same for a whole test, so a gain reached by one run() is
// where the next one starts.
class MasterGainFactorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakedevices::reset();
    fakedevices::setDrivers(FMOD_OUTPUTTYPE_ALSA, {fakedevices::Driver{"card"}});
    ASSERT_EQ(t_core.InitPlayer(2, 1, 44100), 1);
    ASSERT_EQ(g_masterGainList[0].size(), 1u);
    // The callback finds its unit through the instance field, which has to be filled by hand here
    // because the state is built by the test.
    state_.instance = reinterpret_cast<FMOD_DSP *>(g_masterGainList[0][0]);
  }
  void TearDown() override {
    t_core.CleanUp();
    fakedevices::reset();
    // These values are globals that outlive the fixture, so they go back to neutral for whichever
    // test runs next.
    g_fMasterGain.store(1.0f);
    CVTCore::m_bEnableNormalizer.store(false);
    CVTCore::m_fNormalizerGain.store(1.0f);
  }

  // One stereo block of 64 frames through the unit.
  std::vector<float> run(FMOD_DSP_STATE *state) {
    // No scaled input reaches -99, so a sample the callback leaves unwritten shows up in the
    // comparison.
    std::vector<float> out(input_.size(), -99.0f);
    result_ = MasterGainFactor(state, input_.data(), out.data(), 64, 2, 2);
    return out;
  }

  // Blocks until a ramp to the latest gain has ended.
  void settle() {
    // With a ramp of 512 frames this makes 8 blocks of 64.
    for (int b = 0; b < deck::GainRamp::kRampFrames / 64; ++b) run(&state_);
  }

  std::vector<float> scaled(float factor) const {
    std::vector<float> expected(input_);
    for (float &v : expected) v *= factor;
    return expected;
  }

  FMOD_DSP_STATE state_{};
  std::vector<float> input_ = [] {
    std::vector<float> v(128);
    // Steps of 1/8 from -1 to 1 are exact in binary, as are their products with the factors used
    // here, so whole blocks can be compared with ==.
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i % 17) / 8.0f - 1.0f;
    return v;
  }();
  FMOD_RESULT result_ = FMOD_OK;
};

}  // namespace

TEST_F(MasterGainFactorTest, ScalesByTheMasterGainAndTheNormaliserMakeUp) {
  struct Case {
    float gain;
    bool normaliser;
    float makeUp;
    float factor;
  };
  // The make-up gain counts only while the normaliser is on: 1.0 with 1.5 gives 1.0 when off and
  // 1.5 when on.
  const Case cases[] = {
      {1.0f, false, 1.5f, 1.0f}, {0.5f, false, 1.0f, 0.5f}, {2.0f, false, 1.0f, 2.0f}, {0.0f, false, 1.0f, 0.0f},
      {1.0f, true, 1.5f, 1.5f},  {2.0f, true, 0.5f, 1.0f},
  };
  for (const Case &c : cases) {
    g_fMasterGain.store(c.gain);
    CVTCore::m_bEnableNormalizer.store(c.normaliser);
    CVTCore::m_fNormalizerGain.store(c.makeUp);
    // Each case starts from the factor of the one before, so the glide must finish before an exact
    // comparison.
    settle();
    const std::vector<float> out = run(&state_);
    EXPECT_EQ(result_, FMOD_OK);
    EXPECT_EQ(out, scaled(c.factor)) << "gain " << c.gain << " normaliser " << c.normaliser;
  }
}

// A new gain glides in from the next block on, frame by frame, and holds
// from the end of the ramp.
TEST_F(MasterGainFactorTest, ANewGainGlidesInFromTheNextBlock) {
  EXPECT_EQ(run(&state_), input_);
  g_fMasterGain.store(0.25f);
  const std::vector<float> first = run(&state_);
  // Frame f of the ramp scales by 1 - 0.75 (f + 1) / 512.
  for (size_t f = 0; f < 64; ++f) {
    // Frame 0 scales by about 0.9985 and frame 63 by 0.90625, so the first block covers only an
    // eighth of the ramp.
    const float gain = 1.0f - 0.75f * static_cast<float>(f + 1) / deck::GainRamp::kRampFrames;
    EXPECT_NEAR(first[2 * f], input_[2 * f] * gain, 1e-5f) << "frame " << f;
  }
  settle();
  EXPECT_EQ(run(&state_), scaled(0.25f));
}

TEST_F(MasterGainFactorTest, RefusesMissingStateOrEmptyBlocks) {
  std::vector<float> out(input_.size(), -99.0f);
  EXPECT_EQ(MasterGainFactor(nullptr, input_.data(), out.data(), 64, 2, 2), FMOD_ERR_MEMORY);
  FMOD_DSP_STATE noUnit{};
  EXPECT_EQ(MasterGainFactor(&noUnit, input_.data(), out.data(), 64, 2, 2), FMOD_ERR_MEMORY);
  EXPECT_EQ(MasterGainFactor(&state_, input_.data(), out.data(), 0, 2, 2), FMOD_ERR_MEMORY);
  EXPECT_EQ(MasterGainFactor(&state_, input_.data(), out.data(), 64, 0, 2), FMOD_ERR_MEMORY);
  EXPECT_EQ(static_cast<int>(FMOD_ERR_MEMORY), 44);
  EXPECT_EQ(MasterGainFactor(&state_, nullptr, out.data(), 64, 2, 2), FMOD_OK);
  EXPECT_EQ(out, std::vector<float>(input_.size(), -99.0f)) << "nothing written without an input";
}

TEST_F(MasterGainFactorTest, WithoutAGainTheBlockPassesUnchanged) {
  FMOD_DSP_DESCRIPTION description{};
  description.read = MasterGainFactor;
  FMOD::DSP *unit = nullptr;
  ASSERT_EQ(g_Systems[0]->createDSP(&description, &unit), FMOD_OK);
  FMOD_DSP_STATE state{};
  state.instance = reinterpret_cast<FMOD_DSP *>(unit);
  // A gain of 0 would silence the block if it were applied, so unchanged output shows that a unit
  // created outside InitPlayer ignores it.
  g_fMasterGain.store(0.0f);
  EXPECT_EQ(run(&state), input_);
  EXPECT_EQ(result_, FMOD_OK);
}
