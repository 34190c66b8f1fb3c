/*
 * Turns a path into a device, a track text and a track number, or into an empty address of form
 * kNone. The parser tests for the address scheme first, then for the file ending, and hands the
 * path to the matching splitter. Both splitters read the number with the same helper, and the
 * sub-sound index is derived from it later, on request.
 */
#include "engine/cd_address.hpp"

#include <cctype>
#include <climits>
#include <cstdlib>

namespace {

bool endsWithCda(const std::string &path) {
  // Also guards the subtraction of 4 here and in trackFile, which runs only after this test has
  // passed.
  if (path.size() < 4) return false;
  const std::string tail = path.substr(path.size() - 4);
  return tail[0] == '.' && std::tolower(static_cast<unsigned char>(tail[1])) == 'c' &&
         std::tolower(static_cast<unsigned char>(tail[2])) == 'd' &&
         std::tolower(static_cast<unsigned char>(tail[3])) == 'a';
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Leading blanks and a sign allowed, then decimal digits.
bool readNumber(const std::string &text, long *number) {
  const char *start = text.c_str();
  char *end = nullptr;
  const long value = std::strtol(start, &end, 10);
  // strtol leaves `end` at the start when it finds no digits, which tells "no number" from a real
  // 0.
  if (end == start) return false;
  *number = value;
  return true;
}

CdTrackAddress trackFile(const std::string &path) {
  CdTrackAddress address;
  address.form = CdTrackAddress::Form::kTrackFile;
  const size_t nameEnd = path.size() - 4;
  size_t nameStart = nameEnd;
  while (nameStart > 0 && !isSeparator(path[nameStart - 1])) --nameStart;
  // The drive as the drive list names it: "X:\" keeps its separator, a
  // device folder ("/dev/sr0/") does not.
  address.device = path.substr(0, nameStart);
  // "/dev/sr0/" becomes "/dev/sr0", while "X:\" stays because a colon precedes its separator. The
  // size test keeps a lone "/" whole.
  if (address.device.size() > 1 && isSeparator(address.device.back()) &&
      address.device[address.device.size() - 2] != ':')
    address.device.pop_back();
  // Walks back over the digits before the ending: "Track 01.cda" gives "01", so 1. A name without
  // them leaves the text empty and hasNumber false.
  size_t digits = nameEnd;
  while (digits > nameStart && std::isdigit(static_cast<unsigned char>(path[digits - 1]))) --digits;
  address.trackText = path.substr(digits, nameEnd - digits);
  address.hasNumber = readNumber(address.trackText, &address.number);
  return address;
}

// "device/discid/track" after the scheme, split at its last two '/' (the
// first character is never taken as one: "cd:///dev/cdrom/..." names
// "/dev/cdrom").
CdTrackAddress cdAddress(const std::string &rest) {
  CdTrackAddress address;
  address.form = CdTrackAddress::Form::kAddress;
  const size_t last = rest.size() > 1 ? rest.find_last_of('/') : std::string::npos;
  const size_t secondLast =
      (last == std::string::npos || last < 2) ? std::string::npos : rest.find_last_of('/', last - 1);
  // "/dev/cdrom/ab12/3" splits into "/dev/cdrom", "ab12" and "3". In "/dev/cdrom" the second-last
  // '/' is the first character, so the whole text is the device and there is no track.
  if (last == std::string::npos || last == 0 || secondLast == std::string::npos || secondLast == 0) {
    address.device = rest;
  } else {
    address.device = rest.substr(0, secondLast);
    address.discId = rest.substr(secondLast + 1, last - secondLast - 1);
    address.trackText = rest.substr(last + 1);
  }
  address.hasNumber = readNumber(address.trackText, &address.number);
  return address;
}

}  // namespace

int CdTrackAddress::subSoundIndex() const {
  // The upper bound keeps the cast within int; track 1 becomes index 0.
  if (!hasNumber || number < 1 || number > INT_MAX) return -1;
  return static_cast<int>(number - 1);
}

CdTrackAddress parseCdTrackAddress(const std::string &path) {
  // rfind at position 0 matches only at the start of the path. Tested first, so an address that
  // happens to end in ".cda" is still split as an address.
  if (path.rfind("cd://", 0) == 0) return cdAddress(path.substr(5));
  if (endsWithCda(path)) return trackFile(path);
  return {};
}
