#include "midi_file.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace soundlib {
namespace {

uint32_t be32(const uint8_t *p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
uint16_t be16(const uint8_t *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t le32(const uint8_t *p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Finds the standard MIDI file inside a RIFF "RMID" wrapper; answers false
// when the wrapper holds no "data" chunk.
bool unwrapRmid(const uint8_t *&data, size_t &size) {
  if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "RMID", 4) != 0) return true;
  size_t pos = 12;
  while (pos + 8 <= size) {
    uint32_t chunk = le32(data + pos + 4);
    if (std::memcmp(data + pos, "data", 4) == 0) {
      data += pos + 8;
      size = std::min<size_t>(chunk, size - pos - 8);
      return true;
    }
    size_t next = pos + 8 + static_cast<size_t>(chunk) + (chunk & 1);
    if (next <= pos) break;
    pos = next;
  }
  return false;
}

// A track's events before merging: tick and the order they were read in.
struct RawEvent {
  uint64_t tick;
  uint32_t order;
  uint8_t status;  // also 0xFF for tempo changes (data: microseconds per quarter in `tempo`)
  uint8_t data1;
  uint8_t data2;
  uint32_t tempo;
  uint32_t sysexOffset;
  uint32_t sysexLength;
};

class TrackReader {
 public:
  TrackReader(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}

  bool readVarLen(uint32_t &value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
      if (p_ >= end_) return false;
      uint8_t b = *p_++;
      value = (value << 7) | (b & 0x7F);
      if (!(b & 0x80)) return true;
    }
    return false;  // more than four bytes: not a MIDI number
  }
  bool readByte(uint8_t &b) {
    if (p_ >= end_) return false;
    b = *p_++;
    return true;
  }
  bool peekByte(uint8_t &b) const {
    if (p_ >= end_) return false;
    b = *p_;
    return true;
  }
  const uint8_t *take(uint32_t n) {
    if (static_cast<size_t>(end_ - p_) < n) return nullptr;
    const uint8_t *at = p_;
    p_ += n;
    return at;
  }

 private:
  const uint8_t *p_;
  const uint8_t *end_;
};

int dataBytesOf(uint8_t status) {
  switch (status & 0xF0) {
    case 0xC0:
    case 0xD0:
      return 1;
    default:
      return 2;
  }
}

// Reads one track's events into `out`; answers the tick of its last event.
uint64_t readTrack(const uint8_t *data, size_t size, uint32_t &order, std::vector<RawEvent> &out,
                   std::vector<uint8_t> &sysex) {
  TrackReader in(data, size);
  uint64_t tick = 0;
  uint8_t running = 0;
  for (;;) {
    uint32_t delta;
    uint8_t first;
    if (!in.readVarLen(delta) || !in.peekByte(first)) break;
    tick += delta;
    RawEvent ev{tick, order++, 0, 0, 0, 0, 0, 0};
    if (first == 0xFF) {
      uint8_t type;
      uint32_t length;
      in.readByte(first);
      if (!in.readByte(type) || !in.readVarLen(length)) break;
      const uint8_t *payload = in.take(length);
      if (!payload) break;
      running = 0;
      if (type == 0x51 && length == 3) {
        ev.status = 0xFF;
        ev.tempo = (uint32_t{payload[0]} << 16) | (uint32_t{payload[1]} << 8) | payload[2];
        out.push_back(ev);
      } else {
        ev.status = 0;  // other meta events only mark time (the end of track above all)
        out.push_back(ev);
      }
      if (type == 0x2F) break;
      continue;
    }
    if (first == 0xF0 || first == 0xF7) {
      uint32_t length;
      in.readByte(first);
      if (!in.readVarLen(length)) break;
      const uint8_t *payload = in.take(length);
      if (!payload) break;
      running = 0;
      // A complete F0 ... F7 message goes to the synthesiser; continuation
      // packets (F7) and split messages are rare and dropped.
      if (first == 0xF0 && length >= 1 && payload[length - 1] == 0xF7) {
        ev.status = 0xF0;
        ev.sysexOffset = static_cast<uint32_t>(sysex.size());
        ev.sysexLength = length - 1;
        sysex.insert(sysex.end(), payload, payload + length - 1);
      }
      out.push_back(ev);
      continue;
    }
    uint8_t status = running;
    if (first & 0x80) {
      in.readByte(first);
      if (first >= 0xF0) break;  // system common / real-time bytes do not belong in a file
      status = first;
    }
    if (!status) break;  // data byte without a status to run on
    running = status;
    uint8_t d[2] = {0, 0};
    bool ok = true;
    for (int i = 0; i < dataBytesOf(status) && ok; ++i) ok = in.readByte(d[i]) && !(d[i] & 0x80);
    if (!ok) break;
    ev.status = status;
    ev.data1 = d[0];
    ev.data2 = d[1];
    out.push_back(ev);
  }
  return tick;
}

}  // namespace

bool looksLikeMidiFile(const uint8_t *data, size_t size) {
  if (size >= 4 && std::memcmp(data, "MThd", 4) == 0) return true;
  return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "RMID", 4) == 0;
}

bool parseMidiFile(const uint8_t *data, size_t size, int rate, uint64_t maxFrames, MidiSong &song) {
  song = MidiSong{};
  if (rate <= 0 || !unwrapRmid(data, size)) return false;
  if (size < 14 || std::memcmp(data, "MThd", 4) != 0) return false;
  uint32_t headerLength = be32(data + 4);
  if (headerLength < 6 || headerLength > size - 8) return false;
  uint16_t format = be16(data + 8);
  uint16_t trackCount = be16(data + 10);
  uint16_t division = be16(data + 12);
  if (format > 2 || trackCount == 0 || division == 0) return false;

  // Seconds per tick: from the tempo for musical time, fixed for SMPTE time.
  bool smpte = (division & 0x8000) != 0;
  double smpteSecondsPerTick = 0;
  if (smpte) {
    int fps = -static_cast<int8_t>(division >> 8);
    int ticksPerFrame = division & 0xFF;
    if (fps <= 0 || ticksPerFrame == 0) return false;
    double framesPerSecond = fps == 29 ? 29.97 : fps;
    smpteSecondsPerTick = 1.0 / (framesPerSecond * ticksPerFrame);
  }

  std::vector<RawEvent> raw;
  std::vector<uint8_t> sysex;
  uint32_t order = 0;
  uint64_t lastTick = 0;
  int tracksRead = 0;
  // Format 2 holds independent patterns, one after the other.
  uint64_t trackOffset = 0;
  size_t pos = 8 + headerLength;
  while (tracksRead < trackCount && pos + 8 <= size) {
    uint32_t chunk = be32(data + pos + 4);
    size_t body = pos + 8;
    size_t available = std::min<size_t>(chunk, size - body);  // a cut track plays up to the cut
    if (std::memcmp(data + pos, "MTrk", 4) == 0) {
      size_t first = raw.size();
      uint64_t end = readTrack(data + body, available, order, raw, sysex);
      if (format == 2) {
        for (size_t i = first; i < raw.size(); ++i) raw[i].tick += trackOffset;
        trackOffset += end;
        end = trackOffset;
      }
      lastTick = std::max(lastTick, end);
      ++tracksRead;
    }
    if (available < chunk) break;
    pos = body + chunk;
  }
  if (tracksRead == 0) return false;

  std::stable_sort(raw.begin(), raw.end(), [](const RawEvent &a, const RawEvent &b) {
    return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
  });

  // Walk the tempo map once, turning ticks into frames.
  const double ticksPerQuarter = smpte ? 0 : division;
  double secondsPerTick = smpte ? smpteSecondsPerTick : 0.5 / ticksPerQuarter;  // 120 bpm until told otherwise
  double seconds = 0;
  uint64_t tick = 0;
  auto frameOf = [&](double s) {
    double f = std::round(s * rate);
    return f >= static_cast<double>(maxFrames) ? maxFrames : static_cast<uint64_t>(f);
  };
  for (const RawEvent &ev : raw) {
    seconds += static_cast<double>(ev.tick - tick) * secondsPerTick;
    tick = ev.tick;
    uint64_t frame = frameOf(seconds);
    if (frame >= maxFrames) break;
    if (ev.status == 0xFF) {
      if (!smpte && ev.tempo > 0) secondsPerTick = ev.tempo / 1e6 / ticksPerQuarter;
    } else if (ev.status != 0) {
      song.events.push_back({frame, ev.status, ev.data1, ev.data2, ev.sysexOffset, ev.sysexLength});
    }
  }
  seconds += static_cast<double>(lastTick - tick) * secondsPerTick;
  song.lengthFrames = frameOf(seconds);
  song.sysex = std::move(sysex);
  return true;
}

}  // namespace soundlib
