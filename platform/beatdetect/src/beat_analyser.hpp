// One analysis: fed audio in, tempo and beats out.
#pragma once

#include "onset_features.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace vtbd {

struct Beat {
  double timeMs;
  int barPosition;  // 1..4
  double salience;  // 0..1
};

struct BeatAnalysisResult {
  double bpm = 0;
  std::vector<Beat> beats;
};

class BeatAnalyser {
 public:
  // Throws std::bad_alloc when its buffers cannot be reserved.
  BeatAnalyser(int channels, double sampleRate, uint32_t lengthFrames);

  void feed(const int16_t *interleaved, size_t frames);
  void finish();
  bool hasAudio() const { return framesFed_ > 0; }
  BeatAnalysisResult analyse(bool wantBeats);

 private:
  std::vector<int> barPositions(const std::vector<double> &beatFrames, const std::vector<double> &low,
                                const std::vector<double> &mid);

  OnsetFeatures features_;
  uint64_t lengthFrames_ = 0;  // as configured; 0 when unknown
  uint64_t framesFed_ = 0;
  bool finished_ = false;
};

}  // namespace vtbd
