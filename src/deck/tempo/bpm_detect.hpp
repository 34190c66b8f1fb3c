// BPMDetect: the deck's live tempo detector.
//
// It turns the audio it is fed into onset envelopes at about 200 frames a
// second (the rise of the level, in decibels, in a low, a middle and a high
// band, so that a held tone or chord never masks the beats over it), keeps a
// running autocorrelation of each that forgets with a time constant of a few
// seconds, and every quarter of a second scores every beat period
// of 70 to 180 beats per minute against the correlation at one to four
// periods. The best period is refined from the correlation peaks at all of
// its multiples within reach, which places it to a few hundredths of a beat
// per minute.
//
// The detector measures the tempo of what it is fed. A deck that plays
// through its time stretcher feeds it the song's own audio at the song's
// rate, before tempo and speed, and scales the result by both when asked.
//
// Threads: constructed and destroyed on a control thread (load and unload,
// while nothing feeds it). A deck's song reader hands the song's audio over
// on the stream thread with pushMono, which only copies it into a
// preallocated lock-free ring (the stream thread stays as quick as before);
// getBpm, on the one control thread that asks at a time (the deck's callers
// hold the load lock), analyses what arrived since the last call (at most
// the last 22 s) and answers. A deck in scratch mode feeds inputMono on its
// mixer thread instead (allocation-free, lock-free); getBpm then only reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

class BPMDetect {
 public:
  // The tempo range a deck reports; a beat period outside it is read as its
  // double or half.
  static constexpr double kMinBpm = 70.0;
  static constexpr double kMaxBpm = 180.0;
  // Mono samples a feeder hands over in one call at most (it converts its
  // block into a local array of this size).
  static constexpr int kFeedBlock = 256;

  // Control thread. A sample rate below 4000 Hz, or a non-positive rate or
  // channel count, leaves the detector unusable: it then ignores its input
  // and reports 0 beats per minute.
  BPMDetect(int numChannels, int aSampleRate);
  virtual ~BPMDetect();
  BPMDetect(const BPMDetect &) = delete;
  BPMDetect &operator=(const BPMDetect &) = delete;

  // Feeding thread: `count` mono samples (any scale; -1..1 is full scale),
  // analysed at once.
  void inputMono(const float *samples, int count);
  // Stream thread: `count` mono samples kept for the next getBpm. The oldest
  // are overwritten when nobody asks for 22 s.
  void pushMono(const float *samples, int count);

  // Control thread: analyses what pushMono kept, then answers the last tempo
  // found, 0 until one is found.
  float getBpm();
  bool isUsable() const { return acf != nullptr; }

  // Who feeds the detector: the "BPMCounter" unit (a deck that plays its song
  // directly, so the detector hears tempo and speed) or the deck's song
  // reader (the song's own audio). Set on a control thread before either runs.
  void setFedByUnit(bool unit) { fedByUnit.store(unit, std::memory_order_relaxed); }
  bool isFedByUnit() const { return fedByUnit.load(std::memory_order_relaxed); }

  int getChannels() const { return channels; }
  int getSampleRate() const { return sampleRate; }
  // Onset envelope frames per second, and samples per frame.
  double getFrameRate() const { return frameRate; }
  int getHop() const { return hop; }
  // Envelope frames made since construction; read it on the feeding thread.
  int64_t getFrameCount() const { return frames; }

 private:
  struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double z1 = 0, z2 = 0;
    double run(double x) {
      const double y = b0 * x + z1;
      z1 = b1 * x - a1 * y + z2;
      z2 = b2 * x - a2 * y;
      return y;
    }
  };
  static constexpr int kBands = 3;
  struct Band {
    Biquad first, second;  // low pass, band pass (high pass then low pass), high pass
    bool twoStages = false;
    double smoothing = 0;  // per-sample decay of the power follower
    double power = 0;      // followed power of the band
    double longPower = 0;  // its slow mean: the floor under the decibel rise
    double lastLevel = 0;  // log level at the previous frame
    double meanOnset = 0;  // running mean of its rises, taken off before correlating
    std::unique_ptr<double[]> acf;      // maxLag + 1 lags
    std::unique_ptr<double[]> history;  // the last maxLag + 1 centred rises, a ring
  };

  void init(int numChannels, int aSampleRate);
  void endFrame();
  void estimate();
  // Correlation at a fractional lag (linear between the integer lags).
  double acfAt(double lag) const;
  // Sum of the correlation at 1..kCombTerms periods.
  double comb(double period) const;
  // The period placed by the correlation peaks at its multiples.
  double refine(double period) const;

  Band bands[kBands];
  int hop = 0;
  int hopLeft = 0;
  double frameRate = 0;
  double meanRate = 0;   // per frame, of the running onset mean
  double forget = 0;     // per frame, of the correlation
  double longRate = 0;   // per frame, of the band floors
  int maxLag = 0;        // largest lag kept
  int minPeriod = 0, maxPeriod = 0;  // beat periods searched, whole frames around the range
  // The bands' correlations, each divided by its own power, summed: every
  // band's periodicity counts alike, however many onsets it has (sixteenth
  // hats would otherwise outvote the kick). nullptr while unusable.
  std::unique_ptr<double[]> acf;
  int historyAt = 0;
  int64_t frames = 0;
  double lastPeriod = 0;  // the beat period last reported, in frames
  int framesToEstimate = 0;
  int channels = 0;
  int sampleRate = 0;
  std::atomic<float> bpm{0.0f};
  std::atomic<bool> fedByUnit{true};
  // What pushMono kept for getBpm: a ring of kPendingSize samples, the count
  // written so far (released by the stream thread) and the count analysed.
  static constexpr uint64_t kPendingSize = uint64_t{1} << 20;
  std::unique_ptr<std::atomic<float>[]> pending;
  std::atomic<uint64_t> pendingWritten{0};
  uint64_t pendingRead = 0;

  static_assert(std::atomic<float>::is_always_lock_free, "the tempo is read by control threads without a lock");
};
