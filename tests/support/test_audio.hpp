// Test audio generated at test time: signals, WAV files written with
// libsndfile, and encodings made with Debian's command-line encoders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testaudio {

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::filesystem::path &path() const { return path_; }
  std::string file(const std::string &name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Interleaved 16-bit frames: a sine per channel (frequencies 441 Hz and 661.5 Hz,
// whole cycles in 100 and 66.67 samples at 44.1 kHz) at 0.5 of full scale,
// with a little deterministic noise so that no two frames are alike.
std::vector<int16_t> tones(size_t frames, int channels, int rate = 44100);

// Writes interleaved 16-bit frames as a WAV file (libsndfile).
void writeWav16(const std::string &path, const std::vector<int16_t> &pcm, int channels, int rate = 44100);

// Writes float samples in -1..1 with the given libsndfile format word
// (e.g. SF_FORMAT_WAV | SF_FORMAT_PCM_24).
void writeWavFloat(const std::string &path, const std::vector<float> &samples, int channels, int rate, int format);

// Runs a shell command; fails the current test (and answers false) when it
// does not exit 0. Used for Debian's encoders: lame, flac, sox.
bool run(const std::string &command);

// Whether a command-line tool is on the PATH.
bool haveTool(const std::string &tool);

void writeBytes(const std::string &path, const std::vector<uint8_t> &bytes);
std::vector<uint8_t> readBytes(const std::string &path);

}  // namespace testaudio
