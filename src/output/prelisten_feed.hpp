// PrelistenFeed: keeps a deck's pre-listen output in step with its main
// output. The tap at the end of the main channel's chain writes every block
// the main card plays into the deck's look-ahead ring, and notes where on
// the main card's timeline each run of blocks starts; the pre-listen player
// plays each frame a constant time after the main card played it: the
// frames of a pause (or of a main mixer that slept) come out as the silence
// the main card played, not as a gap that shifts what follows, and a ring
// that holds less than a block plays what it holds instead of nothing.
//
// Threads: write() runs on the main card's mixer thread, read() on the
// pre-listen card's; they share the ring (its own brief locks) and a
// single-producer single-consumer queue of run starts (atomics). Neither
// allocates, blocks or logs. A control thread only resets the ring, which
// both sides notice by its reset count.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "deck/lab/la_buffer.hpp"

class PrelistenFeed {
 public:
  // Main card's mixer thread: `frames` frames of `channels` that the main
  // card plays from frame `cardFrame` of its timeline on.
  void write(deck::CLABuffer<float> &ring, const float *block, unsigned frames, int channels, uint64_t cardFrame);
  // Pre-listen card's mixer thread: the next `frames` frames, in the main
  // card's frames, for the pre-listen channel to play.
  void read(deck::CLABuffer<float> &ring, float *out, unsigned frames, int channels);

  // The delay, in main-card frames, from the main card's mixing of a frame
  // to the pre-listen player's reading of it, at the start: the main card
  // hands over a block at a time and the player takes one, at wake-ups of
  // their own; two of the larger of the two blocks keep the player from
  // ever finding the ring short. A machine that wakes a mixer later than
  // that grows the delay by as much (delayMoves).
  static int64_t delayFrames(unsigned mainBlock, unsigned prelistenBlock) {
    return 2 * static_cast<int64_t>(std::max(mainBlock, prelistenBlock));
  }

  // Diagnostics, any thread: how often the reader moved its delay because
  // the main card's frames came later than their time.
  uint64_t delayMoves() const { return delayMoves_.load(std::memory_order_relaxed); }

 private:
  // Where a run of blocks starts: its first frame's index among all frames
  // written since the ring's last reset, and its frame on the main card.
  struct RunStart {
    uint64_t ringFrame = 0;
    int64_t cardFrame = 0;
    unsigned resets = 0;
  };
  static constexpr uint32_t kRunStarts = 64;

  bool nextRunStart(RunStart &out);  // reader: the oldest one not taken yet
  void dropRunStart();

  RunStart runStarts_[kRunStarts];
  std::atomic<uint32_t> runWrite_{0}, runRead_{0};
  std::atomic<unsigned> mainBlock_{0};
  std::atomic<uint64_t> delayMoves_{0};

  // ---- main card's mixer thread
  bool writing_ = false;      // a run is open: the next block continues it
  int64_t nextCardFrame_ = 0; // where the open run's next block plays
  uint64_t written_ = 0;      // frames written since the ring's last reset
  unsigned writerResets_ = 0;

  // ---- pre-listen card's mixer thread
  bool reading_ = false;
  int64_t clock_ = 0;         // the main card's frame that the next frame read stands for
  uint64_t consumed_ = 0;     // frames read since the ring's last reset
  RunStart run_;              // the run the next frame read belongs to
  unsigned readerResets_ = 0;
};
