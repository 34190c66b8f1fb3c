// A temporary HOME whose .asoundrc defines the PCMs a test plays into, so
// that libasound's own plugins (file, null, plug, route, multi) run in user
// space on a machine without a sound card.
#pragma once

#include <optional>
#include <string>

#include "test_audio.hpp"

class AsoundrcHome {
 public:
  // Writes `definitions` as $HOME/.asoundrc and points HOME at it; "@DIR@"
  // in the text stands for the folder (for the PCMs' output files).
  explicit AsoundrcHome(const std::string &definitions);
  ~AsoundrcHome();
  AsoundrcHome(const AsoundrcHome &) = delete;
  AsoundrcHome &operator=(const AsoundrcHome &) = delete;

  std::string file(const std::string &name) const { return dir_.file(name); }

 private:
  testaudio::TempDir dir_;
  std::optional<std::string> oldHome_;
};

// A `file` PCM over `null` writing WAV to `path`, listed by name hint.
std::string filePcm(const std::string &name, const std::string &path);

// A `multi` PCM of exactly `channels` channels over `file` PCMs of two
// channels each (a 4-channel interface as two stereo pairs, and so on):
// writes "<name>-<pair>.wav" into @DIR@ for pairs 0, 1, ...
std::string multiPcm(const std::string &name, int channels);
