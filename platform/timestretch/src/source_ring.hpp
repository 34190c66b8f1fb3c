// The source side of the stretcher: pulls raw PCM through the caller's
// callback in fixed blocks, converts it to float and keeps it in a ring, so
// that both the pass-through path and the stretch path read the same frames
// and a hand-over between them can look back at recent source audio.
#pragma once

#include <cstdint>
#include <vector>

#include "vt_ts.h"

namespace vtts {

class SourceRing {
 public:
  // Frames fetched by one pull.
  static constexpr int kPullFrames = 1024;
  // Frames kept: the look-back a hand-over needs plus what the stretcher can
  // hold ahead at extreme settings, with room to spare.
  static constexpr int kCapacityFrames = 65536;

  SourceRing(vt_ts_pull_callback pull, void *user) : pull_(pull), user_(user) {}

  // Set-up: sizes the buffers for `channels` (allocates) and drops all audio.
  void configure(int channels);
  int channels() const { return channels_; }

  // Reader thread: drops all audio; the next pulled frame gets index 0.
  void restart() { end_ = 0; }
  void setBytesPerSample(int bytesPerSample) { bytesPerSample_ = bytesPerSample; }

  // Index one past the newest frame, and of the oldest frame still held.
  int64_t end() const { return end_; }
  int64_t oldest() const { return end_ > kCapacityFrames ? end_ - kCapacityFrames : 0; }

  // Pulls until frame `upTo` - 1 is held. Returns a value >= 0, or the pull
  // callback's negative code (what was pulled before the failure is kept).
  int pullUntil(int64_t upTo);

  // Copies frames [from, from + frames) into `dst`, interleaved. The frames
  // must be held (oldest() <= from, from + frames <= end()).
  void copy(int64_t from, int frames, float *dst) const;

  // The longest run of held frames starting at `from` that is contiguous in
  // memory (at most `frames`), for handing straight to the stretcher.
  const float *contiguous(int64_t from, int frames, int *run) const;

 private:
  vt_ts_pull_callback pull_;
  void *user_;
  int channels_ = 0;
  int bytesPerSample_ = 2;
  int64_t end_ = 0;
  std::vector<float> ring_;           // kCapacityFrames * channels_
  std::vector<unsigned char> bytes_;  // one pull at the widest sample size
};

}  // namespace vtts
