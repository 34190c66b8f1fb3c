/*
 * Checks the engine's named lock, the scope object that enters it and releases it on the way out,
 * and the log lines both write. The log tests switch debug logging on, run a short sequence of
 * locks and compare the whole file, so an extra or missing line fails as surely as a wrong one.
 * Scopes are followed through normal ends, explicit releases and exceptions, with a process-wide
 * count of releases that named no line of their own. Blocking and TryEnter are tested with a
 * second thread.
 */
#include "engine/crit_sect.hpp"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine_test_support.hpp"

using CritSectLogTest = DebugLogDirTest;

// The number in brackets is the count of locks already held, taken over both locks and not per
// lock: inner prints 1 on its first Enter. An Enter and its Leave show the same number.
TEST_F(CritSectLogTest, NamedLocksLogEnterAndLeaveWithTheNestingDepth) {
  CVTCore::g_bDebug.store(true);
  CritSect outer("outer");
  CritSect inner("inner");
  outer.Enter("f", "file.cpp", 10);
  inner.Enter("g", "file.cpp", 11);
  inner.Leave("g", "file.cpp", 12);
  outer.Leave("f", "file.cpp", 13);
  EXPECT_EQ(log(),
            "CritSect(0): Enter: outer at f in file.cpp at line:10\n"
            "CritSect(1): Enter: inner at g in file.cpp at line:11\n"
            "CritSect(1): Leave: inner at g in file.cpp at line:12\n"
            "CritSect(0): Leave: outer at f in file.cpp at line:13\n");
}

TEST_F(CritSectLogTest, UnnamedLocksAndLoggingOffWriteNothing) {
  CritSect named("named");
  named.Enter("f", "file.cpp", 1);  // debug logging off
  named.Leave("f", "file.cpp", 2);
  CVTCore::g_bDebug.store(true);
  CritSect unnamed;
  unnamed.Enter("f", "file.cpp", 3);
  unnamed.Leave("f", "file.cpp", 4);
  CritSect renamed("was named");
  // A null name turns a named lock back into an unnamed one, which writes no lines.
  renamed.setName(nullptr);
  renamed.Enter("f", "file.cpp", 5);
  renamed.Leave("f", "file.cpp", 6);
  EXPECT_FALSE(logExists());
}

TEST_F(CritSectLogTest, ScopeLeavesOnEveryPathNamingItsEntry) {
  CVTCore::g_bDebug.store(true);
  CritSect lock("scoped");
  auto earlyReturn = [&lock](bool early) {
    CritSectScope scope(lock, "work", "scope.cpp", 7);
    if (early) return 1;
    return 2;
  };
  // The count is process-wide and earlier tests may have raised it, so the difference is checked
  // and not the value.
  const uint64_t before = CritSectScope::leftAtEntryLine();
  earlyReturn(true);
  earlyReturn(false);
  // Both ended normally without saying where: the lock-log tests find them by this count.
  EXPECT_EQ(CritSectScope::leftAtEntryLine(), before + 2);
  EXPECT_EQ(CritSectScope::lastLeftAtEntryLine(), 7);
  EXPECT_STREQ(CritSectScope::lastFileLeftAtEntryLine(), "scope.cpp");
  EXPECT_EQ(log(),
            "CritSect(0): Enter: scoped at work in scope.cpp at line:7\n"
            "CritSect(0): Leave: scoped at work in scope.cpp at line:7\n"
            "CritSect(0): Enter: scoped at work in scope.cpp at line:7\n"
            "CritSect(0): Leave: scoped at work in scope.cpp at line:7\n");
}

// A scope that says where it releases names that line; leaving twice, or
// leaving and then ending the scope, releases once.
TEST_F(CritSectLogTest, ScopeLeavingNamesTheReleasingLine) {
  CVTCore::g_bDebug.store(true);
  CritSect lock("scoped");
  auto work = [&lock](bool early) {
    CritSectScope scope(lock, "work", "scope.cpp", 7);
    if (early) return scope.leaving(1, 9);
    scope.leave(11);
    scope.leave(12);
    return 2;
  };
  EXPECT_EQ(work(true), 1);
  EXPECT_EQ(work(false), 2);
  EXPECT_EQ(log(),
            "CritSect(0): Enter: scoped at work in scope.cpp at line:7\n"
            "CritSect(0): Leave: scoped at work in scope.cpp at line:9\n"
            "CritSect(0): Enter: scoped at work in scope.cpp at line:7\n"
            "CritSect(0): Leave: scoped at work in scope.cpp at line:11\n");
}

// An exception leaves through the destructor, naming the Enter line as the
// only one it knows; that is not a forgotten release and is not counted. The
// macros name the lines they are written on.
TEST_F(CritSectLogTest, MacrosNameTheirLinesAndExceptionsAreNotCountedAsForgotten) {
  CVTCore::g_bDebug.store(true);
  CritSect lock("scoped");
  const uint64_t before = CritSectScope::leftAtEntryLine();
  int enterLine = 0, returnLine = 0, leaveLine = 0, throwLine = 0;
  auto work = [&](int path) {
    // Has to stay directly above the macro, since + 1 means the next line. The same holds for
    // returnLine and leaveLine.
    enterLine = __LINE__ + 1;
    CRITSECT_SCOPE(scope, lock);
    returnLine = __LINE__ + 1;
    if (path == 0) CRITSECT_RETURN(scope, 10 + path);
    throwLine = __LINE__;
    if (path == 1) throw std::runtime_error("fails under the lock");
    leaveLine = __LINE__ + 1;
    CRITSECT_LEAVE(scope);
    return 12;
  };
  EXPECT_EQ(work(0), 10);
  EXPECT_THROW(work(1), std::runtime_error);
  EXPECT_EQ(work(2), 12);
  EXPECT_EQ(CritSectScope::leftAtEntryLine(), before);
  // Inside a lambda the function name the macros pick up is operator().
  const std::string enter = "CritSect(0): Enter: scoped at operator() in " + std::string(__FILE__) + " at line:" +
                            std::to_string(enterLine) + "\n";
  auto leave = [](int line) {
    return "CritSect(0): Leave: scoped at operator() in " + std::string(__FILE__) + " at line:" + std::to_string(line) +
           "\n";
  };
  // The middle pair is the exception: its Leave carries enterLine, as the destructor cannot know
  // where the throw was.
  EXPECT_EQ(log(), enter + leave(returnLine) + enter + leave(enterLine) + enter + leave(leaveLine));
  EXPECT_GT(throwLine, enterLine);
}

// The core's operations release "Coreglobal" at their return, not at their entry.
TEST_F(CritSectLogTest, CoreOperationsNameTheLineTheyReleaseAt) {
  // Started before logging goes on, so InitPlayer's own Coreglobal lines stay out of the log.
  ASSERT_EQ(t_core.InitPlayer(3, 1, 44100), 1);
  CVTCore::g_bDebug.store(true);
  t_core.IsPlaying(0);
  // Deck -1 is refused by the registry, yet the operation still enters and releases the core lock.
  t_core.SetVolume(-1, 5000);
  CVTCore::g_bDebug.store(false);
  t_core.CleanUp();
  const std::string text = log();
  for (const char *operation : {"IsPlaying", "SetVolume"}) {
    auto lineOf = [&](const std::string &what) {
      // Begins behind the nesting depth, so the depth does not matter to the search.
      const std::string key = std::string("): ") + what + ": Coreglobal at " + operation + " in ";
      const size_t at = text.find(key);
      if (at == std::string::npos) return -1;
      const size_t line = text.find("at line:", at);
      // 8 is the length of "at line:"; stoi stops at the line break after the digits.
      return std::stoi(text.substr(line + 8));
    };
    const int entered = lineOf("Enter"), left = lineOf("Leave");
    ASSERT_GT(entered, 0) << operation << "\n" << text;
    EXPECT_GT(left, entered) << operation << "\n" << text;
  }
}

TEST(CritSect, NamesAreKeptUpTo255Characters) {
  // 300 characters go in and the first 255 are kept.
  const std::string longName(300, 'n');
  CritSect lock(longName.c_str());
  EXPECT_EQ(std::string(lock.getName()), longName.substr(0, 255));
  EXPECT_TRUE(lock.isLogging());
  lock.setName("short");
  EXPECT_STREQ(lock.getName(), "short");
}

TEST(CritSect, EnterBlocksWhileAnotherThreadHoldsTheLock) {
  CritSect lock("blocking");
  std::atomic<bool> entered{false};
  lock.Enter("holder", __FILE__, __LINE__);
  std::thread waiter([&] {
    lock.Enter("waiter", __FILE__, __LINE__);
    entered.store(true);
    lock.Leave("waiter", __FILE__, __LINE__);
  });
  // Gives the waiter time to reach Enter. A slow start cannot fail the test, because the flag is
  // false then as well.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(entered.load());
  lock.Leave("holder", __FILE__, __LINE__);
  waiter.join();
  EXPECT_TRUE(entered.load());
}

TEST_F(CritSectLogTest, TryEnterTakesOnlyAFreeLock) {
  CVTCore::g_bDebug.store(true);
  CritSect lock("try");
  ASSERT_TRUE(lock.TryEnter("first", "t.cpp", 1));
  bool second = true;
  // Joined at once, so the plain bool is read after the thread has ended. The refused attempt
  // leaves no line in the log below.
  std::thread([&] { second = lock.TryEnter("second", "t.cpp", 2); }).join();
  EXPECT_FALSE(second);
  lock.Leave("first", "t.cpp", 3);
  EXPECT_EQ(log(),
            "CritSect(0): Enter: try at first in t.cpp at line:1\n"
            "CritSect(0): Leave: try at first in t.cpp at line:3\n");
}

TEST(CritSect, ProcessWideLocksCarryTheirNames) {
  EXPECT_STREQ(g_GlobalLock.getName(), "global");
  EXPECT_STREQ(CVTCore::g_LoadLock.getName(), "CVTCore::Load");
  EXPECT_STREQ(csLockSampleQueue.getName(), "SampleQueue");
  // This is the log's own lock; a line about entering it would have to be written through that
  // same lock.
  EXPECT_FALSE(CVTCore::g_cDebugLock.isLogging());
}
