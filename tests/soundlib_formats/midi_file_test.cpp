// The MIDI file reader on its own: timing, the event forms it must
// understand, and the wrappers files come in.
#include <gtest/gtest.h>

#include "decoders/midi_file.hpp"
#include "format_writers.hpp"

namespace {

using formats::MidiTrack;
using soundlib::MidiSong;
using soundlib::parseMidiFile;

// The largest 64-bit value, passed to every parse here so that no cap shapes the expected results.
constexpr uint64_t kNoCap = ~0ull;

TEST(MidiFileTest, RunningStatusAndSysexAreRead) {
  MidiTrack t;
  t.event(0, {0x90, 60, 100})
      .event(10, {62, 100})  // running status: another note-on
      .event(10, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7})  // GM system on, length-prefixed
      .event(10, {0x80, 60, 0})
      .event(0, {62, 0})  // running status on the note-off
      .end(0);
  const std::vector<uint8_t> file = formats::midiFile(0, 100, {t});
  MidiSong song;
  ASSERT_TRUE(parseMidiFile(file.data(), file.size(), 1000, kNoCap, song));
  // 100 ticks per quarter at 120 bpm: 5 ms a tick, 5 frames at 1 kHz.
  ASSERT_EQ(song.events.size(), 5u);
  EXPECT_EQ(song.events[0].status, 0x90);
  EXPECT_EQ(song.events[1].status, 0x90);
  EXPECT_EQ(song.events[1].data1, 62);
  EXPECT_EQ(song.events[1].frame, 50u);
  EXPECT_EQ(song.events[2].status, 0xF0);
  // The length byte counts five bytes, but the closing F7 is left out of the stored message, which
  // leaves 7E 7F 09 01.
  ASSERT_EQ(song.events[2].sysexLength, 4u);
  EXPECT_EQ(song.sysex[song.events[2].sysexOffset], 0x7E);
  EXPECT_EQ(song.events[4].status, 0x80);
  EXPECT_EQ(song.events[4].data1, 62);
  // The last events and the end fall on tick 30, and 30 times 5 frames is 150.
  EXPECT_EQ(song.lengthFrames, 150u);
}

// The same two tracks, each 1000 ticks long, go through every case, so only the format and the
// division change the result. A frame-based division holds the negated frame rate in its high
// byte: 25 fps with 40 ticks gives 0xE728, and 25 * 40 is 1000 ticks a second whatever the tempo.
TEST(MidiFileTest, TimeDivisionsAndFileFormats) {
  MidiTrack a, b;
  a.noteOn(0, 0, 60, 100).end(1000);
  b.noteOn(500, 1, 64, 100).end(500);
  struct Case {
    const char *what;
    int format;
    uint16_t division;
    uint64_t frames;  // at 1 kHz
  } cases[] = {
      {"musical time, parallel tracks", 1, 500, 1000},  // 1000 ticks at 120 bpm, 500 a quarter: 1 s
      {"musical time, tracks one after the other", 2, 500, 2000},
      {"25 fps, 40 ticks a frame: 1 ms a tick", 1, static_cast<uint16_t>((0x100 - 25) << 8 | 40), 1000},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> file = formats::midiFile(c.format, c.division, {a, b});
    MidiSong song;
    ASSERT_TRUE(parseMidiFile(file.data(), file.size(), 1000, kNoCap, song)) << c.what;
    EXPECT_EQ(song.lengthFrames, c.frames) << c.what;
    ASSERT_EQ(song.events.size(), 2u) << c.what;
    // In format 2 the second track starts after the first, so its note falls at 1000 + 500. In
    // parallel it falls at 500, half the length.
    EXPECT_EQ(song.events[1].frame, c.format == 2 ? 1500u : c.frames / 2) << c.what;
  }
}

TEST(MidiFileTest, TempoChangesInAnyTrackApplyToAll) {
  MidiTrack tempo, notes;
  tempo.tempo(0, 1000000).tempo(480, 250000).end(0);  // 60 bpm for a beat, then 240 bpm
  notes.noteOn(960, 0, 60, 100).end(0);
  std::vector<uint8_t> file = formats::midiFile(1, 480, {tempo, notes});
  MidiSong song;
  ASSERT_TRUE(parseMidiFile(file.data(), file.size(), 44100, kNoCap, song));
  ASSERT_EQ(song.events.size(), 1u);
  // The note is two beats in: the first lasts 1 s (44100 frames), the second 0.25 s (11025). The
  // tempo events count towards timing but are not listed among the song's events.
  EXPECT_EQ(song.events[0].frame, 44100u + 11025u);
}

TEST(MidiFileTest, AnRmidWrapperIsOpened) {
  MidiTrack t;
  t.noteOn(0, 0, 60, 100).end(480);
  std::vector<uint8_t> smf = formats::midiFile(0, 480, {t});
  // The RIFF size stays 0, so the file must open without relying on it. The data chunk's size,
  // added below, is little-endian, unlike the numbers inside the MIDI file.
  std::vector<uint8_t> riff{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a'};
  uint32_t n = static_cast<uint32_t>(smf.size());
  riff.insert(riff.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)});
  riff.insert(riff.end(), smf.begin(), smf.end());
  MidiSong song;
  ASSERT_TRUE(soundlib::looksLikeMidiFile(riff.data(), riff.size()));
  ASSERT_TRUE(parseMidiFile(riff.data(), riff.size(), 1000, kNoCap, song));
  EXPECT_EQ(song.lengthFrames, 500u);
}

// The bad event drops the rest of its own track, including the valid note after it. The other
// track is still read to its end, and its 2000 ticks of 1 ms set the song's length.
TEST(MidiFileTest, MalformedEventsEndTheirTrackOnly) {
  MidiTrack broken, fine;
  broken.noteOn(0, 0, 60, 100).event(100, {0x90, 0x80, 0x10}).noteOn(100, 0, 62, 100).end(0);  // data byte >= 0x80
  fine.noteOn(0, 1, 64, 100).end(2000);
  std::vector<uint8_t> file = formats::midiFile(1, 500, {broken, fine});
  MidiSong song;
  ASSERT_TRUE(parseMidiFile(file.data(), file.size(), 1000, kNoCap, song));
  EXPECT_EQ(song.events.size(), 2u);  // the first note of each track
  EXPECT_EQ(song.lengthFrames, 2000u);
}

TEST(MidiFileTest, EveryPrefixOfAFileParsesOrIsRefusedSafely) {
  MidiTrack tempo, notes;
  tempo.tempo(0, 500000).end(960);
  notes.event(0, {0xC0, 5}).noteOn(0, 0, 60, 100).event(0, {0xF0, 0x03, 0x43, 0x10, 0xF7}).noteOff(480, 0, 60).end(0);
  const std::vector<uint8_t> file = formats::midiFile(1, 480, {tempo, notes});
  for (size_t n = 0; n <= file.size(); ++n) {
    std::vector<uint8_t> prefix(file.begin(), file.begin() + static_cast<ptrdiff_t>(n));  // exact size: ASan sees overreads
    MidiSong song;
    bool ok = parseMidiFile(prefix.data(), prefix.size(), 44100, kNoCap, song);
    // The file header takes 14 bytes and a chunk header 8, so from 22 bytes on even a track with
    // none of its events present is accepted.
    EXPECT_EQ(ok, n >= 22) << n;  // header and the first track's chunk header
    if (ok) {
      // The whole file lasts 960 ticks at 480 a quarter and 120 bpm, which is 1 s, and a cut must
      // not make it longer.
      EXPECT_LE(song.lengthFrames, 44100u);
    }
  }
}

}  // namespace
