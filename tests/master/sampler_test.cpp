// The sampler's slots judged from what the virtual cards played.
#include "engine/commands/command_interface.hpp"
#include "sampler_fixture.hpp"
#include "sound_library_faults.hpp"
#include "soundlib_diagnostics.h"

#include <cstdio>

using namespace mastertest;

namespace {

constexpr size_t kSampleFrames = 11025;  // 250 ms at 44.1 kHz
// Has to follow kSampleFrames: 11025 * 1000 / 44100 = 250. A finished play is expected to report
// this number as its position.
constexpr int kSampleMs = 250;

// The inherited SetUp only marks the sampler as never set up; it does not start the engine. Each
// test therefore calls startEngine() itself, which also lets a test use the sampler before
// initialisation.
class SamplerTest : public SamplerOnVirtualDevices {};

// The capture's frames [at, at + source frames) against the source, both
// channels: the largest difference.
float largestDifference(const Capture &c, size_t at, const std::vector<int16_t> &source, int channels) {
  // The capture is read as interleaved stereo. A capture that ends early shortens the comparison,
  // and a start at or past its end gives 0, so callers first assert that the start lies inside the
  // capture.
  float worst = 0.0f;
  const size_t frames = source.size() / static_cast<size_t>(channels);
  for (size_t f = 0; f < frames && at + f < c.frames(); ++f)
    for (int ch = 0; ch < 2; ++ch) {
      // A mono source has one value per frame, which is expected on both sides. In a stereo source
      // from samplePcm the right channel is the left one negated, so swapped sides show up as a
      // difference of about 1.0 on the first frame. Dividing by 32767 undoes the scaling in
      // samplePcm.
      const float expected = source[f * static_cast<size_t>(channels) + static_cast<size_t>(channels == 1 ? 0 : ch)] / 32767.0f;
      worst = std::max(worst, std::fabs(c.samples[(at + f) * 2 + static_cast<size_t>(ch)] - expected));
    }
  return worst;
}

size_t firstSound(const Capture &c) {
  // Looks at the left channel only. The generated samples open with a frame at 0.5, far above the
  // 1e-3 threshold, so the index found is the exact start of the sample and not a point somewhere
  // in a quiet attack. A silent capture answers frames(), which callers have to rule out.
  for (size_t f = 0; f < c.frames(); ++f)
    if (std::fabs(c.samples[2 * f]) > 1e-3f) return f;
  return c.frames();
}

}  // namespace

TEST_F(SamplerTest, SlotNumbersAndEmptySlots) {
  startEngine();
  ASSERT_EQ(t_core.SetupSampler(mainCard_), 1);
  const std::string path = sample("s.wav", kSampleFrames);
  // A marker value: the calls that fail below must leave it untouched, which is checked once both
  // kinds of failure have been tried.
  uint32_t position = 77;
  // Valid slots run from 0 to 64, so 65 is the first number past the end. Such numbers answer -23,
  // while a valid slot without a sound answers -24.
  for (int slot : {65, -1, 1000}) {
    EXPECT_EQ(t_core.LoadSample(slot, path.c_str(), false), -23) << slot;
    EXPECT_EQ(t_core.UnloadSample(slot), -23);
    EXPECT_EQ(t_core.PlaySample(slot, false), -23);
    EXPECT_EQ(t_core.SetSampleMode(slot, true), -23);
    EXPECT_EQ(t_core.SetSampleVolume(slot, 5000), -23);
    EXPECT_EQ(t_core.SetSamplePosition(slot, 10), -23);
    EXPECT_EQ(t_core.GetSamplePosition(slot, &position), -23);
  }
  // An empty slot.
  EXPECT_EQ(t_core.UnloadSample(64), -24);
  EXPECT_EQ(t_core.PlaySample(64, false), -24);
  EXPECT_EQ(t_core.SetSampleMode(64, true), -24);
  EXPECT_EQ(t_core.SetSampleVolume(64, 5000), -24);
  EXPECT_EQ(g_samplerSlots[64].volume, 0.5f) << "the volume is stored all the same";
  EXPECT_EQ(t_core.SetSamplePosition(64, 10), -24);
  EXPECT_EQ(t_core.GetSamplePosition(64, &position), -24);
  EXPECT_EQ(position, 77u);

  ASSERT_EQ(t_core.LoadSample(64, path.c_str(), false), 1) << "the 65th slot is a slot";
  EXPECT_EQ(t_core.GetSamplePosition(64, &position), -24) << "loaded but never played";
  EXPECT_EQ(t_core.SetSamplePosition(64, 10), -24);
  // Started paused so that the position is certain to be 0 when it is read, however long the test
  // takes to get there.
  ASSERT_EQ(t_core.PlaySample(64, true), 1);
  EXPECT_EQ(t_core.GetSamplePosition(64, &position), 1);
  EXPECT_EQ(position, 0u);
  ASSERT_EQ(t_core.UnloadSample(64), 1);
  EXPECT_FALSE(playing(64)) << "unloading stops the play";
  EXPECT_EQ(t_core.GetSamplePosition(64, &position), -24) << "the channel handle stays, the sound is gone";
  EXPECT_EQ(t_core.UnloadSample(64), -24);
}

TEST_F(SamplerTest, LoadingAnswersWhatWentWrong) {
  const std::string path = sample("s.wav", kSampleFrames);
  EXPECT_EQ(t_core.LoadSample(0, path.c_str(), false), -1) << "before initialisation";
  startEngine();
  ASSERT_EQ(t_core.SetupSampler(mainCard_), 1);
  const std::string text = dir_.file("notes.txt");
  // A file that exists but holds no audio gets the same answer, -16, as a missing file and an
  // empty name.
  testaudio::writeBytes(text, std::vector<uint8_t>(4000, 'x'));
  struct Case {
    std::string path;
    int expected;
  };
  // All the cases load into the same slot, and the one that succeeds comes last, so that the
  // checks after the loop find its name in the slot.
  const Case cases[] = {
      {dir_.file("missing.wav"), -16},
      {text, -16},
      {"", -16},
      {std::string(soundfaults::kDrivePrefixWithoutDisc) + "/Track01.cda", -20},
      {path, 1},
  };
  for (const Case &c : cases) EXPECT_EQ(t_core.LoadSample(5, c.path.c_str(), false), c.expected) << c.path;
  EXPECT_EQ(g_samplerSlots[5].fileName, path);

  // A failed load leaves the slot empty but keeps the name it had.
  EXPECT_EQ(t_core.LoadSample(5, dir_.file("gone.wav").c_str(), false), -16);
  EXPECT_EQ(g_samplerSlots[5].sound, nullptr);
  EXPECT_EQ(g_samplerSlots[5].fileName, path);

  // A name longer than any fixed name field is kept whole for reloads.
  std::filesystem::path deep = dir_.path();
  // Six directories of 50 letters, each with a separator, add 6 * 51 = 306 bytes, which takes the
  // path past 300 before the file name is counted.
  for (int i = 0; i < 6; ++i) deep /= std::string(50, static_cast<char>('a' + i));
  std::filesystem::create_directories(deep);
  // The two escaped bytes are a u-umlaut in UTF-8, so the path is not only long but also outside
  // ASCII.
  const std::string longPath = (deep / "jingle-\xc3\xbc.wav").string();
  ASSERT_GT(longPath.size(), 300u);
  std::filesystem::copy_file(path, longPath);
  EXPECT_EQ(t_core.LoadSample(6, longPath.c_str(), true), 1);
  EXPECT_EQ(g_samplerSlots[6].fileName, longPath);
  EXPECT_TRUE(g_samplerSlots[6].unicode);
  ASSERT_EQ(t_core.SetupSampler(otherCard_), 1);
  // systemOf answers null for a slot without a sound, so this holds only if the sample was opened
  // again on the other card.
  EXPECT_EQ(systemOf(6), g_Systems[otherCard_]);
}

TEST_F(SamplerTest, SamplesPlayAsWrittenPausedOnesWaitAndFinishedOnesReportTheirLength) {
  startEngine();
  ASSERT_EQ(t_core.SetupSampler(mainCard_), 1);
  const std::vector<int16_t> stereo = samplePcm(kSampleFrames, 2);
  const std::vector<int16_t> mono = samplePcm(kSampleFrames, 1);
  ASSERT_EQ(t_core.LoadSample(1, sample("stereo.wav", kSampleFrames, 2).c_str(), false), 1);
  ASSERT_EQ(t_core.LoadSample(2, sample("mono.wav", kSampleFrames, 1).c_str(), false), 1);

  // Prepared paused: silent until unpaused.
  ASSERT_EQ(t_core.PlaySample(1, true), 1);
  // Twice the sample's length. A play that ignored the pause would be over by now, and its sound
  // would lie before the 0.4 s mark checked in the capture.
  deviceTime(0.5);
  uint32_t position = 99;
  ASSERT_EQ(t_core.GetSamplePosition(1, &position), 1);
  EXPECT_EQ(position, 0u);
  ASSERT_EQ(g_samplerSlots[1].channel->setPaused(false), FMOD_OK);
  waitUntilFinished(1);
  ASSERT_EQ(t_core.GetSamplePosition(1, &position), 1);
  EXPECT_EQ(position, static_cast<uint32_t>(kSampleMs)) << "a finished sample reports its length";

  // Started only after the stereo sample has ended, so the two lie one after the other in the
  // capture and can be compared separately.
  ASSERT_EQ(t_core.PlaySample(2, false), 1);
  waitUntilFinished(2);
  stopEngine();

  const Capture c = readCapture(mainCapture_);
  const size_t first = firstSound(c);
  ASSERT_LT(first, c.frames());
  EXPECT_GT(first, c.framesOf(0.4)) << "nothing played while paused";
  // The tolerance is two steps of 16-bit audio, about 0.00006, which leaves room for rounding but
  // not for a gain change or a shift by a frame.
  EXPECT_LT(largestDifference(c, first, stereo, 2), 2.0f / 32767.0f) << "the stereo sample as written";
  // The search for the mono sample starts right behind the last stereo frame and skips the silence
  // between the two plays. The loop stops exactly on the mono sample's first frame because that
  // frame is at 0.5.
  size_t second = first + kSampleFrames;
  while (second < c.frames() && std::fabs(c.samples[2 * second]) < 1e-3f) ++second;
  ASSERT_LT(second, c.frames());
  EXPECT_LT(largestDifference(c, second, mono, 1), 2.0f / 32767.0f) << "a mono sample on both sides";
}

TEST_F(SamplerTest, LoopModeRepeatsWithASampleExactSeam) {
  startEngine();
  ASSERT_EQ(t_core.SetupSampler(mainCard_), 1);
  // 4410 frames last 100 ms, so one second of device time covers about ten rounds, of which four
  // are compared.
  constexpr size_t kFrames = 4410;
  const std::vector<int16_t> source = samplePcm(kFrames, 2);
  ASSERT_EQ(t_core.LoadSample(9, sample("loop.wav", kFrames).c_str(), false), 1);
  EXPECT_EQ(runCommand("SetSampleMode(9,true)"), "1");
  EXPECT_EQ(runCommand("PlaySample(9)"), "1");
  deviceTime(1.0);
  // Without looping the play would have ended after a tenth of the time waited.
  EXPECT_TRUE(playing(9)) << "a looping sample plays on";
  // An unknown word is not an error: the command still answers 1, and the mode is changed while
  // the sample is sounding.
  EXPECT_EQ(runCommand("SetSampleMode(9,yes)"), "1");
  FMOD_MODE mode = 0;
  ASSERT_EQ(g_samplerSlots[9].sound->getMode(&mode), FMOD_OK);
  EXPECT_EQ(mode & FMOD_LOOP_NORMAL, 0u) << "anything but \"true\" switches looping off";
  stopEngine();

  const Capture c = readCapture(mainCapture_);
  const size_t first = firstSound(c);
  ASSERT_LT(first + 4 * kFrames, c.frames());
  // Each round is expected at an exact multiple of the sample's length; the last one starts 3 *
  // 4410 = 13230 frames after the first. A single frame added or dropped at a seam would shift the
  // rounds behind it and break the match, because the signal differs from frame to frame.
  for (size_t round = 0; round < 4; ++round)
    EXPECT_LT(largestDifference(c, first + round * kFrames, source, 2), 2.0f / 32767.0f) << "round " << round;
}

TEST_F(SamplerTest, VolumesAndOutputStates) {
  startEngine();
  ASSERT_EQ(t_core.SetupSampler(mainCard_), 1);
  const std::vector<int16_t> source = samplePcm(kSampleFrames, 2);
  ASSERT_EQ(t_core.LoadSample(3, sample("s.wav", kSampleFrames).c_str(), false), 1);
  // 2.0 is stored and handed on; a channel's volume tops out at unity in
  // the sound library, so the sample plays as written.
  ASSERT_EQ(t_core.SetSampleVolume(3, 20000), 1);
  EXPECT_EQ(g_samplerSlots[3].volume, 2.0f);
  ASSERT_EQ(t_core.PlaySample(3, false), 1);
  float volume = 0.0f;
  ASSERT_EQ(g_samplerSlots[3].channel->getVolume(&volume), FMOD_OK);
  EXPECT_EQ(volume, 1.0f);
  waitUntilFinished(3);
  // Volumes are given in ten-thousandths: 5000 is stored as 0.5, just as 20000 above became 2.0.
  ASSERT_EQ(t_core.SetSampleVolume(3, 5000), 1);
  ASSERT_EQ(t_core.PlaySample(3, false), 1);
  waitUntilFinished(3);
  stopEngine();

  const Capture c = readCapture(mainCapture_);
  const size_t first = firstSound(c);
  ASSERT_LT(first + kSampleFrames, c.frames());
  EXPECT_LT(largestDifference(c, first, source, 2), 2.0f / 32767.0f) << "full volume";
  size_t second = first + kSampleFrames;
  while (second < c.frames() && std::fabs(c.samples[2 * second]) < 1e-3f) ++second;
  // largestDifference would quietly compare fewer frames if the capture ended early, so the whole
  // second play has to fit.
  ASSERT_LT(second + kSampleFrames, c.frames());
  std::vector<int16_t> half(source);
  // Integer division drops the half step of odd values, for example 9807 / 2 = 4903 instead of
  // 4903.5. The tolerance of two steps absorbs that.
  for (int16_t &v : half) v = static_cast<int16_t>(v / 2);
  EXPECT_LT(largestDifference(c, second, half, 2), 2.0f / 32767.0f) << "half volume";

  // Routing codes that name no speaker pair play nothing.
  for (int state : {6, 9, 18}) {
    startEngine();
    // The state is set before the set-up, the load and the play, so all three run under it. The
    // calls still succeed and the play still runs to its end; only the card's output stays at
    // exactly zero.
    g_outputstate[mainCard_] = state;
    ASSERT_EQ(t_core.SetupSampler(mainCard_), 1);
    ASSERT_EQ(t_core.LoadSample(3, sample("s.wav", kSampleFrames).c_str(), false), 1);
    ASSERT_EQ(t_core.PlaySample(3, false), 1);
    waitUntilFinished(3);
    stopEngine();
    EXPECT_EQ(peak(readCapture(mainCapture_)), 0.0f) << "output state " << state;
  }
}

TEST_F(SamplerTest, SetupResetsVolumesOnlyOnceAndMovesEveryUsedSlot) {
  startEngine();
  const std::string path = sample("s.wav", kSampleFrames);
  // The slot is empty, so the call answers -24, yet 0.3 is stored. That gives the first set-up a
  // volume to overwrite.
  EXPECT_EQ(t_core.SetSampleVolume(7, 3000), -24);
  EXPECT_EQ(t_core.SetupSampler(200), -5);
  EXPECT_EQ(t_core.SetupSampler(-1), -5);
  ASSERT_EQ(t_core.SetupSampler(mainCard_), 1);
  EXPECT_EQ(g_samplerSlots[7].volume, 1.0f) << "the first set-up resets every volume";

  for (int slot : {1, 2, 3}) ASSERT_EQ(t_core.LoadSample(slot, path.c_str(), false), 1);
  ASSERT_EQ(t_core.SetSampleVolume(1, 2500), 1);
  // The same call again, now after the first set-up. This time the stored 0.3 has to survive the
  // move to the other card.
  ASSERT_EQ(t_core.SetSampleVolume(7, 3000), -24);
  ASSERT_EQ(t_core.PlaySample(2, false), 1);
  ASSERT_EQ(t_core.UnloadSample(2), 1);  // played once, then unloaded: still has its channel handle

  ASSERT_EQ(t_core.SetupSampler(otherCard_), 1);
  EXPECT_EQ(g_iSamplerSoundcard, otherCard_);
  EXPECT_EQ(g_samplerSlots[1].volume, 0.25f) << "later set-ups keep the volumes";
  EXPECT_EQ(g_samplerSlots[7].volume, 0.3f);
  // Slot 2 is among them although its sound was unloaded before the move: the set-up loads it
  // again. Slots 1 and 3 were loaded but never played.
  for (int slot : {1, 2, 3}) EXPECT_EQ(systemOf(slot), g_Systems[otherCard_]) << "slot " << slot;
  EXPECT_EQ(g_samplerSlots[4].sound, nullptr) << "a slot never loaded stays empty";

  ASSERT_EQ(t_core.PlaySample(2, false), 1);
  float volume = 0.0f;
  ASSERT_EQ(t_core.PlaySample(1, false), 1);
  ASSERT_EQ(g_samplerSlots[1].channel->getVolume(&volume), FMOD_OK);
  EXPECT_EQ(volume, 0.25f);
  waitUntilFinished(2);
  stopEngine();
  // Slot 1 plays at 0.25 and reaches at most 0.5 * 0.25 = 0.125, so a peak above 0.3 has to come
  // from slot 2, the one that had been unloaded. Its volume is still 1.0 from the first set-up.
  EXPECT_GT(peak(readCapture(otherCapture_)), 0.3f) << "the moved slots play on the new card";
}

namespace {

// A sine of `hz` at 0.1 of full scale, half a second, written to `path`.
constexpr size_t kToneFrames = kRate / 2;

void writeTone(const std::string &path, double hz) {
  const size_t frames = kToneFrames;
  std::vector<int16_t> pcm(frames * 2);
  for (size_t i = 0; i < frames; ++i)
    pcm[2 * i] = pcm[2 * i + 1] =
        static_cast<int16_t>(std::lround(0.1 * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / kRate) * 32767.0));
  testaudio::writeWav16(path, pcm, 2, kRate);
}

// The amplitude of a `hz` tone of `toneFrames` frames somewhere in channel 0
// of the capture (a single-bin Fourier transform over the whole capture).
double toneAmplitude(const Capture &c, double hz, size_t toneFrames) {
  double re = 0.0, im = 0.0;
  // The sum runs over the whole capture, so the tone may start anywhere, and silence adds nothing.
  // A tone of amplitude A lasting N frames sums to A * N / 2, which is why the result is scaled by
  // 2 / N with the tone's own length and not the capture's. The test tones all complete whole
  // cycles in their half second (300 Hz makes 150), so they barely leak into each other's result.
  for (size_t f = 0; f < c.frames(); ++f) {
    const double x = c.samples[f * static_cast<size_t>(c.channels)];
    const double phase = 2.0 * M_PI * hz * static_cast<double>(f) / c.rate;
    re += x * std::cos(phase);
    im -= x * std::sin(phase);
  }
  return 2.0 * std::hypot(re, im) / static_cast<double>(toneFrames);
}

// A path of exactly `bytes` bytes under `dir`, built from `unit` (any
// UTF-8 text) and ending in ".wav"; components kept under the file system's
// 255-byte limit. Its directories are created.
std::string pathOfBytes(const std::filesystem::path &dir, size_t bytes, const std::string &unit) {
  std::string path = dir.string();
  // Repeats whole units only, so a multi-byte character is never split, and pads the rest with
  // 'x'. With the 12-byte Japanese unit, 150 bytes become 12 units and 6 'x'.
  auto fill = [&](size_t length) {
    std::string part;
    while (part.size() + unit.size() <= length) part += unit;
    part.append(length - part.size(), 'x');
    return part;
  };
  // Adds directories of 151 bytes, separator included, until the rest fits one file name. From a
  // 30-byte directory to 300 bytes, 270 are left, so one directory is added. The 119 that remain
  // become a separator, 114 bytes of name and ".wav". The subtraction is unsigned, so `dir` must
  // be at least 5 bytes shorter than `bytes`.
  while (bytes - path.size() > 1 + 200 + 4) {
    path += "/" + fill(150);
    std::filesystem::create_directories(path);
  }
  path += "/" + fill(bytes - path.size() - 1 - 4) + ".wav";
  return path;
}

}  // namespace

// A slot loaded with one sound and then another under a long name: moved to
// another card, it must play the second sound, whatever its name's length.
TEST_F(SamplerTest, AMovedSlotReloadsTheSoundItLastLoadedWhateverItsNameLength) {
  startEngine();
  ASSERT_EQ(t_core.SetupSampler(mainCard_), 1);
  constexpr double kOldHz = 300.0;
  const std::string oldPath = dir_.file("old.wav");
  writeTone(oldPath, kOldHz);
  const std::string japanese = "\xe3\x82\xb8\xe3\x83\xb3\xe3\x82\xb0\xe3\x83\xab";  // "jingle" in katakana
  struct Case {
    const char *what;
    size_t bytes;
    std::string unit;
    bool unicode;
    double hz;
  };
  // A length of 0 stands for a plain short name in the test directory. 127 and 128 bytes lie on
  // either side of a power of two, where a fixed-size name field would typically end. Each case
  // has its own frequency, so a missing sound can be traced to its name.
  const Case cases[] = {
      {"short", 0, "s", false, 600.0},
      {"127 bytes", 127, "a", true, 800.0},
      {"128 bytes", 128, "b", true, 1000.0},
      {"300 bytes", 300, "c", false, 1200.0},
      {"300 bytes of Japanese", 300, japanese, true, 1400.0},
  };
  // Keeps the unsigned length arithmetic in pathOfBytes from wrapping round for the shortest
  // requested path.
  ASSERT_LT(dir_.path().string().size() + 10, 127u) << "the temporary directory leaves no room for the names";
  int slot = 10;
  for (const Case &c : cases) {
    const std::string path = c.bytes ? pathOfBytes(dir_.path(), c.bytes, c.unit) : dir_.file("new.wav");
    if (c.bytes) {
      ASSERT_EQ(path.size(), c.bytes) << c.what;
    }
    writeTone(path, c.hz);
    // The old sound goes in first, so that the slot has a previous name it could wrongly fall back
    // on when it is reloaded.
    ASSERT_EQ(t_core.LoadSample(slot, oldPath.c_str(), false), 1) << c.what;
    ASSERT_EQ(t_core.LoadSample(slot, path.c_str(), c.unicode), 1) << c.what;
    ++slot;
  }

  ASSERT_EQ(t_core.SetupSampler(otherCard_), 1);
  for (int s = 10; s < slot; ++s) {
    ASSERT_EQ(systemOf(s), g_Systems[otherCard_]) << "slot " << s;
    // The slots sound together. Five tones at 0.1 add up to 0.5 at most, so the mix cannot clip
    // and disturb the measured amplitudes.
    ASSERT_EQ(t_core.PlaySample(s, false), 1) << "slot " << s;
  }
  for (int s = 10; s < slot; ++s) waitUntilFinished(s);
  stopEngine();

  const Capture played = readCapture(otherCapture_);
  // One slot playing the old sound would measure about 0.1, ten times this limit. The new tones
  // are also at 0.1 and need to reach only half of that.
  EXPECT_LT(toneAmplitude(played, kOldHz, kToneFrames), 0.01) << "a moved slot played the sound it held before";
  for (const Case &c : cases) EXPECT_GT(toneAmplitude(played, c.hz, kToneFrames), 0.05) << c.what << ": its sound is missing";
}

// Retrigger and unload x mono and stereo samples: a sounding sample fades
// out instead of being cut dead, so that on a sustained -6 dBFS bass tone
// no sample of the card steps further than the tone itself does.
TEST_F(SamplerTest, RetriggerAndUnloadFadeTheSoundingSampleOut) {
  for (int channels : {2, 1}) {
    startEngine();
    ASSERT_EQ(t_core.SetupSampler(mainCard_), 1);
    const size_t frames = 3 * kRate;
    std::vector<int16_t> pcm(frames * static_cast<size_t>(channels));
    for (size_t f = 0; f < frames; ++f)
      for (int c = 0; c < channels; ++c)
        pcm[f * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
            static_cast<int16_t>(std::lround(0.5 * 32767.0 * std::sin(2 * M_PI * 110.0 * static_cast<double>(f) / kRate)));
    const std::string path = dir_.file("bass" + std::to_string(channels) + ".wav");
    testaudio::writeWav16(path, pcm, channels, kRate);
    ASSERT_EQ(t_core.LoadSample(0, path.c_str(), false), 1);
    // Fetched while the sample is loaded, because systemOf finds the system through the slot's
    // sound and waitBlocks still needs it after the unload.
    FMOD::System *system = systemOf(0);
    ASSERT_NE(system, nullptr);
    // Waits for the mixer to make progress instead of for a fixed time, so a slow machine does not
    // change how much audio lies between the calls. The 30 s limit keeps a stalled card from
    // hanging the test.
    auto waitBlocks = [system](uint64_t n) {
      soundlib_diagnostics::MixerStats stats;
      ASSERT_EQ(soundlib_diagnostics::getMixerStats(system, &stats), FMOD_OK);
      const uint64_t until = stats.blocksMixed + n;
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (stats.blocksMixed < until && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        soundlib_diagnostics::getMixerStats(system, &stats);
      }
      ASSERT_GE(stats.blocksMixed, until) << "the sampler's card stopped mixing";
    };
    ASSERT_EQ(t_core.PlaySample(0, false), 1);
    for (int retrigger = 0; retrigger < 3; ++retrigger) {
      waitBlocks(7 + 3 * static_cast<uint64_t>(retrigger));  // into the tone, at a different phase each time
      ASSERT_EQ(t_core.PlaySample(0, false), 1);
    }
    waitBlocks(9);
    ASSERT_EQ(t_core.UnloadSample(0), 1);
    // The fade-out after the unload still has to be mixed; stopping the engine at once could keep
    // it out of the capture.
    waitBlocks(8);
    stopEngine();
    const Capture c = readCapture(mainCapture_);
    double largest = 0;
    size_t sounding = 0;
    for (size_t f = 1; f < c.frames(); ++f) {
      // The step between neighbouring frames of the left channel. Cutting the tone dead at its
      // peak would give a step of about 0.5.
      largest = std::max(largest, static_cast<double>(std::fabs(c.samples[f * 2] - c.samples[(f - 1) * 2])));
      sounding += c.samples[f * 2] != 0.0f;
    }
    // A silent capture has no steps at all and would pass the check below, so at least a quarter
    // of a second of sound is required first.
    ASSERT_GT(sounding, static_cast<size_t>(kRate / 4)) << channels << " channels: the sample was not heard";
    // 2 x 0.5 x sin(pi x 110 / 44100).
    const double own = std::sin(M_PI * 110.0 / kRate);
    // The tone's own largest step is about 0.0078, so the limit is about 0.0086, far below the
    // step of a hard cut anywhere but close to a zero crossing. The retriggers at different phases
    // make it unlikely that they all land on one.
    EXPECT_LE(largest, 1.1 * own) << channels << " channels (the tone's own largest step " << own << ")";
    std::printf("[ sampler cuts ] %d channels: largest step %.4f, the tone's own %.4f\n", channels, largest, own);
  }
}
