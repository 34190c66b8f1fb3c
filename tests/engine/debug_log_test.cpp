#include "engine/debug_log.hpp"

#include <filesystem>
#include <fstream>

#include "engine/errcheck.hpp"
#include "engine_test_support.hpp"

using DebugLog = DebugLogDirTest;

TEST_F(DebugLog, OffCreatesNoFileWhateverIsLogged) {
  debugMsg("first %d\n", 1);
  debugMsg2("second\n");
  testing::internal::CaptureStdout();
  ERRCHECK("op", "file.cpp", 1, FMOD_ERR_FILE_NOTFOUND);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(logExists());
}

TEST_F(DebugLog, OnWritesTheTextAsGivenIntoAnEmptiedFile) {
  { std::ofstream(logPath()) << "left over from an earlier run\n"; }
  CVTCore::g_bDebug.store(true);
  debugMsg("a%d", 1);
  debugMsg2("|%s|\n", "b");
  // Written through and flushed at once: readable while the file stays open.
  EXPECT_EQ(log(), "a1|b|\n");
}

TEST_F(DebugLog, TurningOffOnlyStopsFurtherWrites) {
  CVTCore::g_bDebug.store(true);
  debugMsg("on ");
  CVTCore::g_bDebug.store(false);
  debugMsg("off ");
  CVTCore::g_bDebug.store(true);
  debugMsg("on again");
  EXPECT_EQ(log(), "on on again");
}

TEST_F(DebugLog, MessagesAreDroppedWhileTheFileCannotBeCreated) {
  // A directory in the file's place makes the open fail, even for root.
  std::filesystem::create_directory(logPath());
  CVTCore::g_bDebug.store(true);
  debugMsg("dropped\n");
  EXPECT_TRUE(std::filesystem::is_directory(logPath()));
  std::filesystem::remove(logPath());
  debugMsg("kept\n");
  EXPECT_EQ(log(), "kept\n");
}
