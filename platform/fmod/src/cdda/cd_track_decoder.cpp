/*
 * Serves a CD audio track as 16-bit PCM through a cache of up to 16 sectors. read() turns its
 * frame position into a sector number, has fill() load the run starting there when the cache lacks
 * it, and unpacks samples until the request or the track ends. seek() only moves the position, so
 * the disc is not touched until the next read.
 */
#include "cdda/cd_track_decoder.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace soundlib {
namespace {

constexpr uint32_t kSectorsPerRead = 16;

class CdTrackDecoder final : public Decoder {
 public:
  CdTrackDecoder(std::shared_ptr<CdDisc> disc, const CdTrack &track)
      : disc_(std::move(disc)), track_(track), raw_(kSectorsPerRead * kCdSectorBytes) {
    info_.channels = 2;
    info_.rate = kCdRate;
    info_.sourceBits = 16;
    info_.type = FMOD_SOUND_TYPE_CDDA;
    info_.frames = static_cast<uint64_t>(track.sectors) * kCdFramesPerSector;
    info_.framesExact = true;
  }

  size_t read(int16_t *out, size_t frames) override {
    size_t done = 0;
    while (done < frames && position_ < info_.frames) {
      const uint32_t sector = static_cast<uint32_t>(position_ / kCdFramesPerSector);
      // At 588 frames a sector, frame 10000 lies in sector 17; after a fill there the offset is
      // 10000 - 17 * 588 = 4. The empty initial cache makes the first read miss.
      if (sector < cacheFirst_ || sector >= cacheFirst_ + cacheCount_) fill(sector);
      const size_t offset = static_cast<size_t>(position_ - uint64_t{cacheFirst_} * kCdFramesPerSector);
      const size_t available = static_cast<size_t>(cacheCount_) * kCdFramesPerSector - offset;
      const size_t take = std::min(available, frames - done);
      // CD audio is little-endian on the disc, whatever the host.
      const uint8_t *src = raw_.data() + offset * 4;
      for (size_t i = 0; i < take * 2; ++i)
        out[done * 2 + i] = static_cast<int16_t>(static_cast<uint16_t>(src[2 * i] | (src[2 * i + 1] << 8)));
      done += take;
      position_ += take;
    }
    return done;
  }

  bool seek(uint64_t frame) override {
    position_ = std::min(frame, info_.frames);
    return true;
  }

 private:
  // Reads the sectors from `sector` on into the cache.
  void fill(uint32_t sector) {
    // The last run is shortened to stay inside the track: with 100 sectors, a fill at 96 reads 4.
    // read() stops at the track's length, so the subtraction cannot wrap.
    const uint32_t count = std::min<uint32_t>(kSectorsPerRead, track_.sectors - sector);
    if (!disc_->readSectors(track_.firstLsn + static_cast<int32_t>(sector), count, raw_.data())) {
      // A sector the drive cannot read plays as silence: a scratch must
      // not end the track.
      std::memset(raw_.data(), 0, static_cast<size_t>(count) * kCdSectorBytes);
    }
    // Set after a failed read too, so small reads within a silenced run do not ask the drive
    // again.
    cacheFirst_ = sector;
    cacheCount_ = count;
  }

  std::shared_ptr<CdDisc> disc_;
  CdTrack track_;
  uint32_t cacheFirst_ = 0, cacheCount_ = 0;
  std::vector<uint8_t> raw_;
  uint64_t position_ = 0;
};

}  // namespace

std::unique_ptr<Decoder> makeCdTrackDecoder(std::shared_ptr<CdDisc> disc, const CdTrack &track) {
  return std::make_unique<CdTrackDecoder>(std::move(disc), track);
}

}  // namespace soundlib
