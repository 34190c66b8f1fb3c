// The key of a song from its mono samples at a low rate (kKeyRate): a
// pitch-class profile of the whole song built from spectral peaks with
// harmonic weighting, folded onto the song's own tuning (estimated from the
// same peaks, records are seldom at A = 440 Hz), then matched against the 24
// major and minor key profiles.
//
// Keys are numbered as model.PlayerNative answers them: 1..12 C, C#, .. B
// major, 13..24 C, C#, .. B minor, 0 when the song has no clear key (silence,
// noise, drums alone).
//
// Threads: any; one detector belongs to one analysis. Nothing is shared
// between detectors except the FFT plan, made once (see key_detector.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace keydetect {

// The rate the detector takes its samples at: the songs are resampled to it.
// 11025 Hz keeps every partial that says something about the key (up to
// 5 kHz) and makes a frame of 8192 samples 0.74 s long, fine enough (1.35 Hz)
// to tell bass notes a semitone apart.
inline constexpr int kKeyRate = 11025;

inline constexpr int kNoKey = 0;

// Pitch classes from C, profiles of 12 values each.
using Chroma = std::array<double, 12>;

struct KeyEstimate {
  int key = kNoKey;
  double tuningCents = 0.0;   // the song's offset from A = 440 Hz, -50..50
  double clarity = 0.0;       // correlation of the best key (0..1)
  double tonality = 0.0;      // share of the spectrum in tonal peaks
  Chroma chroma{};            // treble profile folded on the tuning
  Chroma bass{};              // the same below about 260 Hz
  // Share of the frames with harmony whose chord is each triad: C..B major,
  // then C..B minor (the key codes' order less one).
  std::array<double, 24> triads{};
};

class KeyDetector {
 public:
  KeyDetector();
  ~KeyDetector();
  KeyDetector(const KeyDetector &) = delete;
  KeyDetector &operator=(const KeyDetector &) = delete;

  // False when the FFT could not be set up (out of memory).
  bool ok() const { return ok_; }
  // Samples at kKeyRate, any count per call.
  void feed(const float *samples, size_t count);
  // The key of everything fed so far.
  KeyEstimate finish();

 private:
  void analyseFrame();

  bool ok_ = false;
  std::vector<float> ring_;       // the last kFrame samples, in order
  size_t filled_ = 0;             // samples in ring_ (up to kFrame)
  size_t fresh_ = 0;              // samples no frame has analysed yet
  float *frame_ = nullptr;        // fftw buffers (fftwf_malloc)
  void *spectrum_ = nullptr;
  std::vector<float> window_;
  std::vector<float> magnitude_;
  std::vector<float> envelope_;
  // Pitch profiles at 10 cents a bin, A = bin 0, from the fundamentals the
  // peaks stand for: treble and bass.
  std::vector<double> fine_;
  std::vector<double> fineBass_;
  std::vector<double> frameFine_;
  std::vector<double> frameBass_;
  // Every harmonic frame's profile (treble and bass, 120 bins, summing to
  // 1), for the chords once the tuning is known: 0.5 KB a frame, 2.3 MB for
  // a 30-minute song.
  std::vector<float> history_;
  // Where the partials fall between the semitones of A = 440 Hz, summed as
  // vectors weighted by their amplitude.
  double tuningX_ = 0.0;
  double tuningY_ = 0.0;
  double tonalEnergy_ = 0.0;
  double totalEnergy_ = 0.0;
  size_t frames_ = 0;
};

// Name of a key code as "A minor" ("" for 0 and out-of-range codes), and
// its Camelot wheel code as "8A" (major keys B, minor A).
const char *keyName(int key);
const char *camelotCode(int key);

}  // namespace keydetect
