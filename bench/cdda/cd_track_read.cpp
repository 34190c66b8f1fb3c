// What a deck pays to read a CD track, side by side in one run: the plain
// sector reads that disc images get, and paranoia's checked reads that a
// drive gets (here on the same image, so only paranoia's own work shows):
// decoding speed in multiples of real time, and a seek with the read of
// one block after it.
//
//   bench_cd_track_read
//
// The two-track test disc (six minutes, sparse) is written into a temporary folder.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include "cd_image.hpp"
#include "cdda/cd_disc.hpp"

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

struct Figures {
  double realTimeMultiple = 0;
  double seekMs = 0;
};

Figures measure(const soundlib::CdDrive &drive, bool paranoia) {
  FMOD_RESULT why = FMOD_OK;
  auto disc = soundlib::CdDisc::open(drive, why, paranoia);
  if (!disc) {
    std::printf("cannot open the image (%d)\n", static_cast<int>(why));
    return {};
  }
  const soundlib::CdTrack track = disc->tracks()[1];
  std::vector<uint8_t> raw(16 * soundlib::kCdSectorBytes);
  auto t0 = Clock::now();
  for (uint32_t s = 0; s < track.sectors; s += 16)
    disc->readSectors(track.firstLsn + static_cast<int32_t>(s), std::min(16u, track.sectors - s), raw.data());
  const double decodeMs = msSince(t0);
  std::mt19937 random(7);
  std::uniform_int_distribution<uint32_t> anywhere(0, track.sectors - 3);
  constexpr int kSeeks = 10;
  t0 = Clock::now();
  for (int i = 0; i < kSeeks; ++i) disc->readSectors(track.firstLsn + static_cast<int32_t>(anywhere(random)), 2, raw.data());
  return {track.sectors / 75.0 * 1000.0 / decodeMs, msSince(t0) / kSeeks};
}

}  // namespace

int main() {
  const auto dir = std::filesystem::temp_directory_path() / ("deckengine-cd-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  soundlib::CdDrive drive;
  drive.kind = soundlib::CdDrive::Kind::Image;
  drive.source = testaudio::writeCdImage(dir.string(), "disc", testaudio::twoTrackDisc(), testaudio::kTwoTrackDiscSectors);
  const Figures plain = measure(drive, false);
  const Figures checked = measure(drive, true);
  std::printf("%-22s %14s %18s\n", "3-minute track", "x real time", "seek + 2 sectors");
  std::printf("%-22s %14.0f %15.3f ms\n", "plain reads (images)", plain.realTimeMultiple, plain.seekMs);
  std::printf("%-22s %14.0f %15.3f ms\n", "paranoia (drives)", checked.realTimeMultiple, checked.seekMs);
  std::printf("paranoia / plain: %.1fx the decode time, %.1fx the seek time\n",
              plain.realTimeMultiple / checked.realTimeMultiple, checked.seekMs / plain.seekMs);
  std::filesystem::remove_all(dir);
}
