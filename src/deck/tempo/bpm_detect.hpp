// BPMDetect: the deck's live tempo detector. It decimates the played audio to
// about 500 Hz, turns it into an onset envelope, accumulates the envelope's
// autocorrelation over lags of 45 to 230 beats per minute since the song was
// loaded, and takes the beat period from the autocorrelation's peak.
//
// Threads: constructed and destroyed on a control thread (load and unload,
// while the unit that feeds it is not running). inputSamples runs on the
// mixer thread of the deck's card and is the only writer; it allocates
// nothing, takes no lock and does no I/O. getBpm may be called from any
// thread at any time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "deck/tempo/fifo_sample_buffer.hpp"

// The sum of env[i] * env[i + lag] for i < count, exactly, for envelope
// samples of 0..32767 (what the detector's envelope holds). Mixer thread.
int64_t envelopeCorrelation(const int16_t *env, int lag, int count);

class BPMDetect {
 public:
  // Frames of 16-bit stereo that the detector's scratch block holds; the
  // "BPMCounter" unit converts a mixer block through it in pieces of this size.
  static constexpr unsigned int kScratchFrames = 4096;
  static constexpr int kScratchChannels = 2;

  // Control thread. A sample rate below 4500 Hz (fewer than 9 samples per
  // decimated one), a non-positive rate or channel count leaves the detector
  // unusable: it then ignores its input and reports 0 beats per minute.
  BPMDetect(int numChannels, int aSampleRate);
  virtual ~BPMDetect();
  BPMDetect(const BPMDetect &) = delete;
  BPMDetect &operator=(const BPMDetect &) = delete;

  // Mixer thread. Feeds numFrames frames of 16-bit samples: interleaved
  // left/right pairs for a 2-channel detector (folded to mono in place, so the
  // block is overwritten), single samples otherwise. Updates the stored tempo
  // when the autocorrelation holds a clear peak.
  void inputSamples(int16_t *samples, int numFrames);

  // Any thread: the last tempo found, 0 until one is found. Never computes.
  float getBpm() const { return bpm.load(std::memory_order_relaxed); }
  bool isUsable() const { return xcorr != nullptr; }

  // Mixer thread (the "BPMCounter" unit): kScratchFrames x kScratchChannels
  // samples owned by the detector, or nullptr when it is unusable.
  int16_t *scratchBlock() { return scratch.get(); }

  int getChannels() const { return channels; }
  int getSampleRate() const { return sampleRate; }
  int getDecimateBy() const { return decimateBy; }
  int getWindowLen() const { return windowLen; }
  int getWindowStart() const { return windowStart; }
  // Decimated samples made since construction; read it on the feeding thread.
  int64_t getDecimatedCount() const { return decimatedCount; }

  // Tempo of a beat period of peakPos decimated samples.
  static float bpmFromPeakPosition(double peakPos, int decimateBy, int sampleRate);

 private:
  void init(int numChannels, int aSampleRate);
  void processDecimated(int16_t *decimated, int count);
  void calcEnvelope(int16_t *samples, int count);
  void updateXCorr(int processSamples);

  std::unique_ptr<float[]> xcorr;  // windowLen entries; nullptr while unusable
  float envelopeAccu = 0.0f;
  float RMSVolumeAccu;
  int decimateCount = 0;
  int64_t decimateSum = 0;
  int decimateBy = 0;
  std::atomic<float> bpm{0.0f};
  int64_t decimatedCount = 0;
  int windowLen = 0;
  int channels = 0;
  int sampleRate = 0;
  int windowStart = 0;
  std::unique_ptr<FIFOSampleBuffer> buffer;
  std::unique_ptr<int16_t[]> scratch;

  static_assert(std::atomic<float>::is_always_lock_free, "the tempo is read by control threads without a lock");
};
