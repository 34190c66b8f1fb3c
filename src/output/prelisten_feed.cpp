#include "output/prelisten_feed.hpp"

#include <algorithm>
#include <cstring>

// Main card's mixer thread.
void PrelistenFeed::write(deck::CLABuffer<float> &ring, const float *block, unsigned frames, int channels,
                          uint64_t cardFrame) {
  if (frames == 0 || channels <= 0) return;
  mainBlock_.store(frames, std::memory_order_relaxed);
  const unsigned resets = ring.GetResets();
  if (resets != writerResets_) {
    writerResets_ = resets;
    written_ = 0;
    writing_ = false;
  }
  const int64_t at = static_cast<int64_t>(cardFrame);
  if (!writing_ || at != nextCardFrame_) {
    // A new run: the first block, or one after a gap on the main card's
    // timeline (a pause) or after a block the ring could not take.
    const uint32_t w = runWrite_.load(std::memory_order_relaxed);
    if (w - runRead_.load(std::memory_order_acquire) >= kRunStarts) {
      writing_ = false;  // the reader is not reading: nothing to keep in step with
      return;
    }
    runStarts_[w % kRunStarts] = RunStart{written_, at, resets};
    runWrite_.store(w + 1, std::memory_order_release);
    writing_ = true;
  }
  if (ring.FillBufferForward(block, static_cast<int>(frames) * channels) != 1) {
    writing_ = false;  // dropped whole: the next block starts a run of its own
    return;
  }
  written_ += frames;
  nextCardFrame_ = at + frames;
}

bool PrelistenFeed::nextRunStart(RunStart &out) {
  const uint32_t r = runRead_.load(std::memory_order_relaxed);
  if (r == runWrite_.load(std::memory_order_acquire)) return false;
  out = runStarts_[r % kRunStarts];
  return true;
}

void PrelistenFeed::dropRunStart() { runRead_.fetch_add(1, std::memory_order_release); }

// Pre-listen card's mixer thread. Each frame read stands for a frame of the
// main card's timeline (clock_); the ring's next frame was played there at
// its run's start plus its place in the run. Earlier than the clock: the
// main card has not come that far, or paused meanwhile: silence until it
// comes. Later (it came late, past the delay): played at once, and the
// delay grows by as much.
void PrelistenFeed::read(deck::CLABuffer<float> &ring, float *out, unsigned frames, int channels) {
  const size_t ch = static_cast<size_t>(std::max(channels, 0));
  if (ch == 0) return;
  std::memset(out, 0, sizeof(float) * frames * ch);
  const unsigned resets = ring.GetResets();
  if (resets != readerResets_) {
    readerResets_ = resets;
    reading_ = false;
    consumed_ = 0;
  }
  RunStart next;
  // Runs of an emptied ring's past are gone with it.
  while (nextRunStart(next) && next.resets != readerResets_) dropRunStart();
  if (!reading_) {
    if (!nextRunStart(next)) return;  // nothing written yet
    run_ = next;
    dropRunStart();
    consumed_ = run_.ringFrame;
    clock_ = run_.cardFrame - delayFrames(mainBlock_.load(std::memory_order_relaxed), frames);
    reading_ = true;
  }
  size_t i = 0;
  while (i < frames) {
    while (nextRunStart(next) && next.resets == readerResets_ && next.ringFrame <= consumed_) {
      run_ = next;
      dropRunStart();
    }
    uint64_t limit = frames - i;
    if (nextRunStart(next) && next.resets == readerResets_) limit = std::min<uint64_t>(limit, next.ringFrame - consumed_);
    const int64_t dataClock = run_.cardFrame + static_cast<int64_t>(consumed_ - run_.ringFrame);
    if (dataClock > clock_) {
      const size_t wait = static_cast<size_t>(std::min<int64_t>(dataClock - clock_, static_cast<int64_t>(frames - i)));
      i += wait;
      clock_ += static_cast<int64_t>(wait);
      continue;
    }
    const int want = static_cast<int>(std::min<uint64_t>(limit, frames - i));
    const int got = ring.ReadAvailableForward(out + i * ch, want * channels) / channels;
    if (got > 0 && dataClock < clock_) {
      // Frames the main card played before their time here: played at
      // once, the delay grown by their lateness.
      clock_ = dataClock;
      delayMoves_.fetch_add(1, std::memory_order_relaxed);
    }
    consumed_ += static_cast<uint64_t>(got);
    clock_ += got;
    i += static_cast<size_t>(got);
    if (got < want || want == 0) {
      // Nothing more from the main card yet (it paused, or is late): silence
      // for the rest, while its time passes on.
      clock_ += static_cast<int64_t>(frames - i);
      break;
    }
  }
}
