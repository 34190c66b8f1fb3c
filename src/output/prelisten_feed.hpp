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
  // card's frames, for the pre-listen channel to play. Answers the rate,
  // relative to the main card's, at which the channel should take the
  // following blocks: two cards never share a clock, and the player follows
  // the main card's by how far behind it it stays (below).
  double read(deck::CLABuffer<float> &ring, float *out, unsigned frames, int channels);

  // The player keeps the delay it had once it settled: its rate
  // moves by the delay's error over kFollowSeconds, plus the error's
  // integral over kSettleSeconds, within +-kMaxCorrection (a card 500 ppm
  // off is followed with an error of about a millisecond, once the
  // measurement has settled, a few seconds after the start). Errors within
  // kDeadBandSeconds, what the measurement itself wanders by, move nothing:
  // two cards on one clock play sample for sample.
  static constexpr double kDeadBandSeconds = 0.001;
  static constexpr double kFollowSeconds = 2.0;
  static constexpr double kSettleSeconds = 10.0;
  static constexpr double kMaxCorrection = 0.002;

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
  // the main card's frames came later than their time, and its latest rate
  // correction in millionths.
  uint64_t delayMoves() const { return delayMoves_.load(std::memory_order_relaxed); }
  int64_t correctionPpm() const { return correctionPpm_.load(std::memory_order_relaxed); }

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

  // The main card's timeline against the monotonic clock: where the
  // latest block written ends, when it was written, and frames per second
  // since the first block (a sequence count makes the three one change).
  struct Stamp {
    int64_t frame = 0, ns = 0;
    double framesPerSecond = 0.0;
  };
  void publishStamp(const Stamp &stamp);
  bool latestStamp(Stamp &out) const;
  // Reader: the rate for the following blocks, from how far behind the main
  // card the next frame read is.
  double follow(int64_t nowNs);

  // When a steadily paced thread was due, from its own wake-ups: a wake-up
  // can only come late, so the earliest lateness of the last seconds is
  // the schedule's, whatever the machine's load adds on top.
  struct Schedule {
    bool anchored = false;
    int64_t anchorNs = 0;
    double anchorUnits = 0.0;
    double unitsPerSecond = 0.0;
    double earliestLateNs = 0.0;
    // `units` of progress (frames, wake-ups) at `nowNs`: answers the time
    // they were due, once the pace is known (0 before).
    int64_t due(double units, int64_t nowNs);
    void reset() { *this = Schedule(); }
  };

  RunStart runStarts_[kRunStarts];
  std::atomic<uint32_t> stampSeq_{0};
  std::atomic<int64_t> stampFrame_{0}, stampNs_{0}, stampMilliFramesPerSecond_{0};
  std::atomic<int64_t> correctionPpm_{0};
  std::atomic<uint32_t> runWrite_{0}, runRead_{0};
  std::atomic<unsigned> mainBlock_{0};
  std::atomic<uint64_t> delayMoves_{0};

  // ---- main card's mixer thread
  bool writing_ = false;      // a run is open: the next block continues it
  int64_t nextCardFrame_ = 0; // where the open run's next block plays
  uint64_t written_ = 0;      // frames written since the ring's last reset
  unsigned writerResets_ = 0;
  Schedule writerSchedule_;       // of the main card's blocks

  // ---- pre-listen card's mixer thread
  bool reading_ = false;
  int64_t clock_ = 0;         // the main card's frame that the next frame read stands for
  uint64_t consumed_ = 0;     // frames read since the ring's last reset
  RunStart run_;              // the run the next frame read belongs to
  unsigned readerResets_ = 0;
  Schedule readerSchedule_;       // of the player's wake-ups
  double reads_ = 0.0;
  int64_t startNs_ = 0, lastNs_ = 0;
  double delayAverage_ = 0.0;     // frames, smoothed over about kAverageSeconds
  double delayTarget_ = 0.0;
  bool targetSet_ = false;
  double errorIntegral_ = 0.0;    // frame-seconds
  // The player measures at its own wake-ups, which a card may bunch in
  // pairs: averaged over seconds, that leaves a tenth of a millisecond.
  static constexpr double kAverageSeconds = 2.0;
  static constexpr double kTargetAfterSeconds = 3.0;
};
