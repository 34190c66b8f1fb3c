// Standard MIDI files (format 0, 1 and 2, also inside a RIFF "RMID"
// wrapper) read into one time-ordered list of events placed on a sample
// clock through the file's tempo map. Knows nothing of synthesis: the MIDI
// decoder plays the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace soundlib {

struct MidiEvent {
  uint64_t frame;     // when it sounds, in frames of the render rate
  uint8_t status;     // channel message status (0x80..0xEF), or 0xF0 for a system-exclusive message
  uint8_t data1;
  uint8_t data2;
  uint32_t sysexOffset;  // into MidiSong::sysex, for 0xF0 only (payload without F0 and the closing F7)
  uint32_t sysexLength;
};

struct MidiSong {
  std::vector<MidiEvent> events;  // in time order; events at the same time in file order
  std::vector<uint8_t> sysex;
  uint64_t lengthFrames = 0;  // up to the file's last event (its end-of-track marks), capped
};

// Answers whether the bytes start like a MIDI file (header check only).
bool looksLikeMidiFile(const uint8_t *data, size_t size);

// Parses a whole file. Answers false for anything that is not a MIDI file
// (no header, no track, a zero time division). A track that is cut short or
// holds a malformed event ends there: what came before it still plays.
// The length is capped at `maxFrames`; events past the cap are dropped.
bool parseMidiFile(const uint8_t *data, size_t size, int rate, uint64_t maxFrames, MidiSong &song);

}  // namespace soundlib
