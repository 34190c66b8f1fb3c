// System::getNumCDROMDrives and System::getCDROMDriveName.
#include <cstring>

#include "cdda/cd_drives.hpp"
#include "fmod.hpp"

namespace {

// Copies a name, cut to fit, always terminated. Answers FMOD_OK, or
// FMOD_ERR_INVALID_PARAM for a buffer that holds nothing.
FMOD_RESULT copyName(const std::string &name, char *out, int capacity) {
  if (!out) return FMOD_OK;  // not asked for
  // Must precede the subtraction below, where a capacity of 0 would become a huge size. A capacity
  // of 4 cuts "/dev/sr0" to "/de"; 1 leaves an empty string.
  if (capacity <= 0) return FMOD_ERR_INVALID_PARAM;
  const size_t n = std::min(name.size(), static_cast<size_t>(capacity - 1));
  std::memcpy(out, name.data(), n);
  out[n] = '\0';
  return FMOD_OK;
}

}  // namespace

namespace FMOD {

FMOD_RESULT System::getNumCDROMDrives(int *numdrives) {
  if (!numdrives) return FMOD_ERR_INVALID_PARAM;
  *numdrives = 0;
  // Building the list allocates; the exception is turned into a result code here and the count
  // stays 0.
  try {
    *numdrives = static_cast<int>(soundlib::listCdDrives().size());
  } catch (const std::bad_alloc &) {
    return FMOD_ERR_MEMORY;
  }
  return FMOD_OK;
}

FMOD_RESULT System::getCDROMDriveName(int drive, char *drivename, int drivenamelen, char *scsiname, int scsinamelen,
                                      char *devicename, int devicenamelen) {
  try {
    const std::vector<soundlib::CdDrive> drives = soundlib::listCdDrives();
    // The list is enumerated afresh, so an index that was valid for an earlier count can be out of
    // range now.
    if (drive < 0 || static_cast<size_t>(drive) >= drives.size()) return FMOD_ERR_INVALID_PARAM;
    const soundlib::CdDrive &d = drives[static_cast<size_t>(drive)];
    FMOD_RESULT r = copyName(d.name, drivename, drivenamelen);
    // Virtual drives and images get an empty string here. An error stops the later copies, but
    // names already copied stay written.
    if (r == FMOD_OK) r = copyName(d.kind == soundlib::CdDrive::Kind::Device ? d.source : std::string(), scsiname, scsinamelen);
    if (r == FMOD_OK) r = copyName(d.source, devicename, devicenamelen);
    return r;
  } catch (const std::bad_alloc &) {
    return FMOD_ERR_MEMORY;
  }
}

}  // namespace FMOD
