// DECKENGINE_VIRTUAL_DEVICES: devices that exist only in this library, for
// tests, headless machines and rendering. Entries are separated by ';',
// each `name:mode[:option]...`:
//   mode     stereo | quad | surround | 5.1 | 7.1 | raw4 | raw8
//   options  capture=PATH  rate=MIN-MAX  emulated  oss  speed=N
// A name or a path cannot contain ':' or ';'.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>

#include "output_device.hpp"

namespace soundlib {
namespace {

// Splits at each separator and keeps empty parts in the middle. Empty text gives no parts at all,
// not one empty part.
std::vector<std::string> split(const std::string &text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  // getline drops an empty part after a final separator, so it is added by hand. "deck:" then
  // gives "deck" and "", and is refused for its unknown mode ''.
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

// The match is exact and case-sensitive, and `info` stays untouched when nothing matches. "quad"
// and "raw4" both give four channels and differ only in speaker mode.
bool parseMode(const std::string &mode, DeviceInfo &info) {
  struct Mode {
    const char *name;
    int channels;
    FMOD_SPEAKERMODE speakerMode;
  };
  static const Mode modes[] = {
      {"stereo", 2, FMOD_SPEAKERMODE_STEREO},    {"quad", 4, FMOD_SPEAKERMODE_QUAD},
      {"surround", 5, FMOD_SPEAKERMODE_SURROUND}, {"5.1", 6, FMOD_SPEAKERMODE_5POINT1},
      {"7.1", 8, FMOD_SPEAKERMODE_7POINT1},      {"raw4", 4, FMOD_SPEAKERMODE_RAW},
      {"raw8", 8, FMOD_SPEAKERMODE_RAW},
  };
  for (const Mode &m : modes)
    if (mode == m.name) {
      info.channels = m.channels;
      info.speakerMode = m.speakerMode;
      return true;
    }
  return false;
}

// strtol stops at the first character it cannot use, so "48k" fails on the 'k'. `value` is written
// even when the answer is false. A number too large for long comes back as LONG_MAX, which the
// caller's range check has to refuse.
bool parseWhole(const std::string &text, long &value) {
  if (text.empty()) return false;
  char *end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return *end == '\0';
}

// Parses one entry; answers an empty string on success, else the reason.
std::string parseEntry(const std::string &entry, DeviceInfo &info) {
  std::vector<std::string> parts = split(entry, ':');
  if (parts.size() < 2) return "expected name:mode";
  info.kind = DeviceInfo::Kind::Virtual;
  info.name = parts[0];
  if (info.name.empty()) return "empty name";
  if (!parseMode(parts[1], info)) return "unknown mode '" + parts[1] + "'";
  // Options apply from left to right, so a repeated one overrides the earlier. An error returns at
  // once and leaves `info` half filled, which is why the caller keeps it only on success.
  for (size_t i = 2; i < parts.size(); ++i) {
    const std::string &option = parts[i];
    if (option == "emulated") {
      info.emulated = true;
    } else if (option == "oss") {
      info.listedAsOss = true;
    } else if (option.rfind("capture=", 0) == 0) {
      info.capturePath = option.substr(8);
      if (info.capturePath.empty()) return "empty capture path";
    } else if (option.rfind("rate=", 0) == 0) {
      std::vector<std::string> range = split(option.substr(5), '-');
      long lo = 0, hi = 0;
      // "44100-96000" splits into 44100 and 96000 and passes, as does "48000-48000". A lone
      // "48000" gives one part and is refused. The upper bound also keeps both values within int
      // for the casts below.
      if (range.size() != 2 || !parseWhole(range[0], lo) || !parseWhole(range[1], hi) || lo <= 0 || hi < lo ||
          hi > 768000)
        return "bad rate range '" + option.substr(5) + "'";
      info.minRate = static_cast<int>(lo);
      info.maxRate = static_cast<int>(hi);
    } else if (option.rfind("speed=", 0) == 0) {
      char *end = nullptr;
      const std::string value = option.substr(6);
      double speed = std::strtod(value.c_str(), &end);
      // strtod accepts "nan" and "inf". Writing the test as !(speed > 0.0) refuses NaN, for which
      // speed <= 0.0 would be false, and the upper limit refuses infinity.
      if (value.empty() || *end != '\0' || !(speed > 0.0) || speed > 100000.0) return "bad speed '" + value + "'";
      info.speed = speed;
    } else {
      return "unknown option '" + option + "'";
    }
  }
  return {};
}

}  // namespace

// One bad option costs the whole entry, but the entries around it still count, in the order of the
// spec. Empty entries, as in "a:quad;;b:5.1", are skipped without a complaint. `errors` may be
// null and is appended to, not cleared.
std::vector<DeviceInfo> parseVirtualDevices(const std::string &spec, std::string *errors) {
  std::vector<DeviceInfo> devices;
  for (const std::string &entry : split(spec, ';')) {
    if (entry.empty()) continue;
    DeviceInfo info;
    std::string why = parseEntry(entry, info);
    if (why.empty())
      devices.push_back(info);
    else if (errors)
      *errors += "DECKENGINE_VIRTUAL_DEVICES: skipping '" + entry + "': " + why + "\n";
  }
  return devices;
}

std::vector<DeviceInfo> virtualDevicesFromEnvironment() {
  const char *spec = std::getenv("DECKENGINE_VIRTUAL_DEVICES");
  if (!spec) return {};
  std::string errors;
  std::vector<DeviceInfo> devices = parseVirtualDevices(spec, &errors);
  if (!errors.empty()) {
    // Every system enumerates again; say each complaint once.
    static std::mutex lock;
    static std::set<std::string> said;
    std::lock_guard<std::mutex> guard(lock);
    // insert() answers true only for text not seen before in this process. The key is the full
    // text of all complaints from one parse.
    if (said.insert(errors).second) std::fputs(errors.c_str(), stderr);
  }
  return devices;
}

}  // namespace soundlib
