// The real-time checker of the sanitizer build: what it must stop in a
// checked section of an audio thread, and what it must let pass (outside a
// section, under a named exception, a try-lock, a lock no control thread
// takes).
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "soundlib_realtime_check.h"

namespace {

using soundlib_rt::Allowance;

std::mutex gShared;  // locked by the test's control thread too
void *volatile gSink;  // keeps the compiler from leaving an allocation out

// Runs `body` on a fresh audio thread; whether it came back.
bool survivesOnAudioThread(const std::function<void()> &body) {
  bool done = false;
  std::thread audio([&] {
    soundlib_rt::markAudioThread("mixer");
    body();
    done = true;
  });
  audio.join();
  return done;
}

struct Forbidden {
  const char *what;
  std::function<void()> body;
};

void PrintTo(const Forbidden &f, std::ostream *os) { *os << f.what; }

class RealtimeChecker : public ::testing::TestWithParam<Forbidden> {};

// The death runs in a child process; its audio thread is the child's main
// thread, marked once the control lock below is taken.
TEST_P(RealtimeChecker, AbortsInACheckedSection) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Forbidden &f = GetParam();
  EXPECT_DEATH(
      {
        { std::lock_guard<std::mutex> control(gShared); }
        soundlib_rt::markAudioThread("mixer");
        soundlib_rt::Section checked;
        f.body();
      },
      "deckengine real-time check");
}

INSTANTIATE_TEST_SUITE_P(
    Operations, RealtimeChecker,
    ::testing::Values(
        Forbidden{"malloc", [] { gSink = std::malloc(64); }},
        Forbidden{"new", [] { gSink = new int[16]; }},
        Forbidden{"free", [] {
                    {
                      soundlib_rt::Allow decoding(Allowance::StreamDecode);
                      gSink = std::malloc(8);
                    }
                    std::free(gSink);
                  }},
        Forbidden{"shared_lock", [] { std::lock_guard<std::mutex> taken(gShared); }},
        Forbidden{"condition_wait", [] {
                    std::mutex m;
                    std::condition_variable cv;
                    std::unique_lock<std::mutex> lock(m);
                    cv.wait_for(lock, std::chrono::milliseconds(1));
                  }},
        Forbidden{"sleep", [] { std::this_thread::sleep_for(std::chrono::microseconds(1)); }},
        Forbidden{"console", [] { std::printf("from the mixer\n"); }},
        Forbidden{"file_open", [] { gSink = std::fopen("/dev/null", "r"); }},
        Forbidden{"console_under_decode", [] {
                    soundlib_rt::Allow decoding(Allowance::StreamDecode);
                    (void)!write(STDERR_FILENO, "x", 1);
                  }}),
    [](const ::testing::TestParamInfo<Forbidden> &info) { return std::string(info.param.what); });

TEST(RealtimeCheckerAllows, WhatTheExceptionsNameAndWhatNeverWaits) {
  // Outside a section an audio thread may do anything.
  EXPECT_TRUE(survivesOnAudioThread([] {
    gSink = std::malloc(16);
    std::free(gSink);
  }));
  // The stream thread decodes: its file reads and buffers are allowed.
  EXPECT_TRUE(survivesOnAudioThread([] {
    soundlib_rt::Section checked;
    soundlib_rt::Allow decoding(Allowance::StreamDecode);
    FILE *file = std::fopen("/dev/zero", "rb");
    ASSERT_NE(file, nullptr);
    char buffer[16];
    EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, file), sizeof buffer);
    std::fclose(file);
  }));
  // A try-lock never waits, whoever else takes the mutex.
  { std::lock_guard<std::mutex> control(gShared); }
  EXPECT_TRUE(survivesOnAudioThread([] {
    soundlib_rt::Section checked;
    if (gShared.try_lock()) gShared.unlock();
  }));
  // A mutex only audio threads take is theirs to share.
  static std::mutex audioOnly;
  EXPECT_TRUE(survivesOnAudioThread([] {
    soundlib_rt::Section checked;
    std::lock_guard<std::mutex> taken(audioOnly);
  }));
  // An exception ends with its scope.
  EXPECT_DEATH(
      {
        soundlib_rt::markAudioThread("stream");
        soundlib_rt::Section checked;
        { soundlib_rt::Allow decoding(Allowance::StreamDecode); }
        gSink = std::malloc(16);
      },
      "allocation");
}

}  // namespace
