/*
 * Supplies tests with a scratch folder, reproducible signals, files to hold them and a way to call
 * shell tools. Samples travel as interleaved vectors, and the WAV writers turn their size into a
 * frame count by dividing by the channels. Helpers that use a gtest macro mark the running test as
 * failed, while the folder's constructor throws instead.
 */
#include "test_audio.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>

namespace testaudio {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "deckengine-test-XXXXXX").string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy of the
  // pattern.
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  // With an error code a failed removal is not thrown out of the destructor; the folder then
  // simply stays behind.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<int16_t> tones(size_t frames, int channels, int rate) {
  std::vector<int16_t> pcm(frames * static_cast<size_t>(channels));
  // The fixed seed makes repeated calls agree. Noise is drawn frame by frame, so a longer signal
  // starts with the same samples as a shorter one.
  std::mt19937 noise(1234);
  std::uniform_int_distribution<int> dither(-64, 64);
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      double f = c == 0 ? 441.0 : 661.5;
      double v = 0.5 * std::sin(2.0 * M_PI * f * static_cast<double>(i) / rate);
      pcm[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
          static_cast<int16_t>(std::lround(v * 32767.0) + dither(noise));
    }
  return pcm;
}

void writeWav16(const std::string &path, const std::vector<int16_t> &pcm, int channels, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
  // A fatal assertion only returns from this function; the caller carries on without a file.
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  sf_writef_short(f, pcm.data(), static_cast<sf_count_t>(pcm.size() / static_cast<size_t>(channels)));
  sf_close(f);
}

void writeWavFloat(const std::string &path, const std::vector<float> &samples, int channels, int rate, int format) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);  // integer formats saturate instead of wrapping
  sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size() / static_cast<size_t>(channels)));
  sf_close(f);
}

bool run(const std::string &command) {
  int status = std::system((command + " >/dev/null 2>&1").c_str());
  // A nonzero exit, death by a signal and a shell that could not be started all give a status
  // other than 0.
  EXPECT_EQ(status, 0) << "command failed: " << command;
  return status == 0;
}

bool haveTool(const std::string &tool) {
  // Unlike run, a missing tool is an ordinary answer here and does not fail the test.
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

void writeBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> readBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testaudio
