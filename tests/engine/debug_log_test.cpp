/*
 * Checks what reaches the debug log file, and when. Control threads write straight to the file,
 * which is opened at the first message after logging is switched on. Audio threads put their lines
 * in a fixed queue without touching the file or its lock, and the next control message writes them
 * out ahead of itself. That is why the queue tests end with a control message before they read the
 * log.
 */
#include "engine/debug_log.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio_log.hpp"
#include "engine/errcheck.hpp"
#include "engine_test_support.hpp"

using DebugLog = DebugLogDirTest;

TEST_F(DebugLog, OffCreatesNoFileWhateverIsLogged) {
  debugMsg("first %d\n", 1);
  debugMsg2("second\n");
  // ERRCHECK reports to standard output as well; capturing keeps that text out of the test run's
  // output.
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
  // Once the obstacle is gone the next message opens the file, so a failed open is tried again and
  // does not switch logging off.
  std::filesystem::remove(logPath());
  debugMsg("kept\n");
  EXPECT_EQ(log(), "kept\n");
}

// ---- lines of the audio threads -----------------------------------------

using AudioLog = DebugLogDirTest;

TEST_F(AudioLog, LinesWaitWithoutFileWorkForTheNextMessageAndKeepTheirOrder) {
  CVTCore::g_bDebug.store(true);
  std::thread([] {
    audioLogMsg("pull %d\n", 1);
    audioLogMsg("pull %d\n", 2);
  }).join();
  EXPECT_FALSE(logExists()) << "the audio thread opened no file";
  debugMsg("control\n");
  EXPECT_EQ(log(), "pull 1\npull 2\ncontrol\n");
}

TEST_F(AudioLog, AnAudioThreadNeverWaitsWhileAControlThreadHoldsTheLog) {
  CVTCore::g_bDebug.store(true);
  debugMsg("open\n");
  std::future<void> posted;
  {
    CRITSECT_SCOPE(file, CVTCore::g_cDebugLock);
    // The future is declared outside this block because its destructor waits for the task.
    // Destroyed while the lock is held, it could hang on a post that waits for that lock.
    posted = std::async(std::launch::async, [] { audioLogMsg("from the stream thread\n"); });
    const bool done = posted.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Released before the ASSERT, so a blocked post can finish even when the test fails.
    CRITSECT_LEAVE(file);
    ASSERT_TRUE(done) << "the post waited for the log's lock";
  }
  debugMsg("control\n");
  EXPECT_EQ(log(), "open\nfrom the stream thread\ncontrol\n");
}

TEST_F(AudioLog, NothingIsQueuedWhileLoggingIsOffAndOnceMeansOnce) {
  audioLogMsg("while off\n");
  CVTCore::g_bDebug.store(true);
  std::atomic<bool> reported{false};
  // The flag lets block 0 through and holds back blocks 1 to 4.
  for (int block = 0; block < 5; ++block) audioLogOnce(reported, "fault in block %d\n", block);
  debugMsg("control\n");
  EXPECT_EQ(log(), "fault in block 0\ncontrol\n");
}

TEST_F(AudioLog, AFullQueueDropsLinesAndSaysHowMany) {
  CVTCore::g_bDebug.store(true);
  for (int k = 0; k < 200; ++k) audioLogMsg("line %d\n", k);
  debugMsg("control\n");
  std::string expected;
  // The queue holds 128 lines: 0 to 127 survive, and 200 - 128 = 72 are counted as dropped. The
  // newest lines are lost, not the oldest.
  for (int k = 0; k < 128; ++k) expected += "line " + std::to_string(k) + "\n";
  expected += "(72 lines of the audio threads dropped: their queue was full)\ncontrol\n";
  EXPECT_EQ(log(), expected);
  // The queue is whole again after the drain.
  audioLogMsg("after\n");
  debugMsg("end\n");
  EXPECT_EQ(log(), expected + "after\nend\n");
}

// Several cards: a stream and a mixer thread each. Every line arrives once,
// each thread's lines in their order, and a long line is cut, not overrun.
TEST_F(AudioLog, ConcurrentThreadsLoseAndMixUpNothing) {
  CVTCore::g_bDebug.store(true);
  // 4 × 30 = 120 lines stay below the queue's 128, so nothing may be dropped here.
  constexpr int kThreads = 4, kLines = 30;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int k = 0; k < kLines; ++k) audioLogMsg("%d:%d %s\n", t, k, std::string(300, 'x').c_str());
    });
  for (std::thread &thread : threads) thread.join();
  debugMsg("control\n");
  std::istringstream lines(log());
  std::vector<int> next(kThreads, 0);
  int count = 0;
  for (std::string line; std::getline(lines, line) && line != "control";) {
    int t = -1, k = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d:%d", &t, &k), 2) << line;
    // Guards the index into next, which a garbled line could otherwise push out of range.
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    // The order is checked per thread; lines of different threads may interleave.
    EXPECT_EQ(k, next[static_cast<size_t>(t)]++) << line;
    EXPECT_EQ(line.size(), 190u) << "cut to its slot, ending its line";
    ++count;
  }
  EXPECT_EQ(count, kThreads * kLines);
}
