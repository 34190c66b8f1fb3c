// One time-stretch instance: settings written by control threads, audio made
// on the reading thread.
//
// Tempo and key 1.0 pass the source straight through. Otherwise the engine
// (SoundTouch, or Rubber Band; see stretch_engine.hpp) changes the tempo by
// tempo / key and KeyResampler reads the result at `key` frames per output frame, which
// restores the tempo and moves the key. Switching between the two roads
// cross-fades over kCrossfadeFrames at a matching source position.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "key_resampler.hpp"
#include "stretch_engine.hpp"
#include "source_ring.hpp"
#include "vt_ts.h"

namespace vtts {

class TimeStretcher {
 public:
  TimeStretcher(vt_ts_pull_callback pull, void *user);

  // Control threads: store and return at once; see vt_ts.h for the results.
  void requestReset();
  int setParam(int id, float value);

  // Reading thread.
  int read(float *out, int frames, int channels, int bytesPerSample);

 private:
  enum class Road { kPassThrough, kStretch };
  static constexpr int kSubBlockFrames = 128;  // step of a tempo / key glide
  static constexpr int kCrossfadeFrames = 512;

  // --- written by control threads, read by the reading thread ---
  std::atomic<float> targetTempo_{1.0f};
  std::atomic<float> targetKey_{1.0f};
  std::atomic<int> targetSampleRate_{44100};
  std::atomic<int> announcedChannels_{2};
  std::atomic<uint32_t> resetCount_{0};
  std::atomic<uint32_t> clearCount_{0};
  std::atomic<int> requestedEngine_{VT_TS_ENGINE_SOUNDTOUCH};  // id 6
  std::atomic<int> targetEngine_{VT_TS_ENGINE_SOUNDTOUCH};     // taken at reset

  // --- reading thread only (and the constructor) ---
  int applyControl(int channels, int bytesPerSample);
  int configure(int sampleRate, int channels);
  void restartAudio();
  void setStretchTempo(double tempoOverKey);
  int renderPassThrough(float *out, int frames);
  int renderStretch(float *out, int frames);
  int beginStretch();
  int beginPassThrough(bool *started);
  int64_t findMatchingSource(const float *audio, int frames, int64_t guess, int64_t radius);
  void mixCrossfade(float *out, int frames);

  SourceRing ring_;
  std::unique_ptr<StretchEngine> engine_;
  int engineKind_ = -1;  // EngineKind of engine_, -1 until made
  KeyResampler resampler_;

  uint32_t seenReset_ = 0;
  uint32_t seenClear_ = 0;
  int sampleRate_ = 0;
  int channels_ = 0;  // 0 until configured
  int bytesPerSample_ = 2;

  Road road_ = Road::kPassThrough;
  float tempo_ = 1.0f;  // applied values; they glide towards the targets
  float key_ = 1.0f;
  double stretchTempo_ = -1.0;  // last tempo given to the engine
  int64_t passPos_ = 0;  // next source frame of the pass-through road
  int64_t feedPos_ = 0;  // next source frame to give the engine

  std::vector<float> fadeOut_;  // the road being left, kCrossfadeFrames frames
  int fadeFrames_ = 0;          // valid frames in fadeOut_
  int fadeDone_ = 0;            // of those, already mixed
  std::vector<float> monoScratch_;
};

}  // namespace vtts
