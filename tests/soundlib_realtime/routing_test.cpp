// Speaker routing of logical cards, driven exactly as the engine's output
// objects drive it (silence everything, then speaker mixes and levels per
// output state), judged per device channel in the capture.
#include "realtime_fixture.hpp"

namespace {

constexpr int kRate = 48000;
// Each source channel has its own tone, so a device channel's content shows which input reached
// it.
constexpr double kLeftHz = 480.0, kRightHz = 750.0;
constexpr double kAmplitude = 0.5;

// The engine's routing for an output state, at centre pan (both gains 1).
void route(FMOD::Channel *channel, int state, bool mono) {
  // x is the level for the crossed input. A stereo source has 0, which keeps its sides apart; a
  // mono source has 1, so that its only input reaches both speakers of a pair.
  const float left = 1.0f, right = 1.0f, x = mono ? 1.0f : 0.0f;
  // The first level applies to the source's left input and the second to its right.
  auto levels = [&](int speaker, float a, float b) {
    float l[2] = {a, b};
    ASSERT_EQ(channel->setSpeakerLevels(static_cast<FMOD_SPEAKER>(speaker), l, 2), FMOD_OK);
  };
  // Everything is silenced first because most states set only some speakers. It also leaves a
  // state that matches nothing below fully silent.
  ASSERT_EQ(channel->setSpeakerMix(0, 0, 0, 0, 0, 0, 0, 0), FMOD_OK);
  switch (state) {
    case 0:
      channel->setSpeakerMix(left, right, 0, 0, 0, 0, 0, 0);
      levels(FMOD_SPEAKER_FRONT_RIGHT, x, right);
      levels(FMOD_SPEAKER_FRONT_LEFT, left, x);
      break;
    case 1:
      levels(FMOD_SPEAKER_FRONT_RIGHT, x, right);
      levels(FMOD_SPEAKER_FRONT_LEFT, left, x);
      break;
    case 2:
      // The mix takes its arguments as front left, front right, centre, low frequency, back left,
      // back right, side left, side right, so this feeds the back pair alone.
      channel->setSpeakerMix(0, 0, 0, 0, left, right, 0, 0);
      break;
    case 3:
      // This state uses centre and low frequency as a stereo pair, with the left input on the
      // centre speaker.
      levels(FMOD_SPEAKER_LOW_FREQUENCY, x, right);
      levels(FMOD_SPEAKER_FRONT_CENTER, left, x);
      break;
    case 4:
      levels(FMOD_SPEAKER_SIDE_RIGHT, x, right);
      levels(FMOD_SPEAKER_SIDE_LEFT, left, x);
      break;
    case 5:
      // Both gains are 1 here, so the alternating order of left and right has no effect on the
      // result.
      channel->setSpeakerMix(right, left, right, left, right, left, right, left);
      break;
    default:
      // States 10 to 17 pick raw output pairs: state 13 gives k = 3, hence outputs 6 and 7 counted
      // from 0. The left input goes to the odd output and the right input to the even one, which
      // is why the raw cases expect R before L.
      if (state >= 10 && state <= 17) {
        const int k = state - 10;
        levels(2 * k + 1, right, x);
        levels(2 * k, x, left);
      }
      break;
  }
}

// What a device channel carries: the left tone's and the right tone's weight.
struct Carry {
  float left, right;
};
// Both describes a speaker fed by the two inputs at half weight each. Mono has the same numbers as
// L because a mono source carries only the left tone.
constexpr Carry L{1, 0}, R{0, 1}, Both{0.5f, 0.5f}, None{0, 0}, Mono{1, 0};

struct RoutingCase {
  const char *name;
  const char *mode;
  FMOD_SPEAKERMODE speakerMode;
  int state;
  bool mono;
  // One entry per device channel, in the capture's order; the length is also the channel count the
  // capture must have.
  std::vector<Carry> channels;
};

class RoutingTest : public RealtimeTest, public ::testing::WithParamInterface<RoutingCase> {};

TEST_P(RoutingTest, OutputStateReachesItsSpeakers) {
  const RoutingCase &c = GetParam();
  DeviceSpec spec;
  spec.mode = c.mode;
  spec.speakerMode = c.speakerMode;
  openSystem(spec);
  FMOD::Sound *sound = c.mono ? memorySound(sines(kRate, {kLeftHz}, kRate, kAmplitude), 1, kRate, FMOD_LOOP_NORMAL)
                              : memorySound(sines(kRate, {kLeftHz, kRightHz}, kRate, kAmplitude), 2, kRate,
                                            FMOD_LOOP_NORMAL);
  FMOD::Channel *channel = nullptr;
  // Starting paused lets the routing take effect before the first frame is played.
  ASSERT_EQ(system_->playSound(FMOD_CHANNEL_REUSE, sound, true, &channel), FMOD_OK);
  route(channel, c.state, c.mono);
  ASSERT_EQ(channel->setPaused(false), FMOD_OK);
  play(0.5);
  Capture capture = closeAndCapture();
  // This has to be fatal, since the loop below indexes the expected list by the capture's channel
  // number.
  ASSERT_EQ(capture.channels, static_cast<int>(c.channels.size()));
  const size_t to = capture.frames(), from = to - std::min(to, capture.framesOf(0.4));
  for (int ch = 0; ch < capture.channels; ++ch) {
    std::vector<float> x = capture.channel(ch, from, to);
    // Both tones are measured on every channel, so a signal in the wrong place fails as surely as
    // a missing one. With amplitude 0.5, L expects 0.5 and 0, and Both expects 0.25 of each.
    EXPECT_NEAR(toneLevel(x, kLeftHz, kRate), kAmplitude * c.channels[ch].left, 0.01) << "channel " << ch;
    EXPECT_NEAR(toneLevel(x, kRightHz, kRate), kAmplitude * c.channels[ch].right, 0.01) << "channel " << ch;
  }
}

// State 12 addresses outputs 4 and 5, which a four-channel device lacks; the calls must still
// succeed and nothing may spill onto the other channels. State 7 matches no case and lies outside
// 10 to 17, so only the initial silencing applies.
const RoutingCase kCases[] = {
    {"plain_stereo", "stereo", FMOD_SPEAKERMODE_STEREO, 0, false, {L, R}},
    {"plain_mono_source", "stereo", FMOD_SPEAKERMODE_STEREO, 0, true, {Mono, Mono}},
    {"front_51", "5.1", FMOD_SPEAKERMODE_5POINT1, 1, false, {L, R, None, None, None, None}},
    {"centre_51", "5.1", FMOD_SPEAKERMODE_5POINT1, 3, false, {None, None, L, R, None, None}},
    {"rear_51", "5.1", FMOD_SPEAKERMODE_5POINT1, 2, false, {None, None, None, None, L, R}},
    {"all_51", "5.1", FMOD_SPEAKERMODE_5POINT1, 5, false, {L, R, Both, Both, L, R}},
    {"front_71", "7.1", FMOD_SPEAKERMODE_7POINT1, 1, false, {L, R, None, None, None, None, None, None}},
    {"side_71", "7.1", FMOD_SPEAKERMODE_7POINT1, 4, false, {None, None, None, None, None, None, L, R}},
    {"rear_71", "7.1", FMOD_SPEAKERMODE_7POINT1, 2, false, {None, None, None, None, L, R, None, None}},
    {"all_71", "7.1", FMOD_SPEAKERMODE_7POINT1, 5, false, {L, R, Both, Both, L, R, L, R}},
    {"raw_pair_1_2", "raw4", FMOD_SPEAKERMODE_RAW, 10, false, {R, L, None, None}},
    {"raw_pair_3_4", "raw4", FMOD_SPEAKERMODE_RAW, 11, false, {None, None, R, L}},
    {"raw_pair_beyond_device", "raw4", FMOD_SPEAKERMODE_RAW, 12, false, {None, None, None, None}},
    {"raw8_pair_7_8", "raw8", FMOD_SPEAKERMODE_RAW, 13, false, {None, None, None, None, None, None, R, L}},
    {"unknown_state_silent", "stereo", FMOD_SPEAKERMODE_STEREO, 7, false, {None, None}},
};

INSTANTIATE_TEST_SUITE_P(States, RoutingTest, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
