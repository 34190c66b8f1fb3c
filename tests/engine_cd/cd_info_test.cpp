// GetCDDrives and GetCDInfo of the engine core and their text commands, on
// a virtual output device and virtual CD drives: "X:\" holds the two-track
// test disc, "E:\" is empty, "S:\" holds a disc whose table is inconsistent.
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cd_image.hpp"
#include "engine/cddb.hpp"
#include "engine/commands/command_interface.hpp"
#include "engine_test_support.hpp"

namespace {

class CdInfo : public DebugLogDirTest {
 protected:
  void SetUp() override {
    DebugLogDirTest::SetUp();
    const std::string folder = dir_.path().string();
    const std::string disc = testaudio::writeCdImage(folder, "disc", testaudio::twoTrackDisc(), testaudio::kTwoTrackDiscSectors);
    const std::string shortDisc = testaudio::writeCdImage(folder, "short", testaudio::twoTrackDisc(), 9000, 1.0);
    setenv("DECKENGINE_VIRTUAL_CD_DRIVES", ("X:\\=" + disc + ";E:\\=;S:\\=" + shortDisc + ";D:=" + disc).c_str(), 1);
    setenv("DECKENGINE_VIRTUAL_DEVICES", "cdtest:stereo", 1);
  }
  void TearDown() override {
    t_core.CleanUp();
    unsetenv("DECKENGINE_VIRTUAL_CD_DRIVES");
    unsetenv("DECKENGINE_VIRTUAL_DEVICES");
    DebugLogDirTest::TearDown();
  }
  void init() {
    testing::internal::CaptureStdout();
    ASSERT_EQ(t_core.InitPlayer(2, 1, 44100), 1);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(g_Systems[0], nullptr);
  }
  std::string command(const std::string &text, std::string *printed = nullptr) {
    testing::internal::CaptureStdout();
    std::string reply = runCommand(text);
    std::string out = testing::internal::GetCapturedStdout();
    if (printed) *printed = out;
    return reply;
  }

  struct Info {
    int result;
    uint32_t tracks;
    std::string id, query;
  };
  // Texts start as "untouched", the count as 77, to show what was written.
  Info info(const char *drive) {
    char id[kCddbDiscIdBufferSize + 8] = "untouched";
    char query[kCddbQueryBufferSize] = "untouched";
    uint32_t tracks = 77;
    int result = t_core.GetCDInfo(drive, &tracks, id, query);
    return {result, tracks, id, query};
  }
};

}  // namespace

TEST_F(CdInfo, IdentifiesTheDisc) {
  init();
  CVTCore::g_bDebug.store(true);
  Info disc = info("X:\\");
  EXPECT_EQ(disc.result, 1);
  EXPECT_EQ(disc.tracks, 2u);
  EXPECT_EQ(disc.id, "0b016602");
  EXPECT_EQ(disc.query, "0b016602 2 150 13500 360");
  EXPECT_NE(log().find("TOC found .... \n"), std::string::npos);
}

TEST_F(CdInfo, OutcomesOtherThanAnIdentifiedDisc) {
  init();
  struct Case {
    const char *drive;
    int result;
    uint32_t tracks;  // 77: not written
    const char *texts;
  } cases[] = {
      {"E:\\", -20, 77, "untouched"},  // no disc
      {"S:\\", 1, 2, "untouched"},     // no table of contents: tracks only
      // The library cannot open it at all: no disc, and nothing of the
      // previous disc left in the buffers.
      {"/no/such/drive", -20, 0, ""},
  };
  for (const Case &c : cases) {
    Info got = info(c.drive);
    EXPECT_EQ(got.result, c.result) << c.drive;
    EXPECT_EQ(got.tracks, c.tracks) << c.drive;
    EXPECT_EQ(got.id, c.texts) << c.drive;
    EXPECT_EQ(got.query, c.texts) << c.drive;
  }
}

TEST_F(CdInfo, NoOutputSystemAnswersMinusFive) {
  Info none = info("X:\\");
  EXPECT_EQ(none.result, -5);
  EXPECT_EQ(none.id, "untouched");
}

TEST_F(CdInfo, DriveListBeforeAndAfterInitialisation) {
  std::vector<char> storage(4 * kCdDriveNameSize, '\0');
  char *names[4] = {&storage[0], &storage[kCdDriveNameSize], &storage[2 * kCdDriveNameSize], &storage[3 * kCdDriveNameSize]};
  int count = -1;
  EXPECT_EQ(t_core.GetCDDrives(&count, names, 4), -1);
  EXPECT_EQ(count, -1);
  init();
  ASSERT_EQ(t_core.GetCDDrives(&count, names, 4), 1);
  ASSERT_GE(count, 3);
  EXPECT_STREQ(names[0], "X:\\");
  EXPECT_STREQ(names[1], "E:\\");
  EXPECT_STREQ(names[2], "S:\\");
  // A table smaller than the drive list is filled, never overrun.
  std::strcpy(names[1], "spare");
  ASSERT_EQ(t_core.GetCDDrives(&count, names, 1), 1);
  EXPECT_EQ(count, 1);
  EXPECT_STREQ(names[1], "spare");
}

TEST_F(CdInfo, TextCommands) {
  std::string printed;
  EXPECT_EQ(command("GetCDDrives()", &printed), "no cddrives.");
  init();
  const std::string drives = command("GetCDDrives()", &printed);
  EXPECT_EQ(drives.rfind("X:\\,E:\\,S:\\", 0), 0u) << drives;
  const auto listed = std::count(drives.begin(), drives.end(), ',') + 1;
  EXPECT_EQ(printed, "drives: " + std::to_string(listed) + "\n");
  EXPECT_EQ(command("GetCDInfo(X:\\)"), " X:\\ 2 0b016602 0b016602 2 150 13500 360");
  EXPECT_EQ(command("GetCDInfo(S:\\)"), " S:\\ 2  ");
  EXPECT_EQ(command("GetCDInfo(E:\\)"), "?");
  EXPECT_EQ(command("GetCDInfo()", &printed), "");
}

// The length of a track, by either form of its name; both count tracks from
// 1, and a ".cda" file's drive is the folder it is in, as for the decks.
TEST_F(CdInfo, SongLengthOfATrack) {
  init();
  struct Case {
    const char *path;
    int result;
    uint32_t lengthMs;  // 77: not written
  } cases[] = {
      {"cd://X:\\/0b016602/1", 1, 178000}, {"cd://X:\\/0b016602/2", 1, 180000},
      {"X:\\Track 01.cda", 1, 178000},    {"X:\\Track02.cda", 1, 180000},
      {"X:\\Track 03.cda", -3, 77},       {"cd://X:\\/0b016602/3", -3, 77},
      {"cd://X:\\/0b016602/x", -5, 77},    {"cd://E:\\/0b016602/1", -3, 77},
      {"E:\\", -20, 77},
  };
  for (const Case &c : cases) {
    uint32_t length = 77;
    EXPECT_EQ(t_core.CalcSongLength(c.path, &length, false), c.result) << c.path;
    EXPECT_EQ(length, c.lengthMs) << c.path;
  }
  EXPECT_EQ(command("CalcSongLength(cd://X:\\/0b016602/2)"), "180000");
}
