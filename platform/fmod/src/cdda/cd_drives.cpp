/*
 * Finds the drives and images a CD can be read from. Virtual drives are parsed afresh from an
 * environment variable on each call and come before real devices, both in listCdDrives and in
 * findCdDrive, so a virtual drive wins over a device of the same name. findCdDrive also takes the
 * path of a block device or of a disc image, whether or not the list shows it.
 */
#include "cdda/cd_drives.hpp"

#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>

#include "cdda/cdio_quiet.hpp"
#include "decoders/decoder_registry.hpp"

namespace soundlib {

std::vector<CdDrive> parseVirtualCdDrives(const std::string &spec, std::string *errors) {
  std::vector<CdDrive> drives;
  std::string entry;
  std::istringstream in(spec);
  while (std::getline(in, entry, ';')) {
    if (entry.empty()) continue;
    size_t equals = entry.find('=');
    // The first '=' splits the entry, so an image path may hold further ones. An empty name is
    // refused, but "A=" is kept as drive A with an empty source, which CdDisc::open treats as an
    // empty tray.
    if (equals == std::string::npos || equals == 0) {
      if (errors) *errors += "DECKENGINE_VIRTUAL_CD_DRIVES: skipping '" + entry + "': expected name=image\n";
      continue;
    }
    CdDrive drive;
    drive.kind = CdDrive::Kind::Virtual;
    drive.name = entry.substr(0, equals);
    drive.source = entry.substr(equals + 1);
    drives.push_back(std::move(drive));
  }
  return drives;
}

namespace {

std::vector<CdDrive> virtualDrivesFromEnvironment() {
  const char *spec = std::getenv("DECKENGINE_VIRTUAL_CD_DRIVES");
  if (!spec) return {};
  std::string errors;
  std::vector<CdDrive> drives = parseVirtualCdDrives(spec, &errors);
  if (!errors.empty()) {
    static std::mutex lock;
    static std::set<std::string> said;
    std::lock_guard<std::mutex> guard(lock);
    // The variable is parsed again on every call, so each distinct complaint is remembered and
    // printed once per process.
    if (said.insert(errors).second) std::fputs(errors.c_str(), stderr);
  }
  return drives;
}

bool isBlockDevice(const std::string &path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a block device passes too.
  return ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

// Only names that end like an image are asked about: libcdio's checks
// parse the file, which no song file should pay for.
bool isDiscImage(const std::string &path) {
  const std::string ext = extensionOf(path);
  if (ext != "cue" && ext != "toc" && ext != "nrg") return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  quietCdio();
  // The result is an allocated name of the image's data file; only its presence matters here, but
  // it must be freed.
  if (char *bin = cdio_is_cuefile(path.c_str())) {
    std::free(bin);
    return true;
  }
  return cdio_is_tocfile(path.c_str()) || cdio_is_nrg(path.c_str());
}

}  // namespace

std::vector<CdDrive> listCdDrives() {
  std::vector<CdDrive> drives = virtualDrivesFromEnvironment();
  quietCdio();
  if (char **devices = cdio_get_devices(DRIVER_DEVICE)) {
    for (char **d = devices; *d; ++d) {
      bool taken = false;
      for (const CdDrive &drive : drives) taken = taken || drive.name == *d;
      if (!taken) drives.push_back(CdDrive{*d, CdDrive::Kind::Device, *d});
    }
    cdio_free_device_list(devices);
  }
  return drives;
}

// Leaves `drive` untouched when it answers false. The cheap name comparison and stat come before
// the image check, which may have to parse the file.
bool findCdDrive(const std::string &name, CdDrive &drive) {
  if (name.empty()) return false;
  for (CdDrive &listed : virtualDrivesFromEnvironment())
    if (listed.name == name) {
      drive = std::move(listed);
      return true;
    }
  if (isBlockDevice(name)) {
    drive = CdDrive{name, CdDrive::Kind::Device, name};
    return true;
  }
  if (isDiscImage(name)) {
    drive = CdDrive{name, CdDrive::Kind::Image, name};
    return true;
  }
  return false;
}

}  // namespace soundlib
