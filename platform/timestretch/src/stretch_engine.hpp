// The tempo changer behind TimeStretcher: one small interface, one file per
// library (soundtouch_engine.cpp, rubberband_engine.cpp). TimeStretcher keeps
// everything the engines share: the source ring, the pass-through road and
// its cross-fades, and the key, which KeyResampler changes after the engine
// for every engine alike. An engine only changes the tempo, at the key kept.
//
// Threads: configure() runs where allocating is allowed (construction, or
// the first read after a format or engine change); everything else runs on
// the reading thread and neither allocates nor locks.
#pragma once

#include <memory>

#include "vt_ts.h"

namespace vtts {

class StretchEngine {
 public:
  virtual ~StretchEngine() = default;

  // Set-up: sizes every buffer for the format and for every tempo the
  // component can ask for (0.025..4.0 source frames per output frame, the
  // tempo over the key at the extremes), so that later reads never allocate.
  // Throws std::bad_alloc.
  virtual void configure(int sampleRate, int channels) = 0;

  // Drops all audio. The next frame put in is the first frame that comes out:
  // an engine whose output lags its input hides that start-up delay.
  virtual void clear() = 0;

  // Source frames consumed per output frame from the next put on.
  virtual void setTempo(double tempo) = 0;

  // Interleaved source frames, at most SourceRing::kPullFrames per call.
  virtual void put(const float *frames, int count) = 0;

  // Up to `maxFrames` interleaved output frames; 0 when the engine needs
  // more input first.
  virtual int receive(float *out, int maxFrames) = 0;

  // Source frames put in whose output has not been received yet: how far the
  // feed runs ahead of what is being output, good to a few milliseconds.
  virtual double heldSourceFrames() const = 0;
};

// id 6 of vt_ts_setparam.
enum class EngineKind { kSoundTouch = 0, kRubberBandFaster = 1, kRubberBandFiner = 2 };

std::unique_ptr<StretchEngine> makeStretchEngine(EngineKind kind);

// One per backend file.
std::unique_ptr<StretchEngine> makeSoundTouchEngine();
std::unique_ptr<StretchEngine> makeRubberBandEngine(bool finer);

}  // namespace vtts
