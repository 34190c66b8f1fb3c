/*
 * Builds a disc image in two steps: a BIN sized up front and filled only where a track has signal,
 * then a CUE sheet listing where the tracks start. The writer takes its samples from the same
 * function that tests can call for the expected value at a frame, so both agree as long as they
 * pass the same track, index and signal length.
 */
#include "cd_image.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace testaudio {

namespace {
constexpr int kFramesPerSector = 588;

// 75 sectors make a second and 4500 a minute, so 13350 becomes 02:58:00.
std::string msf(uint32_t sectors) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", sectors / 4500, (sectors / 75) % 60, sectors % 75);
  return text;
}
}  // namespace

int16_t cdImageSample(const CdImageTrack &track, size_t trackIndex, uint64_t frame, int channel, double signalSeconds) {
  if (frame >= static_cast<uint64_t>(signalSeconds * 44100.0)) return 0;
  const double hz = channel == 0 ? track.toneHz : track.toneHz * 1.5;
  const double tone = 0.5 * std::sin(2.0 * M_PI * hz * static_cast<double>(frame) / 44100.0);
  // A small hash of (track, frame, channel) as noise: reproducible at any frame.
  uint64_t h = (frame * 2 + static_cast<uint64_t>(channel)) * 0x9E3779B97F4A7C15ull + trackIndex * 0xBF58476D1CE4E5B9ull;
  h ^= h >> 31;
  // The remainder is 0 to 128, so the noise spans -64 to 64. With the tone's peak of 16384 the sum
  // stays within 16448 and cannot overflow 16 bits.
  const int noise = static_cast<int>(h % 129) - 64;
  return static_cast<int16_t>(std::lround(tone * 32767.0) + noise);
}

std::string writeCdImage(const std::string &dir, const std::string &name, const std::vector<CdImageTrack> &tracks,
                         uint32_t totalSectors, double signalSeconds) {
  const std::string bin = dir + "/" + name + ".bin";
  const std::string cue = dir + "/" + name + ".cue";
  int fd = ::open(bin.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + bin);
  // Extending the file makes the unwritten parts read as zeros, which is the silence. 26850
  // sectors give 63151200 bytes.
  if (::ftruncate(fd, static_cast<off_t>(totalSectors) * kFramesPerSector * 4) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot size " + bin);
  }
  for (size_t t = 0; t < tracks.size(); ++t) {
    const uint32_t end = t + 1 < tracks.size() ? tracks[t + 1].startSector : totalSectors;
    // Skipping here also keeps the unsigned subtraction below from wrapping. Such a track still
    // gets its entry in the sheet.
    if (end <= tracks[t].startSector) continue;
    // The signal is cut at the track's end, so a short track cannot spill into the next.
    const uint64_t frames = std::min<uint64_t>(static_cast<uint64_t>(end - tracks[t].startSector) * kFramesPerSector,
                                               static_cast<uint64_t>(signalSeconds * 44100.0));
    std::vector<uint8_t> bytes(frames * 4);
    for (uint64_t f = 0; f < frames; ++f)
      for (int c = 0; c < 2; ++c) {
        const uint16_t v = static_cast<uint16_t>(cdImageSample(tracks[t], t, f, c, signalSeconds));
        bytes[f * 4 + static_cast<uint64_t>(c) * 2] = static_cast<uint8_t>(v & 0xFF);  // little-endian, as on a CD
        bytes[f * 4 + static_cast<uint64_t>(c) * 2 + 1] = static_cast<uint8_t>(v >> 8);
      }
    const off_t at = static_cast<off_t>(tracks[t].startSector) * kFramesPerSector * 4;
    if (::pwrite(fd, bytes.data(), bytes.size(), at) != static_cast<ssize_t>(bytes.size())) {
      ::close(fd);
      throw std::runtime_error("cannot write " + bin);
    }
  }
  ::close(fd);

  std::ofstream sheet(cue);
  sheet << "FILE \"" << name << ".bin\" BINARY\n";
  for (size_t t = 0; t < tracks.size(); ++t) {
    char number[24];
    std::snprintf(number, sizeof number, "%02zu", t + 1);
    sheet << "  TRACK " << number << " AUDIO\n    INDEX 01 " << msf(tracks[t].startSector) << "\n";
  }
  if (!sheet) throw std::runtime_error("cannot write " + cue);
  return cue;
}

// Sector 13350 is 178 s, which is 3:00 once the 2 s before sector 0 are counted.
std::vector<CdImageTrack> twoTrackDisc() { return {{0, 440.0}, {13350, 1000.0}}; }

}  // namespace testaudio
