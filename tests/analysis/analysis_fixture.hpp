// What the analysis tests share: an engine initialised without devices, in
// a temporary working directory with the debug log on, and generated files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/debug_log.hpp"
#include "engine/vt_core.hpp"
#include "test_audio.hpp"

class AnalysisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    debugLogClose();
    CVTCore::g_bDebug.store(true);
    // Output type 3: the silent system alone, no devices.
    ASSERT_EQ(t_core.InitPlayer(3, 1, 44100), 1);
  }
  void TearDown() override {
    t_core.CleanUp();
    CVTCore::g_bDebug.store(false);
    debugLogClose();
    std::filesystem::current_path(previous_);
  }

  std::string file(const std::string &name) const { return dir_.file(name); }
  std::string log() const {
    std::ifstream in(dir_.path() / "VTPNdebug.log", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Writes frames as a 16-bit WAV file and answers its path.
  std::string wav(const std::string &name, const std::vector<int16_t> &pcm, int channels, int rate) const {
    const std::string path = file(name);
    testaudio::writeWav16(path, pcm, channels, rate);
    return path;
  }
  // The same as FLAC (Debian's flac): a lossless compressed decoder.
  std::string flac(const std::string &name, const std::vector<int16_t> &pcm, int channels, int rate) const {
    const std::string source = wav(name + ".wav", pcm, channels, rate);
    const std::string path = file(name);
    testaudio::run("flac --silent --force -o '" + path + "' '" + source + "'");
    return path;
  }

  testaudio::TempDir dir_;
  std::filesystem::path previous_;
};

// Milliseconds of a frame position, truncated, as the engine answers them.
inline uint32_t msOf(uint64_t frames, int rate) { return static_cast<uint32_t>(frames * 1000 / rate); }
