// An audio CD in a drive (or a disc image): its table of contents and
// sector reads. The tracks of one disc share it, so reads are serialised.
//
// Audio from a drive is read through libcdio-paranoia, which verifies
// overlapping reads and retries what a scratched disc or a jittery drive
// delivers wrongly. An image has no such faults, and paranoia's checks make
// every seek cost tens of milliseconds, which a deck's loops and jumps
// must not pay: images are read plainly.
#pragma once

#include <cdio/cdio.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "cdda/cd_drives.hpp"
#include "fmod_common.h"

namespace soundlib {

constexpr int kCdFramesPerSector = 588;  // 2352 bytes of 16-bit stereo at 44.1 kHz
constexpr int kCdSectorBytes = 2352;
constexpr int kCdRate = 44100;

struct CdTrack {
  int number = 0;          // as on the disc (usually 1..99)
  int32_t firstLsn = 0;    // first sector (index 1)
  uint32_t sectors = 0;    // up to the next track or the lead-out
  bool audio = true;
};

class CdDisc {
 public:
  // Opens the disc in `drive`. Null with `why` FMOD_ERR_CDDA_NODISC when
  // the tray is empty (or the image is gone), FMOD_ERR_CDDA_READ when the
  // disc or image cannot be read.
  // `errorCorrecting` chooses paranoia's reads; by default for devices only.
  static std::shared_ptr<CdDisc> open(const CdDrive &drive, FMOD_RESULT &why);
  static std::shared_ptr<CdDisc> open(const CdDrive &drive, FMOD_RESULT &why, bool errorCorrecting);
  ~CdDisc();
  CdDisc(const CdDisc &) = delete;
  CdDisc &operator=(const CdDisc &) = delete;

  const std::vector<CdTrack> &tracks() const { return tracks_; }
  // The table in the form of the "CDTOC" tag; `hasToc` false when the
  // disc's table is not consistent (starts not ascending, lead-out not
  // behind the last start): an identifier computed from it would be wrong.
  const FMOD_CDTOC &toc() const { return toc_; }
  bool hasToc() const { return hasToc_; }

  // Reads `count` raw audio sectors from `lsn` into `out` (2352 bytes
  // each, little-endian as on the disc). False when the drive cannot
  // deliver them.
  bool readSectors(int32_t lsn, uint32_t count, uint8_t *out);
  // Whether reads go through paranoia (false: plain reads, when paranoia
  // could not take the drive).
  bool errorCorrecting() const { return paranoia_ != nullptr; }

 private:
  explicit CdDisc(CdIo_t *cdio) : cdio_(cdio) {}
  bool readTableOfContents();
  void startParanoia();

  CdIo_t *cdio_;
  cdrom_drive_t *drive_ = nullptr;
  cdrom_paranoia_t *paranoia_ = nullptr;
  int32_t paranoiaNext_ = -1;  // the sector paranoia reads next
  std::mutex readLock_;
  std::vector<CdTrack> tracks_;
  FMOD_CDTOC toc_{};
  bool hasToc_ = false;
};

}  // namespace soundlib
