#include "cdda/cd_disc.hpp"

#include <sys/stat.h>

#include "cdda/cdio_quiet.hpp"

namespace soundlib {
namespace {
constexpr int kParanoiaRetries = 3;
}  // namespace

std::shared_ptr<CdDisc> CdDisc::open(const CdDrive &drive, FMOD_RESULT &why) {
  return open(drive, why, drive.kind == CdDrive::Kind::Device);
}

std::shared_ptr<CdDisc> CdDisc::open(const CdDrive &drive, FMOD_RESULT &why, bool errorCorrecting) {
  quietCdio();
  why = FMOD_ERR_CDDA_NODISC;
  if (drive.source.empty()) return nullptr;  // a virtual drive with an empty tray
  struct stat st {};
  if (::stat(drive.source.c_str(), &st) != 0) return nullptr;  // image taken away, device unplugged

  CdIo_t *cdio = cdio_open(drive.source.c_str(), drive.kind == CdDrive::Kind::Device ? DRIVER_DEVICE : DRIVER_UNKNOWN);
  if (!cdio) {
    why = drive.kind == CdDrive::Kind::Device ? FMOD_ERR_CDDA_NODISC : FMOD_ERR_CDDA_READ;
    return nullptr;
  }
  std::shared_ptr<CdDisc> disc(new CdDisc(cdio));
  if (!disc->readTableOfContents()) {
    // A drive that opens but has no readable table: no disc in it (an
    // image without one is unreadable).
    why = drive.kind == CdDrive::Kind::Device ? FMOD_ERR_CDDA_NODISC : FMOD_ERR_CDDA_READ;
    return nullptr;
  }
  if (errorCorrecting) disc->startParanoia();
  why = FMOD_OK;
  return disc;
}

CdDisc::~CdDisc() {
  if (paranoia_) cdio_paranoia_free(paranoia_);
  if (drive_) cdio_cddap_close_no_free_cdio(drive_);
  cdio_destroy(cdio_);
}

void CdDisc::startParanoia() {
  drive_ = cdio_cddap_identify_cdio(cdio_, CDDA_MESSAGE_FORGETIT, nullptr);
  if (!drive_) return;
  if (cdio_cddap_open(drive_) != 0) {
    cdio_cddap_close_no_free_cdio(drive_);
    drive_ = nullptr;
    return;
  }
  paranoia_ = cdio_paranoia_init(drive_);
  // Full checking, but a sector that stays unreadable is skipped rather
  // than retried for ever: the deck's stream must keep flowing.
  if (paranoia_) paranoia_modeset(paranoia_, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
}

bool CdDisc::readTableOfContents() {
  const track_t first = cdio_get_first_track_num(cdio_);
  const track_t count = cdio_get_num_tracks(cdio_);
  if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0 || count > 99) return false;
  const lsn_t leadOut = cdio_get_track_lsn(cdio_, CDIO_CDROM_LEADOUT_TRACK);
  if (leadOut == CDIO_INVALID_LSN) return false;

  std::vector<lsn_t> starts;
  for (track_t t = first; t < first + count; ++t) {
    lsn_t lsn = cdio_get_track_lsn(cdio_, t);
    if (lsn == CDIO_INVALID_LSN) return false;
    starts.push_back(lsn);
  }
  starts.push_back(leadOut);

  bool ascending = true;
  for (size_t i = 0; i + 1 < starts.size(); ++i) ascending = ascending && starts[i] < starts[i + 1];

  toc_.numtracks = count;
  for (size_t i = 0; i < starts.size(); ++i) {
    // Minutes, seconds and frames of the absolute address (2 s lead-in included).
    const int lba = starts[i] + CDIO_PREGAP_SECTORS;
    toc_.min[i] = lba / (60 * 75);
    toc_.sec[i] = (lba / 75) % 60;
    toc_.frame[i] = lba % 75;
  }
  hasToc_ = ascending && starts.front() >= 0;

  for (track_t t = first; t < first + count; ++t) {
    const size_t i = static_cast<size_t>(t - first);
    CdTrack track;
    track.number = t;
    track.firstLsn = starts[i];
    // An inconsistent table may put a start behind the end: such a track
    // has nothing to play rather than a length that wraps.
    lsn_t end = std::min(starts[i + 1], leadOut);
    track.sectors = end > starts[i] ? static_cast<uint32_t>(end - starts[i]) : 0;
    track.audio = cdio_get_track_format(cdio_, t) == TRACK_FORMAT_AUDIO;
    tracks_.push_back(track);
  }
  return true;
}

bool CdDisc::readSectors(int32_t lsn, uint32_t count, uint8_t *out) {
  std::lock_guard<std::mutex> guard(readLock_);
  if (!paranoia_) return cdio_read_audio_sectors(cdio_, out, lsn, count) == DRIVER_OP_SUCCESS;
  if (lsn != paranoiaNext_) cdio_paranoia_seek(paranoia_, lsn, SEEK_SET);
  paranoiaNext_ = -1;
  for (uint32_t i = 0; i < count; ++i) {
    const int16_t *samples = cdio_paranoia_read_limited(paranoia_, nullptr, kParanoiaRetries);
    if (!samples) return false;
    // Paranoia hands out samples in the host's order.
    uint8_t *sector = out + static_cast<size_t>(i) * kCdSectorBytes;
    for (int k = 0; k < kCdSectorBytes / 2; ++k) {
      const auto v = static_cast<uint16_t>(samples[k]);
      sector[2 * k] = static_cast<uint8_t>(v & 0xFF);
      sector[2 * k + 1] = static_cast<uint8_t>(v >> 8);
    }
  }
  paranoiaNext_ = lsn + static_cast<int32_t>(count);
  return true;
}

}  // namespace soundlib
