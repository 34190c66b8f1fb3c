// A silent, non-real-time system for decoding tests, as the engine opens
// files for decks and analysis.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fmod.hpp"
#include "test_audio.hpp"

constexpr FMOD_MODE kAccurateStream = FMOD_SOFTWARE | FMOD_2D | FMOD_CREATESTREAM | FMOD_OPENONLY |
                                      FMOD_ACCURATETIME | FMOD_MPEGSEARCH | FMOD_LOOP_NORMAL;  // 0xE0CA
constexpr FMOD_MODE kQuickStream = FMOD_SOFTWARE | FMOD_CREATESTREAM | FMOD_OPENONLY;      // 0x20C0
constexpr FMOD_MODE kInMemory = FMOD_SOFTWARE | FMOD_2D | FMOD_OPENONLY;
constexpr FMOD_MODE kCompressed = FMOD_CREATECOMPRESSEDSAMPLE | FMOD_SOFTWARE | FMOD_2D | FMOD_LOOP_OFF;  // 585

class SilentSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(FMOD_System_Create(&system_), FMOD_OK);
    ASSERT_EQ(system_->setOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT), FMOD_OK);
    ASSERT_EQ(system_->init(16, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
  }
  void TearDown() override {
    system_->close();
    system_->release();  // also frees sounds a failed test left open
  }

  FMOD::Sound *open(const std::string &path, FMOD_MODE mode) {
    FMOD::Sound *sound = nullptr;
    FMOD_RESULT r = system_->createSound(path.c_str(), mode, nullptr, &sound);
    EXPECT_EQ(r, FMOD_OK) << path << ": " << FMOD_ErrorString(r);
    return sound;
  }

  static unsigned int lengthIn(FMOD::Sound *sound, FMOD_TIMEUNIT unit) {
    unsigned int v = 0;
    EXPECT_EQ(sound->getLength(&v, unit), FMOD_OK);
    return v;
  }

  // What a sound reports of itself: its type, channels and default rate,
  // and PCM16, which every decoder delivers.
  static void expectPcm16(FMOD::Sound *sound, FMOD_SOUND_TYPE type, int channels, float rate) {
    FMOD_SOUND_TYPE reportedType;
    FMOD_SOUND_FORMAT format;
    int reportedChannels = 0;
    float reportedRate = 0;
    sound->getFormat(&reportedType, &format, &reportedChannels, nullptr);
    sound->getDefaults(&reportedRate, nullptr, nullptr, nullptr);
    EXPECT_EQ(reportedType, type);
    EXPECT_EQ(format, FMOD_SOUND_FORMAT_PCM16);
    EXPECT_EQ(reportedChannels, channels);
    EXPECT_EQ(reportedRate, rate);
  }

  // Reads `frames` frames (fewer at the end) through readData.
  static std::vector<int16_t> readFrames(FMOD::Sound *sound, size_t frames, int channels) {
    std::vector<int16_t> pcm(frames * static_cast<size_t>(channels));
    unsigned int got = 0;
    FMOD_RESULT r = sound->readData(pcm.data(), static_cast<unsigned>(pcm.size() * 2), &got);
    EXPECT_TRUE(r == FMOD_OK || r == FMOD_ERR_FILE_EOF) << FMOD_ErrorString(r);
    pcm.resize(got / 2);
    return pcm;
  }

  FMOD::System *system_ = nullptr;
  testaudio::TempDir dir_;
};
