// The look-ahead ring: sizes, guard, wrap-around, history limit and
// zero-filled under-runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include "deck/lab/la_buffer.hpp"

namespace {

using Ring = deck::CLABuffer<float>;
constexpr int S = deck::kLABufferSize;

// Consecutive values from 1 by default, so lost or swapped elements show and no element equals the
// 0 of an under-run.
std::vector<float> ramp(int count, float start = 1.0f) {
  std::vector<float> v(static_cast<size_t>(count));
  std::iota(v.begin(), v.end(), start);
  return v;
}

TEST(LABuffer, FreshRingSizes) {
  auto ring = std::make_unique<Ring>();
  EXPECT_EQ(ring->GetUsedBufferSizeForward(), 0);
  // Eight elements stay reserved as the guard, so even an empty ring never offers all S.
  EXPECT_EQ(ring->GetFreeBufferSize(), S - 8);
  EXPECT_EQ(ring->GetHistorySize(), 0);
}

TEST(LABuffer, FillLimits) {
  struct Case {
    int count;
    // S - 8 is the largest fill an empty ring takes and S - 7 misses by one. An empty fill counts
    // as success, a negative count as a refusal.
    int result;
  } cases[] = {{S - 7, -1}, {S - 8, 1}, {S + 1, -1}, {-1, -1}, {0, 1}};
  for (const Case &c : cases) {
    auto ring = std::make_unique<Ring>();
    // The count is clamped before the cast, since -1 would become a huge size; the extra element
    // keeps the vector non-empty for a count of 0.
    std::vector<float> data(static_cast<size_t>(std::max(c.count, 0)) + 1, 0.5f);
    EXPECT_EQ(ring->FillBufferForward(data.data(), c.count), c.result) << c.count;
    // A refused fill stores nothing, not even the part that would fit.
    EXPECT_EQ(ring->GetUsedBufferSizeForward(), c.result == 1 ? c.count : 0) << c.count;
  }
}

TEST(LABuffer, UnderrunReadsSilenceAndConsumesNothing) {
  auto ring = std::make_unique<Ring>();
  float one = 7.0f;
  EXPECT_EQ(ring->ReadBufferForward(&one, 1, true), -1);
  EXPECT_EQ(one, 0.0f);

  std::vector<float> data = ramp(100);
  ASSERT_EQ(ring->FillBufferForward(data.data(), 100), 1);
  std::vector<float> out(150, 9.0f);
  // With 100 elements present, a read of 150 is refused whole: it does not hand out the 100 and
  // pad the rest.
  EXPECT_EQ(ring->ReadBufferForward(out.data(), 150, true), -1);
  EXPECT_EQ(out, std::vector<float>(150, 0.0f));
  EXPECT_EQ(ring->GetUsedBufferSizeForward(), 100);  // still all there
  ASSERT_EQ(ring->ReadBufferForward(out.data(), 100, true), 1);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
}

TEST(LABuffer, WrapsAroundTheEndInOrder) {
  auto ring = std::make_unique<Ring>();
  std::vector<float> filler(S - 1000, 0.0f), sink(S - 1000);
  // Move top and needle close to the end of the array.
  ASSERT_EQ(ring->FillBufferForward(filler.data(), S - 1000), 1);
  // Without this read only S - 8 - (S - 1000) = 992 elements would be free, too few for the 5000
  // that have to cross the end.
  ASSERT_EQ(ring->ReadBufferForward(sink.data(), S - 1000, true), 1);

  std::vector<float> data = ramp(5000), out(5000);
  ASSERT_EQ(ring->FillBufferForward(data.data(), 5000), 1);
  EXPECT_LT(ring->GetTop(), 1000 + 5000);  // continued at index 0
  ASSERT_EQ(ring->ReadBufferForward(out.data(), 5000, true), 1);
  EXPECT_EQ(out, data);
}

TEST(LABuffer, HistoryIsLimitedToHalfTheRing) {
  auto ring = std::make_unique<Ring>();
  std::vector<float> block = ramp(1000), out(1000);
  // 200 rounds consume 200000 elements, well past the 131068 the ring keeps behind the needle.
  for (int done = 0; done < 200000; done += 1000) {
    ASSERT_EQ(ring->FillBufferForward(block.data(), 1000), 1);
    ASSERT_EQ(ring->ReadBufferForward(out.data(), 1000, true), 1);
  }
  EXPECT_EQ(ring->GetHistorySize(), deck::kLABufferMaxHistory);
  int behind = ring->GetNeedle() - ring->GetBottom();
  // The bottom may sit at a higher index than the needle once the ring has wrapped: needle 10 and
  // bottom S - 90 give 100 - S, and adding S makes it 100.
  if (behind < 0) behind += S;
  EXPECT_EQ(behind, 131068);
  // Kept history is taken from the writer's room, so the free size stays this low even with
  // nothing left to read.
  EXPECT_EQ(ring->GetFreeBufferSize(), S - 8 - 131068);
}

TEST(LABuffer, ResetEmptiesAndStoresTheCounter) {
  auto ring = std::make_unique<Ring>();
  std::vector<float> data = ramp(5000);
  ring->FillBufferForward(data.data(), 5000);
  // A skip moves the needle without copying, so it needs no destination; 5000 - 2000 leaves 3000
  // ahead.
  ring->ReadBufferForward(nullptr, 2000, false);  // a skip
  EXPECT_EQ(ring->GetUsedBufferSizeForward(), 3000);
  EXPECT_EQ(ring->ResetBuffer(42), 1);
  EXPECT_EQ(ring->GetUsedBufferSizeForward(), 0);
  EXPECT_EQ(ring->GetHistorySize(), 0);
  EXPECT_EQ(ring->GetFreeBufferSize(), S - 8);
  EXPECT_EQ(ring->GetCounter(), 42);
}

// One writer and one reader on their own threads, as the two mixers use it:
// every element read is one that was written, in order.
TEST(LABuffer, WriterAndReaderThreadsKeepOrder) {
  auto ring = std::make_unique<Ring>();
  // 512 * 4000 is 2048000 elements, below 2^24, so a float holds every counter value exactly.
  constexpr int kBlock = 512, kBlocks = 4000;
  std::thread writer([&] {
    std::vector<float> block(kBlock);
    // The block number advances only after a successful fill. A refused block is built again with
    // the same values, so the stream has no gaps.
    for (int b = 0; b < kBlocks;) {
      for (int i = 0; i < kBlock; ++i) block[static_cast<size_t>(i)] = static_cast<float>(b * kBlock + i);
      if (ring->FillBufferForward(block.data(), kBlock) == 1)
        ++b;
      else
        std::this_thread::yield();
    }
  });
  std::vector<float> out(kBlock);
  float expected = 0;
  bool inOrder = true;
  for (int b = 0; b < kBlocks;) {
    // A refused read has consumed nothing, so it is retried without touching the expected value.
    if (ring->ReadBufferForward(out.data(), kBlock, true) != 1) {
      std::this_thread::yield();
      continue;
    }
    for (float v : out) inOrder = inOrder && v == expected++;
    ++b;
  }
  writer.join();
  EXPECT_TRUE(inOrder);
}

// Resets from a control thread while both mixers run: neither mixer ever
// blocks for good, and a block read is either silence (a refused read) or a
// run of consecutive written elements.
TEST(LABuffer, ResetsDuringPlayNeverStallTheMixers) {
  auto ring = std::make_unique<Ring>();
  constexpr int kBlock = 512, kBlocks = 3000;
  std::atomic<bool> done{false};
  std::thread control([&] {
    while (!done.load()) {
      ring->ResetBuffer(0);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::thread writer([&] {
    std::vector<float> block(kBlock);
    // Counts attempts, not successes, so the loop ends whatever the resets do. Fills and reads
    // both move whole blocks of 512, so the gap left by a dropped block falls between two reads,
    // not inside one.
    for (int b = 0; b < kBlocks; ++b) {
      for (int i = 0; i < kBlock; ++i) block[static_cast<size_t>(i)] = static_cast<float>(b * kBlock + i + 1);
      ring->FillBufferForward(block.data(), kBlock);
      std::this_thread::yield();
    }
  });
  std::vector<float> out(kBlock);
  bool consistent = true;
  for (int b = 0; b < kBlocks; ++b) {
    if (ring->ReadBufferForward(out.data(), kBlock, true) == 1) {
      // Compared with the block's own first element, because a reset or a dropped block may make
      // the stream jump from one read to the next.
      for (int i = 1; i < kBlock; ++i) consistent = consistent && out[static_cast<size_t>(i)] == out[0] + static_cast<float>(i);
    } else {
      // The buffer is reused, so a refused read that failed to zero it would show the previous
      // block here.
      for (float v : out) consistent = consistent && v == 0.0f;
    }
    std::this_thread::yield();
  }
  writer.join();
  // Set only after the writer has ended, so resets go on through all its fills, and before the
  // join, which would otherwise wait forever.
  done.store(true);
  control.join();
  EXPECT_TRUE(consistent);
}

}  // namespace
