// The recorder's writer out of memory: the recording fails with -13 and a
// file that matches its header; nothing hangs. Every allocation of the
// writer thread fails from a chosen moment on (this program's own operator
// new, which the engine library's allocations go through as well).
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <new>

#include "mixdown/mixdown.hpp"
#include "recorder_fixture.hpp"

namespace {

std::atomic<bool> g_writerOutOfMemory{false};

bool onStarvedThread() {
  if (!g_writerOutOfMemory.load(std::memory_order_relaxed)) return false;
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return std::strcmp(name, "mixdown writer") == 0;
}

}  // namespace

// malloc and free underneath: gcc cannot tell that these pair up.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void *operator new(size_t size) {
  if (onStarvedThread()) throw std::bad_alloc();
  if (void *p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void *operator new[](size_t size) { return operator new(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept {
  if (onStarvedThread()) return nullptr;
  return std::malloc(size ? size : 1);
}
void *operator new[](size_t size, const std::nothrow_t &tag) noexcept { return operator new(size, tag); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }

namespace {

struct MemoryRow {
  const char *what;
  bool twoRates;  // a second card at 48 kHz, resampled by the writer
};

TEST_F(RecorderTest, WriterOutOfMemoryFailsTheRecordingWithACode) {
  const MemoryRow rows[] = {{"one card", false}, {"a second card at 48 kHz", true}};
  for (const MemoryRow &row : rows) {
    SCOPED_TRACE(row.what);
    Generator &g = newGenerator(), &other = newGenerator();
    FMOD::System *system = openSystem({20.0, 44100, 1024}, g);
    FMOD::System *second = row.twoRates ? openSystem({20.0, 48000, 1024}, other) : system;
    CMixDown recorder;
    ASSERT_EQ(recorder.setup(system, second), 1);
    const std::string path = dir_.file("memory.wav");
    ASSERT_EQ(recorder.openFile(path.c_str(), kMixDownWav, 0, false, -1, -1, -1.0f), 1);
    ASSERT_EQ(recorder.start(), 1);
    play(system, 1.0, 44100, 1024);
    g_writerOutOfMemory.store(true);
    play(system, 2.0, 44100, 1024);
    // A writer that waits for memory that never comes would never let
    // close return: the bound is the point here.
    auto closing = std::async(std::launch::async, [&] { return recorder.close(); });
    if (closing.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "close hangs";
      std::_Exit(1);
    }
    g_writerOutOfMemory.store(false);
    EXPECT_EQ(closing.get(), -13);
    const Wav wav = readWav(path);
    EXPECT_EQ(std::filesystem::file_size(path), 44u + wav.dataSize);
    if (!row.twoRates) {
      EXPECT_EQ(counterBreaks(wav, 0), std::vector<size_t>{});
    }
    // The next recording works.
    ASSERT_EQ(recorder.openFile(path.c_str(), kMixDownWav, 0, false, -1, -1, -1.0f), 1);
    ASSERT_EQ(recorder.start(), 1);
    play(system, 1.0, 44100, 1024);
    EXPECT_EQ(recorder.close(), 1);
    recorder.releaseUnits();
    TearDown();
  }
}

}  // namespace
