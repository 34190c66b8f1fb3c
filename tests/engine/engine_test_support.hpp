// Helpers for the engine's C++ tests: a working directory of its own for
// the debug log, and reading files back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/debug_log.hpp"
#include "engine/vt_core.hpp"
#include "test_audio.hpp"

inline std::string readTextFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the test in a fresh temporary working directory with the debug log
// closed and debug logging off, and puts everything back afterwards.
class DebugLogDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    debugLogClose();
    CVTCore::g_bDebug.store(false);
  }
  void TearDown() override {
    CVTCore::g_bDebug.store(false);
    debugLogClose();
    std::filesystem::current_path(previous_);
  }
  std::filesystem::path logPath() const { return dir_.path() / "VTPNdebug.log"; }
  bool logExists() const { return std::filesystem::exists(logPath()); }
  std::string log() const { return readTextFile(logPath()); }

  testaudio::TempDir dir_;
  std::filesystem::path previous_;
};
