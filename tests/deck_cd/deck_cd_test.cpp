// A deck loads a track of the two-track test disc in the virtual drive
// "X:\" (tones of 440 Hz and 1000 Hz) by its ".cda" and "cd://" names.
#include <stdlib.h>

#include "cd_image.hpp"
#include "deck/config.hpp"
#include "deck_fixture.hpp"

namespace {

class DeckCd : public DeckOnVirtualDevices {
 protected:
  void SetUp() override {
    const std::string cue =
        testaudio::writeCdImage(dir_.path().string(), "disc", testaudio::twoTrackDisc(), testaudio::kTwoTrackDiscSectors);
    setenv("DECKENGINE_VIRTUAL_CD_DRIVES", ("X:\\=" + cue + ";E:\\=").c_str(), 1);
    DeckOnVirtualDevices::SetUp();
  }
  void TearDown() override {
    DeckOnVirtualDevices::TearDown();
    unsetenv("DECKENGINE_VIRTUAL_CD_DRIVES");
  }

  // The first seconds of a track as the image holds them.
  static std::vector<int16_t> trackSignal(size_t track, double seconds) {
    const auto disc = testaudio::twoTrackDisc();
    std::vector<int16_t> pcm;
    for (uint64_t f = 0; f < static_cast<uint64_t>(seconds * 44100); ++f)
      for (int c = 0; c < 2; ++c) pcm.push_back(testaudio::cdImageSample(disc[track], track, f, c));
    return pcm;
  }

  // Plays the loaded deck from `fromMs` for two seconds and answers the lag
  // at which the main capture matches `source` from that point.
  size_t playAndMatch(const std::vector<int16_t> &source, int fromMs, double *score) {
    CPlayer *player = deck(0);
    if (fromMs) {
      EXPECT_EQ(player->SetPosition(fromMs, true), 1);
    }
    EXPECT_EQ(player->Play(true, false), 1);
    EXPECT_TRUE(waitForPosition(player, fromMs + 2500));
    finishCaptures();
    Capture c = readCapture(mainCapture_);
    // Matched from 10 ms in: a play ramps the deck in over its first 5 ms.
    const size_t start = firstSound(c) + 441;
    const size_t sourceAt = static_cast<size_t>(fromMs) * 441 / 10;
    if (start + 44100 >= c.frames()) {
      ADD_FAILURE() << "too little audio";
      return 0;
    }
    const size_t lag = bestLag(c, start, source, sourceAt, 4096);
    *score = correlation(c, start, source, sourceAt + lag, 44100);
    return lag;
  }
};

}  // namespace

TEST_F(DeckCd, SecondTrackByUrlPlaysItsTone) {
  ASSERT_EQ(load(0, "cd://X:\\/0b016602/2"), 1);
  CPlayer *player = deck(0);
  EXPECT_EQ(player->GetLength(), 180000u);
  uint32_t bytes = 0;
  EXPECT_EQ(player->CalcSongLengthRaw(&bytes), 1);
  EXPECT_EQ(bytes, 13500u * 2352);
  double score = 0;
  playAndMatch(trackSignal(1, 8.0), 0, &score);
  EXPECT_GE(score, 0.99);
}

// The lag the time stretcher adds is the same from the start and from a
// seek, so a seek lands on the very frame asked for.
TEST_F(DeckCd, SeekWithinATrackIsSampleExact) {
  const std::vector<int16_t> source = trackSignal(1, 8.0);
  ASSERT_EQ(load(0, "cd://X:\\/0b016602/2"), 1);
  double fromStart = 0;
  const size_t lagFromStart = playAndMatch(source, 0, &fromStart);
  ASSERT_GE(fromStart, 0.99);

  DeckOnVirtualDevices::SetUp();  // fresh devices and captures
  volumesSet_ = false;
  ASSERT_EQ(load(0, "cd://X:\\/0b016602/2"), 1);
  double fromSeek = 0;
  const size_t lagFromSeek = playAndMatch(source, 3217, &fromSeek);
  EXPECT_GE(fromSeek, 0.99);
  EXPECT_EQ(lagFromSeek, lagFromStart);
}

TEST_F(DeckCd, CdaNameCountsTracksFromOne) {
  // "Track 01" is the disc's first track, as the desktop names it.
  ASSERT_EQ(load(0, "X:\\Track 01.cda"), 1);
  EXPECT_EQ(deck(0)->GetLength(), 178000u);
  double score = 0;
  playAndMatch(trackSignal(0, 8.0), 0, &score);
  EXPECT_GE(score, 0.99);
}

TEST_F(DeckCd, TracksBeyondTheDiscAndEmptyDrives) {
  struct Case {
    const char *name;
    int result;
  } cases[] = {
      {"X:\\Track 00.cda", -3},  {"X:\\Track 02.cda", 1},  {"X:\\Track03.CDA", -3},
      {"X:\\Track 99.cda", -3},  {"cd://X:\\/0b016602/1", 1},
      {"cd://X:\\/0b016602/0", -3}, {"cd://X:\\/0b016602/3", -3},
      {"cd://X:\\/0b016602/x", -5}, {"cd://E:\\/0b016602/1", -5},  // no disc
      {"E:\\Track 01.cda", -5},
  };
  CPlayer *player = deck(0);
  for (const Case &c : cases) {
    EXPECT_EQ(load(0, c.name), c.result) << c.name;
    CConfig *cfg = player->GetConfig();
    if (c.result != 1) {
      EXPECT_EQ(cfg->m_pSound, nullptr) << c.name;
      EXPECT_EQ(cfg->m_pCDSound, nullptr) << c.name;  // the drive is closed again
      EXPECT_EQ(g_SystemsUseCount[mainCard_], 0) << c.name;
    }
  }
  EXPECT_EQ(player->Unload(), 1);
  EXPECT_EQ(g_SystemsUseCount[mainCard_], 0);
}
