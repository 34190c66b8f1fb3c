/*
 * Assembles a ProTracker module and MIDI files in memory by appending each field to a byte vector,
 * so the order of the statements is the file layout. Both formats store multi-byte numbers high
 * byte first, which the two put helpers handle. A MidiTrack gathers delta times and event bytes,
 * and midiFile wraps the finished tracks in chunks.
 */
#include "format_writers.hpp"

#include <cmath>

namespace formats {
namespace {

void put16be(std::vector<uint8_t> &out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void put32be(std::vector<uint8_t> &out, uint32_t v) {
  put16be(out, v >> 16);
  put16be(out, v & 0xFFFF);
}

}  // namespace

std::vector<uint8_t> protrackerModule(int orders) {
  constexpr uint32_t kSampleBytes = 2000;
  std::vector<uint8_t> m;
  std::string title = "deck test";
  title.resize(20, '\0');
  m.insert(m.end(), title.begin(), title.end());
  for (int i = 0; i < 31; ++i) {
    std::string name = i == 0 ? "sine" : "";
    name.resize(22, '\0');
    m.insert(m.end(), name.begin(), name.end());
    if (i == 0) {
      put16be(m, kSampleBytes / 2);  // length in words
      m.push_back(0);                // finetune
      m.push_back(64);               // volume
      put16be(m, 0);                 // loop start
      put16be(m, kSampleBytes / 2);  // loop length: the whole sample
    } else {
      // An unused slot still takes its full 30 bytes, because the fields after the 31 sample
      // headers sit at fixed offsets. A loop length of one word means no loop.
      put16be(m, 0), m.push_back(0), m.push_back(0), put16be(m, 0), put16be(m, 1);
    }
  }
  m.push_back(static_cast<uint8_t>(orders));  // song length in orders
  m.push_back(127);  // restart byte
  // With every entry 0, a larger song length replays the one stored pattern.
  m.insert(m.end(), 128, 0);  // order table: pattern 0
  m.insert(m.end(), {'M', '.', 'K', '.'});

  std::vector<uint8_t> pattern(64 * 4 * 4, 0);
  // The sample number is split over bytes 0 and 2, the period over bytes 0 and 1: sample 1, period
  // 428 (0x1AC), effect 0xF with 6 gives 01 AC 1F 06.
  auto cell = [&](int row, int channel, int sample, int period, int effect, int param) {
    size_t o = static_cast<size_t>((row * 4 + channel) * 4);
    pattern[o] = static_cast<uint8_t>((sample & 0xF0) | (period >> 8));
    pattern[o + 1] = static_cast<uint8_t>(period & 0xFF);
    pattern[o + 2] = static_cast<uint8_t>(((sample & 0x0F) << 4) | effect);
    pattern[o + 3] = static_cast<uint8_t>(param);
  };
  cell(0, 0, 1, 428, 0xF, 6);    // C-2, speed 6
  cell(4, 1, 1, 320, 0, 0);      // F-2
  cell(8, 2, 1, 214, 0, 0);      // C-3
  cell(12, 0, 0, 0, 0xC, 0);     // channel 0 silenced
  cell(15, 3, 0, 0, 0xD, 0);     // pattern break: the song ends after this row
  m.insert(m.end(), pattern.begin(), pattern.end());

  // 2000 bytes hold exactly 50 cycles, so the loop joins smoothly.
  for (uint32_t i = 0; i < kSampleBytes; ++i)
    m.push_back(static_cast<uint8_t>(static_cast<int8_t>(std::lround(100 * std::sin(2 * M_PI * i / 40.0)))));
  return m;
}

// Seven bits a byte, highest group first, top bit set on all but the last: 480 becomes 83 60, and
// 0 still yields one byte.
std::vector<uint8_t> varLen(uint32_t value) {
  std::vector<uint8_t> out{static_cast<uint8_t>(value & 0x7F)};
  while (value >>= 7) out.insert(out.begin(), static_cast<uint8_t>((value & 0x7F) | 0x80));
  return out;
}

MidiTrack &MidiTrack::event(uint32_t delta, std::vector<uint8_t> bytes) {
  auto d = varLen(delta);
  bytes_.insert(bytes_.end(), d.begin(), d.end());
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

MidiTrack &MidiTrack::tempo(uint32_t delta, uint32_t us) {
  return event(delta, {0xFF, 0x51, 0x03, static_cast<uint8_t>(us >> 16), static_cast<uint8_t>(us >> 8),
                       static_cast<uint8_t>(us)});
}

// Adds no end-of-track event: callers finish each track with end().
std::vector<uint8_t> midiFile(int format, uint16_t division, const std::vector<MidiTrack> &tracks) {
  std::vector<uint8_t> f{'M', 'T', 'h', 'd'};
  put32be(f, 6);
  put16be(f, static_cast<uint32_t>(format));
  put16be(f, static_cast<uint32_t>(tracks.size()));
  put16be(f, division);
  for (const MidiTrack &t : tracks) {
    f.insert(f.end(), {'M', 'T', 'r', 'k'});
    put32be(f, static_cast<uint32_t>(t.bytes().size()));
    f.insert(f.end(), t.bytes().begin(), t.bytes().end());
  }
  return f;
}

}  // namespace formats
