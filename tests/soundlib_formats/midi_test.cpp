// MIDI files written by the test, rendered through the General MIDI soundfont.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "decoders/synthesis_limits.hpp"
#include "format_writers.hpp"
#include "pcm_compare.hpp"
#include "sound_fixture.hpp"

namespace {

using formats::MidiTrack;

constexpr FMOD_MODE kAllModes[] = {kAccurateStream, kQuickStream, kInMemory, kCompressed};
constexpr uint16_t kDivision = 480;

// Seconds of `ticks` at a constant tempo.
double secondsOf(uint32_t ticks, uint32_t microsecondsPerQuarter) {
  return ticks * (microsecondsPerQuarter / 1e6) / kDivision;
}

uint64_t framesOf(double seconds) { return static_cast<uint64_t>(std::llround(seconds * 44100)); }

// A tempo track (120 bpm, then 240 bpm from beat 4) and a note track whose
// last event lies past the tempo track's end: the length goes to the end
// of the longest track, through both tempos.
std::vector<uint8_t> twoTempoSong() {
  MidiTrack tempo;
  tempo.tempo(0, 500000).tempo(1920, 250000).end(960);
  MidiTrack notes;
  notes.event(0, {0xC0, 0})  // piano
      .noteOn(240, 0, 60, 100)
      .noteOff(480, 0, 60)
      .noteOn(240, 0, 64, 100)
      .noteOff(480, 0, 64)
      .noteOn(480, 9, 36, 110)  // a bass drum at tick 1920, on the drum channel
      .noteOff(120, 9, 36)
      .end(960);
  return formats::midiFile(1, kDivision, {tempo, notes});
}

const uint64_t kTwoTempoFrames = framesOf(secondsOf(1920, 500000) + secondsOf(3000 - 1920, 250000));
const uint64_t kFirstNoteFrame = framesOf(secondsOf(240, 500000));

class MidiTest : public SilentSystemTest {
 protected:
  void SetUp() override {
    SilentSystemTest::SetUp();
    path_ = dir_.file("song.mid");
    testaudio::writeBytes(path_, twoTempoSong());
  }
  std::string write(const std::string &name, const std::vector<uint8_t> &bytes) {
    std::string path = dir_.file(name);
    testaudio::writeBytes(path, bytes);
    return path;
  }
  std::string path_;
};

TEST_F(MidiTest, LengthFollowsTheTempoMapInEveryMode) {
  ASSERT_EQ(kTwoTempoFrames, 113006u);  // 2.5625 s, worked out by hand
  for (FMOD_MODE mode : kAllModes) {
    SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << mode);
    FMOD::Sound *sound = open(path_, mode);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(lengthIn(sound, FMOD_TIMEUNIT_PCM), kTwoTempoFrames);
    expectPcm16(sound, FMOD_SOUND_TYPE_MIDI, 2, 44100.0f);
    EXPECT_EQ(readFrames(sound, kTwoTempoFrames + 1000, 2).size() / 2, kTwoTempoFrames);
    sound->release();
  }
}

TEST_F(MidiTest, NotesSoundAtTheirTimeAndNotBefore) {
  FMOD::Sound *sound = open(path_, kAccurateStream);
  ASSERT_NE(sound, nullptr);
  std::vector<int16_t> pcm = readFrames(sound, kTwoTempoFrames, 2);
  ASSERT_EQ(pcm.size() / 2, kTwoTempoFrames);
  // Events take effect at the start of the 64-frame block they fall in.
  const size_t silentUntil = kFirstNoteFrame - kFirstNoteFrame % 64;
  EXPECT_EQ(pcmcmp::rms(pcm, 0, silentUntil), 0.0);
  EXPECT_GT(pcmcmp::rms(pcm, kFirstNoteFrame + 200, kFirstNoteFrame + 8000), 200.0);
  // The drum hit after the tempo change: beat 4 is at 2.0 s.
  const size_t drum = framesOf(2.0);
  EXPECT_GT(pcmcmp::rms(pcm, drum + 100, drum + 3000), 200.0);
}

TEST_F(MidiTest, TheSoundDoesNotDependOnReadSizes) {
  FMOD::Sound *a = open(path_, kAccurateStream);
  FMOD::Sound *b = open(path_, kAccurateStream);
  ASSERT_TRUE(a && b);
  std::vector<int16_t> whole = readFrames(a, kTwoTempoFrames, 2), pieces;
  for (;;) {
    std::vector<int16_t> piece = readFrames(b, 777, 2);
    if (piece.empty()) break;
    pieces.insert(pieces.end(), piece.begin(), piece.end());
  }
  EXPECT_EQ(pieces, whole);
}

TEST_F(MidiTest, SeeksLandOnTheExactFrame) {
  FMOD::Sound *reference = open(path_, kAccurateStream);
  ASSERT_NE(reference, nullptr);
  const std::vector<int16_t> whole = readFrames(reference, kTwoTempoFrames, 2);
  FMOD::Sound *sound = open(path_, kAccurateStream);
  ASSERT_NE(sound, nullptr);
  // The song is shorter than the seek's re-render distance, so every seek
  // re-renders from the top and must match a straight read exactly.
  for (uint64_t target : {uint64_t{0}, uint64_t{777}, kFirstNoteFrame, uint64_t{30001}, framesOf(2.0),
                          kTwoTempoFrames - 10, kTwoTempoFrames}) {
    SCOPED_TRACE(testing::Message() << "seek to " << target);
    ASSERT_EQ(sound->seekData(static_cast<unsigned>(target)), FMOD_OK);
    std::vector<int16_t> got = readFrames(sound, 4096, 2);
    ASSERT_EQ(got.size() / 2, std::min<uint64_t>(4096, kTwoTempoFrames - target));
    EXPECT_TRUE(pcmcmp::sameWithin(got, whole, target * 2, 0)) << pcmcmp::firstDifference(got, whole, target * 2);
  }
}

TEST_F(MidiTest, SeeksFarIntoALongSongReplayTheStateBeforeThem) {
  // 12 s at 120 bpm: a sustained organ chord from 1 s to 11 s (held across
  // every seek point) and a short piano note every quarter second from 1 s
  // to 5.9 s.
  MidiTrack t;
  t.tempo(0, 500000).event(0, {0xC1, 19}).event(0, {0xB1, 7, 90});  // organ on channel 1, its volume
  t.noteOn(960, 1, 48, 90).noteOn(0, 1, 55, 90);
  for (int i = 0; i < 20; ++i) t.noteOn(i == 0 ? 0 : 120, 0, 72 + i % 5, 90).noteOff(120, 0, 72 + i % 5);
  t.noteOff(10560 - 5640, 1, 48).noteOff(0, 1, 55).end(960);
  const std::string path = write("long.mid", formats::midiFile(0, kDivision, {t}));
  FMOD::Sound *reference = open(path, kAccurateStream);
  ASSERT_NE(reference, nullptr);
  const uint64_t length = lengthIn(reference, FMOD_TIMEUNIT_PCM);
  ASSERT_EQ(length, framesOf(12.0));
  const std::vector<int16_t> whole = readFrames(reference, length, 2);

  FMOD::Sound *sound = open(path, kAccurateStream);
  ASSERT_NE(sound, nullptr);
  for (uint64_t target : {framesOf(7.0), framesOf(9.5) + 13}) {
    SCOPED_TRACE(testing::Message() << "seek to " << target);
    ASSERT_EQ(sound->seekData(static_cast<unsigned>(target)), FMOD_OK);
    std::vector<int16_t> got = readFrames(sound, 22050, 2);
    ASSERT_EQ(got.size(), 44100u);
    // The held chord is restarted a few seconds early, so its attack has
    // passed; what differs from a straight read is the voices' phase and
    // the reverb's memory. The level must match and the chord must sound.
    std::vector<int16_t> straight(whole.begin() + static_cast<ptrdiff_t>(target * 2),
                                  whole.begin() + static_cast<ptrdiff_t>(target * 2 + 44100));
    double level = pcmcmp::rms(straight, 0, 22050), after = pcmcmp::rms(got, 0, 22050);
    EXPECT_GT(level, 300.0);
    EXPECT_NEAR(after, level, level * 0.25);
  }
}

TEST_F(MidiTest, AMissingSoundfontRefusesMidiWithOneClearLine) {
  const char *before = std::getenv("DECKENGINE_SOUNDFONT");
  std::string saved = before ? before : "";
  setenv("DECKENGINE_SOUNDFONT", (dir_.path() / "no-such.sf2").c_str(), 1);
  testing::internal::CaptureStderr();
  FMOD::Sound *sound = nullptr;
  FMOD_RESULT r = system_->createSound(path_.c_str(), kAccurateStream, nullptr, &sound);
  std::string said = testing::internal::GetCapturedStderr();
  if (before)
    setenv("DECKENGINE_SOUNDFONT", saved.c_str(), 1);
  else
    unsetenv("DECKENGINE_SOUNDFONT");
  EXPECT_EQ(r, FMOD_ERR_FORMAT);
  EXPECT_EQ(sound, nullptr);
  EXPECT_NE(said.find("soundfont"), std::string::npos) << said;
  EXPECT_NE(said.find("no-such.sf2"), std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;

  // Other formats do not care about the soundfont.
  testaudio::writeWav16(dir_.file("tone.wav"), testaudio::tones(1000, 2), 2);
  setenv("DECKENGINE_SOUNDFONT", (dir_.path() / "no-such.sf2").c_str(), 1);
  testing::internal::CaptureStderr();
  FMOD::Sound *wav = open(dir_.file("tone.wav"), kAccurateStream);
  std::string saidForWav = testing::internal::GetCapturedStderr();
  if (before)
    setenv("DECKENGINE_SOUNDFONT", saved.c_str(), 1);
  else
    unsetenv("DECKENGINE_SOUNDFONT");
  EXPECT_NE(wav, nullptr);
  EXPECT_EQ(saidForWav, "");
}

TEST_F(MidiTest, BadFilesAreRefusedWithFormat) {
  std::mt19937 random(11);
  std::vector<uint8_t> noise(3000);
  for (auto &b : noise) b = static_cast<uint8_t>(random());
  std::vector<uint8_t> noTracks = formats::midiFile(1, kDivision, {});
  std::vector<uint8_t> zeroDivision = twoTempoSong();
  zeroDivision[12] = zeroDivision[13] = 0;
  const std::vector<uint8_t> song = twoTempoSong();
  std::vector<uint8_t> headerOnly(song.begin(), song.begin() + 14);
  std::vector<uint8_t> noMTrk = twoTempoSong();
  noMTrk[14] = 'X';  // the first track chunk is no longer a track; the second is cut off below
  noMTrk.resize(30);
  std::vector<uint8_t> format3 = twoTempoSong();
  format3[9] = 3;
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"noise.mid", noise}, {"no-tracks.mid", noTracks}, {"zero-division.mid", zeroDivision},
      {"header-only.mid", headerOnly}, {"no-track-chunk.mid", noMTrk}, {"format-3.mid", format3},
      {"magic-only.mid", {'M', 'T', 'h', 'd'}},
  };
  for (const Case &c : cases) {
    std::string path = write(c.name, c.bytes);
    for (FMOD_MODE mode : kAllModes) {
      FMOD::Sound *sound = nullptr;
      EXPECT_EQ(system_->createSound(path.c_str(), mode, nullptr, &sound), FMOD_ERR_FORMAT) << c.name;
    }
  }
}

TEST_F(MidiTest, ACutTrackPlaysUpToTheCut) {
  std::vector<uint8_t> bytes = twoTempoSong();
  // Cut the note track inside the second note's off event (its 25th byte):
  // the events before the cut still play.
  MidiTrack tempo;
  tempo.tempo(0, 500000).tempo(1920, 250000).end(960);
  size_t noteTrackStart = 14 + 8 + tempo.bytes().size() + 8;
  bytes.resize(noteTrackStart + 25);
  std::string path = write("cut.mid", bytes);
  FMOD::Sound *sound = open(path, kAccurateStream);
  ASSERT_NE(sound, nullptr);
  // Left: the tempo track's end (2.5 s) is now the last event.
  EXPECT_EQ(lengthIn(sound, FMOD_TIMEUNIT_PCM), framesOf(secondsOf(1920, 500000) + secondsOf(960, 250000)));
}

TEST_F(MidiTest, AFileThatSpansDaysIsCappedAtAnHour) {
  MidiTrack t;
  t.tempo(0, 0xFFFFFF).noteOn(0, 0, 60, 100).end(0x0FFFFFFF);  // 268 million quarters of 16.7 s
  std::string path = write("days.mid", formats::midiFile(0, 1, {t}));
  for (FMOD_MODE mode : {kAccurateStream, kQuickStream, kCompressed}) {
    FMOD::Sound *sound = open(path, mode);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(lengthIn(sound, FMOD_TIMEUNIT_PCM), soundlib::kMaxSynthesisedFrames);
    ASSERT_EQ(sound->seekData(static_cast<unsigned>(soundlib::kMaxSynthesisedFrames - 100)), FMOD_OK);
    EXPECT_EQ(readFrames(sound, 1000, 2).size() / 2, 100u);
    sound->release();
  }
}

}  // namespace
