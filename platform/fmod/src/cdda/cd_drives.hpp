// The CD drives this library offers: virtual drives named in the
// environment (disc images, or an empty tray), then the machine's drives
// as libcdio finds them.
//
// DECKENGINE_VIRTUAL_CD_DRIVES: entries separated by ';', each
// `name=image` where image is a disc image libcdio reads (BIN/CUE, cdrdao
// TOC, NRG), or empty for a drive without a disc. A name cannot contain
// '=' or ';'. Example:
//   DECKENGINE_VIRTUAL_CD_DRIVES='X:\=/music/live.cue;/dev/vcd1='
#pragma once

#include <string>
#include <vector>

#include "fmod_common.h"

namespace soundlib {

struct CdDrive {
  std::string name;
  enum class Kind { Virtual, Device, Image } kind = Kind::Device;
  std::string source;  // the image (empty: no disc) or the device path
};

// Every drive, virtual ones first. Enumerated on each call: drives and the
// environment may change while the process runs.
std::vector<CdDrive> listCdDrives();

// The drive a createStream name means: a listed drive, a block device or a
// disc image named by its own path. False when the name is none of those
// (it is then opened as a file).
bool findCdDrive(const std::string &name, CdDrive &drive);

// Parses the environment variable's text; complaints about skipped entries
// go to `errors`. Exposed for tests.
std::vector<CdDrive> parseVirtualCdDrives(const std::string &spec, std::string *errors);

}  // namespace soundlib
