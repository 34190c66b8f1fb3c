// A silent system with virtual CD drives: "X:\" holds the two-track test
// disc, "/dev/vcd-empty" has no disc.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cd_image.hpp"
#include "fmod.hpp"
#include "test_audio.hpp"

class CdDriveTest : public ::testing::Test {
 protected:
  static constexpr const char *kDiscDrive = "X:\\";
  static constexpr const char *kEmptyDrive = "/dev/vcd-empty";

  void SetUp() override {
    cue_ = testaudio::writeCdImage(dir_.path().string(), "disc", testaudio::twoTrackDisc(),
                                   testaudio::kTwoTrackDiscSectors);
    // Entries are name=image, separated by semicolons; nothing after the equals sign means an
    // empty tray. The list is in place before the system is created, though tests may replace it
    // later.
    setDrives(std::string(kDiscDrive) + "=" + cue_ + ";" + kEmptyDrive + "=");
    ASSERT_EQ(FMOD_System_Create(&system_), FMOD_OK);
    ASSERT_EQ(system_->setOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT), FMOD_OK);
    ASSERT_EQ(system_->init(16, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
  }
  void TearDown() override {
    // The system goes first, while `dir_` and the image its open discs read from still exist;
    // members are destroyed only after TearDown.
    system_->release();
    unsetenv("DECKENGINE_VIRTUAL_CD_DRIVES");
  }
  static void setDrives(const std::string &spec) { setenv("DECKENGINE_VIRTUAL_CD_DRIVES", spec.c_str(), 1); }

  FMOD::Sound *openDrive(const char *name, FMOD_RESULT expected = FMOD_OK) {
    FMOD::Sound *disc = nullptr;
    // An ASSERT cannot be used in a function that returns a value, so a mismatch is only recorded
    // and callers check the pointer themselves.
    EXPECT_EQ(system_->createStream(name, FMOD_OPENONLY | FMOD_LOOP_NORMAL, nullptr, &disc), expected) << name;
    return disc;
  }

  testaudio::TempDir dir_;
  std::string cue_;
  FMOD::System *system_ = nullptr;
};
