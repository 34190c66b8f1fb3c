// Test files written byte by byte: a tiny ProTracker module and standard
// MIDI files, so that every length and time in the tests can be worked out
// by hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace formats {

// A four-channel "M.K." module: one looped sample (a sine of 40 bytes per
// cycle), one pattern played once. Speed 6 and tempo 125 make a row 6 ticks
// of 882 frames at 44.1 kHz; a pattern break on row 15 ends the song after
// 16 rows. With `orders` > 1 the pattern is played that many times.
constexpr uint64_t kModuleRows = 16;
constexpr uint64_t kModuleFramesPerRow = 6 * 882;
constexpr uint64_t kModuleFrames = kModuleRows * kModuleFramesPerRow;  // 84672
std::vector<uint8_t> protrackerModule(int orders = 1);

// Builds one MIDI track from events with delta times in ticks.
class MidiTrack {
 public:
  MidiTrack &event(uint32_t delta, std::vector<uint8_t> bytes);
  MidiTrack &tempo(uint32_t delta, uint32_t microsecondsPerQuarter);
  MidiTrack &noteOn(uint32_t delta, int channel, int key, int velocity) {
    return event(delta, {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(key), static_cast<uint8_t>(velocity)});
  }
  MidiTrack &noteOff(uint32_t delta, int channel, int key) {
    return event(delta, {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(key), 64});
  }
  MidiTrack &end(uint32_t delta) { return event(delta, {0xFF, 0x2F, 0x00}); }
  const std::vector<uint8_t> &bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

std::vector<uint8_t> midiFile(int format, uint16_t division, const std::vector<MidiTrack> &tracks);

// The variable-length numbers of MIDI files.
std::vector<uint8_t> varLen(uint32_t value);

}  // namespace formats
