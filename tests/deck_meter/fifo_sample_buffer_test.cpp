// The envelope store: order, growth in whole pages, reuse of its room, and
// the removal rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "deck/tempo/fifo_sample_buffer.hpp"

namespace {

// Successive values make each sample its own serial number, so a lost, repeated or moved one
// shows. The last value, first + count - 1, must fit in int16_t.
std::vector<int16_t> ramp(int count, int16_t first) {
  std::vector<int16_t> v(static_cast<size_t>(count));
  std::iota(v.begin(), v.end(), first);
  return v;
}

TEST(FIFOSampleBuffer, KeepsOrderAcrossAppendsAndRemovals) {
  FIFOSampleBuffer fifo(1);
  const auto first = ramp(300, 0);
  const auto second = ramp(200, 300);
  ASSERT_TRUE(fifo.putSamples(first.data(), 300));
  EXPECT_EQ(fifo.receiveSamples(120u), 120u);
  // The second ramp goes on at 300, where the first ended, so one check of 120 + i also covers the
  // join. 300 - 120 + 200 = 380 frames are left, and asking for 400 yields just those.
  ASSERT_TRUE(fifo.putSamples(second.data(), 200));
  ASSERT_EQ(fifo.numSamples(), 380u);
  std::vector<int16_t> out(400, -1);
  EXPECT_EQ(fifo.receiveSamples(out.data(), 400), 380u);
  for (int i = 0; i < 380; ++i) ASSERT_EQ(out[static_cast<size_t>(i)], 120 + i) << i;
  EXPECT_TRUE(fifo.isEmpty());
}

TEST(FIFOSampleBuffer, StereoFramesStayTogether) {
  FIFOSampleBuffer fifo(2);
  const int16_t frames[] = {1, -1, 2, -2, 3, -3};
  ASSERT_TRUE(fifo.putSamples(frames, 3));
  EXPECT_EQ(fifo.numSamples(), 3u);
  // Counts are in frames, so removing one here skips two values, 1 and -1.
  fifo.receiveSamples(1u);
  const int16_t *begin = fifo.ptrBegin();
  EXPECT_EQ(begin[0], 2);
  EXPECT_EQ(begin[1], -2);
  int16_t out[2] = {};
  EXPECT_EQ(fifo.receiveSamples(out, 1), 1u);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], -2);
}

TEST(FIFOSampleBuffer, GrowsInWholePagesAndAlignsStorage) {
  struct Case {
    int channels;
    unsigned int frames;
    unsigned int capacity;  // frames that fit in the rounded-up byte size
  } cases[] = {
      {1, 1, 2048}, {1, 2048, 2048}, {1, 2049, 4096}, {2, 1024, 1024}, {2, 1025, 2048}, {3, 700, 1365},
  };
  // Bytes are rounded up to a multiple of 4096 and divided by the frame size: 700 frames of 3
  // channels need 4200 bytes, get 8192, and 8192 / 6 gives 1365 whole frames.
  for (const Case &c : cases) {
    FIFOSampleBuffer fifo(c.channels);
    const std::vector<int16_t> data(static_cast<size_t>(c.frames) * static_cast<size_t>(c.channels), 7);
    ASSERT_TRUE(fifo.putSamples(data.data(), c.frames));
    EXPECT_EQ(fifo.capacityFrames(), c.capacity) << c.channels << "x" << c.frames;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(fifo.ptrBegin()) % 16, 0u);
  }
}

TEST(FIFOSampleBuffer, ReusesRoomByMovingUnreadFramesToTheFront) {
  FIFOSampleBuffer fifo(1);
  const auto data = ramp(2000, 0);
  ASSERT_TRUE(fifo.putSamples(data.data(), 2000));
  const unsigned int capacity = fifo.capacityFrames();
  // One page holds 2048 of these samples, so only 48 are free behind the first 2000. The next 1000
  // fit without growth only once the 500 unread ones move to the front.
  fifo.receiveSamples(1500u);
  const auto more = ramp(1000, 2000);
  ASSERT_TRUE(fifo.putSamples(more.data(), 1000));  // 500 + 1000 fit: no growth
  EXPECT_EQ(fifo.capacityFrames(), capacity);
  const int16_t *begin = fifo.ptrBegin();
  for (int i = 0; i < 1500; ++i) ASSERT_EQ(begin[i], 1500 + i) << i;
}

TEST(FIFOSampleBuffer, ReserveByCountingThenClearing) {
  FIFOSampleBuffer fifo(1);
  // Without a source pointer the call only raises the count; the test never reads those frames,
  // since it has not set their values.
  ASSERT_TRUE(fifo.putSamples(924u));
  EXPECT_EQ(fifo.numSamples(), 924u);
  const unsigned int capacity = fifo.capacityFrames();
  fifo.clear();
  EXPECT_TRUE(fifo.isEmpty());
  EXPECT_EQ(fifo.capacityFrames(), capacity);
  EXPECT_GE(capacity, 924u);
}

TEST(FIFOSampleBuffer, RemovingMoreThanStoredEmptiesAndCounts) {
  struct Case {
    unsigned int stored, remove, removed, left;
  } cases[] = {{10, 3, 3, 7}, {10, 10, 10, 0}, {10, 11, 10, 0}, {0, 5, 0, 0}};
  for (const Case &c : cases) {
    FIFOSampleBuffer fifo(1);
    // With nothing stored, data() may be null, so the last case also needs putSamples to accept
    // null with a count of zero.
    const auto data = ramp(static_cast<int>(c.stored), 0);
    ASSERT_TRUE(fifo.putSamples(data.data(), c.stored));
    EXPECT_EQ(fifo.receiveSamples(c.remove), c.removed) << c.stored << " - " << c.remove;
    EXPECT_EQ(fifo.numSamples(), c.left);
  }
}

TEST(FIFOSampleBuffer, ChangingChannelsKeepsTheSampleCount) {
  FIFOSampleBuffer fifo(2);
  const auto data = ramp(20, 0);  // 10 stereo frames
  ASSERT_TRUE(fifo.putSamples(data.data(), 10));
  fifo.receiveSamples(1u);  // unread: samples 2..19
  // Only the grouping changes: nine unread stereo frames become 18 mono ones, starting at the same
  // sample.
  fifo.setChannels(1);
  EXPECT_EQ(fifo.getChannels(), 1);
  ASSERT_EQ(fifo.numSamples(), 18u);
  EXPECT_EQ(fifo.ptrBegin()[0], 2);
  EXPECT_EQ(fifo.ptrBegin()[17], 19);
  fifo.setChannels(4);
  EXPECT_EQ(fifo.numSamples(), 4u);  // 18 samples make 4 whole frames
}

TEST(FIFOSampleBuffer, RefusesNullSamples) {
  FIFOSampleBuffer fifo(1);
  EXPECT_FALSE(fifo.putSamples(nullptr, 4));
  EXPECT_TRUE(fifo.isEmpty());
  EXPECT_TRUE(fifo.putSamples(nullptr, 0));
}

}  // namespace
