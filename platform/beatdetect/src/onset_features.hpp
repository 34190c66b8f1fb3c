// Decodes fed PCM into the onset curves the tempo and grid stages work on:
// mono, decimated to about 11 kHz (beats need no more), one value per hop of
// about 11.6 ms.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class DetectionFunction;
class Decimator;
class DownBeat;

namespace vtbd {

struct OnsetCurves {
  double framesPerSecond = 0;  // curve values per second of audio
  std::vector<double> broadband;  // complex spectral difference: every onset
  std::vector<double> low;        // spectral flux below ~180 Hz: kick and bass
  std::vector<double> mid;        // spectral flux 180..2000 Hz: snare, clap, chords
};

class OnsetFeatures {
 public:
  // Throws std::bad_alloc when buffers for `lengthFrames` cannot be reserved.
  OnsetFeatures(int channels, double sampleRate, uint32_t lengthFrames);
  ~OnsetFeatures();
  OnsetFeatures(const OnsetFeatures &) = delete;
  OnsetFeatures &operator=(const OnsetFeatures &) = delete;

  void feed(const int16_t *interleaved, size_t frames);
  // Flushes the part hop still pending (padded with silence).
  void finish();

  const OnsetCurves &curves() const { return curves_; }
  double decimatedRate() const { return decimatedRate_; }
  double sampleRate() const { return sampleRate_; }
  int hop() const { return hop_; }
  // Rate of the audio the downbeat finder buffers.
  double downBeatRate() const;
  // The downbeat finder, fed the decimated audio alongside; non-owning view.
  DownBeat &downBeat() { return *downBeat_; }

 private:
  void processHop();

  int channels_;
  int factor_;
  int hop_;
  double sampleRate_;
  double decimatedRate_;
  std::vector<double> pendingIn_;   // mono input waiting for a full hop
  std::vector<double> decimated_;   // one hop after decimation
  std::vector<double> frame_;       // two hops: the analysis window
  std::vector<float> hopFloat_;
  std::vector<double> previousLowMagnitude_;  // low and mid band bins
  size_t lowBins_ = 0;                         // the first of them that are low
  std::unique_ptr<Decimator> decimator_;
  std::unique_ptr<DetectionFunction> detection_;
  std::unique_ptr<DownBeat> downBeat_;
  OnsetCurves curves_;
};

}  // namespace vtbd
