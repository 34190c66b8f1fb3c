#include "analysis/key_detector.hpp"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace keydetect {

namespace {

constexpr int kFrame = 8192;
constexpr int kHop = 4096;
constexpr int kBins = kFrame / 2 + 1;
constexpr double kBinHz = static_cast<double>(kKeyRate) / kFrame;
// Partials between 55 Hz (A1) and 5 kHz carry the harmony; below is rumble
// and kick drum, above mostly cymbals.
constexpr int kLowBin = static_cast<int>(55.0 / kBinHz);
constexpr int kHighBin = static_cast<int>(5000.0 / kBinHz);
// Fundamentals below this count as bass.
constexpr double kBassTopHz = 262.0;
// The window of the local spectral mean a peak has to stand above: +-24 bins
// (+-32 Hz), wide beside a partial's main lobe (4 bins with a Hann window).
constexpr int kEnvelopeHalf = 24;
// A tonal peak stands at least this far above the local mean. Noise reaches
// 2.5 times its mean at fewer than one local maximum in a hundred.
constexpr float kPeakOverEnvelope = 2.5f;
// Peaks more than 60 dB below the frame's loudest are ignored.
constexpr float kPeakFloor = 1e-3f;
// A peak may be the h-th partial of a note h times lower: it lends that
// note this share of its weight (the harmonic sum of HPCP).
constexpr int kHarmonics = 4;
constexpr double kHarmonicWeight[kHarmonics] = {1.0, 0.55, 0.3, 0.2};
// 10 cents a bin, 120 bins an octave, bin 0 at A.
constexpr int kFineBins = 120;
constexpr int kFinePerSemitone = 10;

// Songs quieter than this (mean energy per frame over the key range) are
// silence.
constexpr double kSilentEnergy = 1e-7;
// Below these a song answers "no clear key": too little of its spectrum in
// tonal peaks (noise, drums), or no key profile matching well. On the tuning
// set drums and noise keep below 3 % in tonal peaks and match some key by up
// to 0.6; songs lie above 17 % and 0.57. A song under drums 18 dB louder
// than its music still has 4 % in peaks and matches its key by 0.77 (a
// cadence under noise bursts: 2 % and 0.98): a low tonality alone does not
// rule out a key that matches that well. Noise has less than 1 %.
constexpr double kMinTonality = 0.01;
constexpr double kMinClarity = 0.3;
constexpr double kWeakTonality = 0.1;
constexpr double kClarityWhenWeak = 0.7;
// How much the bass profile counts beside the treble profile.
constexpr double kBassWeight = 1.0;
// How much the share of frames sounding a key's tonic triad counts: songs
// dwell on their tonic chord, which tells a minor key from its relative
// major where the two share every note. On the tuning set any weight from
// 0.25 to 1 gains the same (about 0.02 of the weighted score).
constexpr double kTriadWeight = 0.5;
// A frame sounds a triad when its profile matches it by this much.
constexpr double kMinTriadMatch = 0.5;
constexpr double kMajorTriad[12] = {1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0};
constexpr double kMinorTriad[12] = {1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0};

// Key profiles from the tonic up. The treble's is Sha'ath's, drawn from
// popular and electronic music, which weighs the tonic triad more than the
// classical profiles do; the bass's dwells on the tonic and the fifth, as
// bass lines do. Chosen among the published profiles and their blends on
// generated songs rendered apart from the ones the benchmark reports on.
constexpr double kTrebleMajor[12] = {7.24, 3.50, 3.58, 2.85, 5.82, 4.56, 2.45, 6.99, 3.39, 4.56, 4.07, 4.46};
constexpr double kTrebleMinor[12] = {7.00, 3.14, 4.36, 5.41, 3.30, 4.55, 3.20, 6.67, 4.22, 3.24, 3.58, 3.27};
constexpr double kBassMajor[12] = {1.0, 0.0, 0.2, 0.0, 0.5, 0.3, 0.0, 0.7, 0.0, 0.2, 0.0, 0.1};
constexpr double kBassMinor[12] = {1.0, 0.0, 0.2, 0.5, 0.0, 0.3, 0.0, 0.7, 0.2, 0.0, 0.1, 0.1};

// fftw's planner is not thread-safe, and the sound library plans its own
// transforms on control threads at any time: the planner gets fftw's own
// lock when the engine library is loaded, before any thread can plan. Our one
// plan is then made on first use and executed through the new-array calls,
// which are safe from any number of threads.
const struct PlannerLock {
  PlannerLock() { fftwf_make_planner_thread_safe(); }
} g_plannerLock;

fftwf_plan sharedPlan() {
  static const fftwf_plan plan = [] {
    float *in = fftwf_alloc_real(kFrame);
    fftwf_complex *out = fftwf_alloc_complex(kBins);
    fftwf_plan made = in && out ? fftwf_plan_dft_r2c_1d(kFrame, in, out, FFTW_ESTIMATE) : nullptr;
    fftwf_free(in);
    fftwf_free(out);
    return made;
  }();
  return plan;
}

// Pearson correlation of a profile with a key profile turned to `tonic`.
double correlation(const Chroma &chroma, const double *profile, int tonic) {
  double meanA = 0.0, meanB = 0.0;
  for (int i = 0; i < 12; ++i) meanA += chroma[i], meanB += profile[i];
  meanA /= 12.0, meanB /= 12.0;
  double ab = 0.0, aa = 0.0, bb = 0.0;
  for (int i = 0; i < 12; ++i) {
    const double a = chroma[(i + tonic) % 12] - meanA, b = profile[i] - meanB;
    ab += a * b, aa += a * a, bb += b * b;
  }
  return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// Adds `weight` at a pitch `fineIndex` (in 10-cent bins from A, any real
// number), shared between the two nearest bins.
void addFine(std::vector<double> &fine, double fineIndex, double weight) {
  const double floorIndex = std::floor(fineIndex);
  const double part = fineIndex - floorIndex;
  int bin = static_cast<int>(floorIndex) % kFineBins;
  if (bin < 0) bin += kFineBins;
  fine[static_cast<size_t>(bin)] += weight * (1.0 - part);
  fine[static_cast<size_t>((bin + 1) % kFineBins)] += weight * part;
}

// The 120-bin profile folded onto 12 semitones centred `offset` bins above
// the equal-tempered A = 440 grid, turned to start at C.
Chroma fold(const std::vector<double> &fine, double offset) {
  Chroma fromA{};
  for (int b = 0; b < kFineBins; ++b) {
    // Distance (in bins) from the nearest semitone centre of the tuning.
    const double position = (b - offset) / kFinePerSemitone;
    const double nearest = std::round(position);
    const double distance = std::fabs(position - nearest) * kFinePerSemitone;
    const double weight = std::max(0.0, 1.0 - distance / (kFinePerSemitone / 2.0));
    int semitone = static_cast<int>(nearest) % 12;
    if (semitone < 0) semitone += 12;
    fromA[static_cast<size_t>(semitone)] += weight * fine[static_cast<size_t>(b)];
  }
  Chroma fromC{};
  for (int s = 0; s < 12; ++s) fromC[static_cast<size_t>((s + 9) % 12)] = fromA[static_cast<size_t>(s)];
  return fromC;
}

// Which triad each frame sounds (its profile folded on the tuning, matched
// against the 24 major and minor triads), as shares of the frames.
std::array<double, 24> triadShares(const std::vector<float> &history, double offset) {
  std::array<double, 24> shares{};
  std::vector<double> frame(kFineBins);
  size_t counted = 0;
  for (size_t at = 0; at + kFineBins <= history.size(); at += kFineBins) {
    for (int b = 0; b < kFineBins; ++b) frame[static_cast<size_t>(b)] = history[at + static_cast<size_t>(b)];
    const Chroma chroma = fold(frame, offset);
    double best = 0.0;
    int bestTriad = -1;
    for (int triad = 0; triad < 24; ++triad) {
      const double match = correlation(chroma, triad < 12 ? kMajorTriad : kMinorTriad, triad % 12);
      if (match > best) best = match, bestTriad = triad;
    }
    if (bestTriad < 0 || best < kMinTriadMatch) continue;
    shares[static_cast<size_t>(bestTriad)] += 1.0;
    ++counted;
  }
  if (counted > 0)
    for (double &share : shares) share /= static_cast<double>(counted);
  return shares;
}

}  // namespace

KeyDetector::KeyDetector()
    : ring_(kFrame, 0.0f),
      window_(kFrame),
      magnitude_(kBins),
      envelope_(kBins),
      fine_(kFineBins),
      fineBass_(kFineBins),
      frameFine_(kFineBins),
      frameBass_(kFineBins) {
  for (int i = 0; i < kFrame; ++i) window_[static_cast<size_t>(i)] = 0.5f - 0.5f * std::cos(2.0f * M_PIf * i / kFrame);
  frame_ = fftwf_alloc_real(kFrame);
  spectrum_ = fftwf_alloc_complex(kBins);
  ok_ = frame_ && spectrum_ && sharedPlan();
}

KeyDetector::~KeyDetector() {
  fftwf_free(frame_);
  fftwf_free(spectrum_);
}

void KeyDetector::feed(const float *samples, size_t count) {
  if (!ok_) return;
  while (count > 0) {
    const size_t take = std::min(count, static_cast<size_t>(kFrame) - filled_);
    std::memcpy(ring_.data() + filled_, samples, take * sizeof(float));
    filled_ += take, samples += take, count -= take, fresh_ += take;
    if (filled_ == static_cast<size_t>(kFrame)) {
      analyseFrame();
      // Keep the second half: frames overlap by half.
      std::memmove(ring_.data(), ring_.data() + kHop, (kFrame - kHop) * sizeof(float));
      filled_ = kFrame - kHop;
      fresh_ = 0;
    }
  }
}

void KeyDetector::analyseFrame() {
  for (int i = 0; i < kFrame; ++i) frame_[i] = ring_[static_cast<size_t>(i)] * window_[static_cast<size_t>(i)];
  auto *spectrum = static_cast<fftwf_complex *>(spectrum_);
  fftwf_execute_dft_r2c(sharedPlan(), frame_, spectrum);

  float loudest = 0.0f;
  double energy = 0.0;
  for (int k = kLowBin - kEnvelopeHalf; k <= kHighBin + kEnvelopeHalf; ++k) {
    const float re = spectrum[k][0], im = spectrum[k][1];
    const float power = re * re + im * im;
    magnitude_[static_cast<size_t>(k)] = std::sqrt(power);
    if (k >= kLowBin && k <= kHighBin) {
      energy += power;
      loudest = std::max(loudest, magnitude_[static_cast<size_t>(k)]);
    }
  }
  // Scale to full-scale sine = 1 so that the energy floor means the same at
  // every level of the code: a Hann window's sum is kFrame / 2.
  const double scale = 2.0 / kFrame;
  totalEnergy_ += energy * scale * scale;
  ++frames_;
  if (loudest <= 0.0f) return;

  // Local mean by a running sum.
  double running = 0.0;
  for (int k = kLowBin - kEnvelopeHalf; k <= kLowBin + kEnvelopeHalf; ++k) running += magnitude_[static_cast<size_t>(k)];
  for (int k = kLowBin; k <= kHighBin; ++k) {
    envelope_[static_cast<size_t>(k)] = static_cast<float>(running / (2 * kEnvelopeHalf + 1));
    running += magnitude_[static_cast<size_t>(k + kEnvelopeHalf + 1)] - magnitude_[static_cast<size_t>(k - kEnvelopeHalf)];
  }

  std::fill(frameFine_.begin(), frameFine_.end(), 0.0);
  std::fill(frameBass_.begin(), frameBass_.end(), 0.0);
  const float floor = loudest * kPeakFloor;
  double frameTonal = 0.0;
  for (int k = kLowBin + 1; k < kHighBin; ++k) {
    const float m = magnitude_[static_cast<size_t>(k)];
    if (m <= floor || m < magnitude_[static_cast<size_t>(k - 1)] || m < magnitude_[static_cast<size_t>(k + 1)] ||
        m <= kPeakOverEnvelope * envelope_[static_cast<size_t>(k)])
      continue;
    // Parabola through the log magnitudes: the partial's true frequency and
    // height, to a small part of a bin.
    const double a = std::log(magnitude_[static_cast<size_t>(k - 1)] + 1e-20), b = std::log(m),
                 c = std::log(magnitude_[static_cast<size_t>(k + 1)] + 1e-20);
    const double denominator = a - 2.0 * b + c;
    const double shift = denominator < 0.0 ? std::clamp(0.5 * (a - c) / denominator, -0.5, 0.5) : 0.0;
    const double frequency = (k + shift) * kBinHz;
    const double amplitude = std::exp(b - 0.25 * (a - c) * shift) * scale;
    frameTonal += amplitude * amplitude;
    const double semitones = 12.0 * std::log2(frequency / 440.0);
    // The tuning: where partials fall between the semitones of A = 440, as
    // an angle (a whole semitone is the full circle).
    const double angle = 2.0 * M_PI * (semitones - std::round(semitones));
    tuningX_ += amplitude * std::cos(angle);
    tuningY_ += amplitude * std::sin(angle);
    for (int h = 0; h < kHarmonics; ++h) {
      const double fundamental = frequency / (h + 1);
      if (fundamental < 50.0) break;
      const double fineIndex = (semitones - 12.0 * std::log2(h + 1.0)) * kFinePerSemitone;
      const double weight = amplitude * kHarmonicWeight[h];
      if (fundamental < kBassTopHz) addFine(frameBass_, fineIndex, weight);
      else addFine(frameFine_, fineIndex, weight);
    }
  }
  tonalEnergy_ += frameTonal;
  // Every frame with harmony counts alike, whatever its loudness: a quiet
  // verse says as much about the key as a loud chorus.
  double sum = 0.0;
  for (int b = 0; b < kFineBins; ++b) sum += frameFine_[static_cast<size_t>(b)] + frameBass_[static_cast<size_t>(b)];
  if (sum <= 0.0) return;
  for (int b = 0; b < kFineBins; ++b) {
    fine_[static_cast<size_t>(b)] += frameFine_[static_cast<size_t>(b)] / sum;
    fineBass_[static_cast<size_t>(b)] += frameBass_[static_cast<size_t>(b)] / sum;
    history_.push_back(static_cast<float>((frameFine_[static_cast<size_t>(b)] + frameBass_[static_cast<size_t>(b)]) / sum));
  }
}

KeyEstimate KeyDetector::finish() {
  KeyEstimate estimate;
  if (!ok_) return estimate;
  // A last, partly filled frame still counts (short songs).
  if (fresh_ > 0) {
    std::fill(ring_.begin() + static_cast<std::ptrdiff_t>(filled_), ring_.end(), 0.0f);
    analyseFrame();
    filled_ = 0;
  }
  estimate.tonality = totalEnergy_ > 0.0 ? tonalEnergy_ / totalEnergy_ : 0.0;
  if (frames_ == 0 || totalEnergy_ / static_cast<double>(frames_) < kSilentEnergy) return estimate;

  // The tuning as the circular mean of where the partials fall.
  const double offset = (tuningX_ == 0.0 && tuningY_ == 0.0)
                            ? 0.0
                            : std::atan2(tuningY_, tuningX_) / (2.0 * M_PI) * kFinePerSemitone;
  estimate.tuningCents = offset * 10.0;
  estimate.chroma = fold(fine_, offset);
  estimate.bass = fold(fineBass_, offset);
  estimate.triads = triadShares(history_, offset);

  double best = -1e9;
  int bestKey = kNoKey;
  for (int tonic = 0; tonic < 12; ++tonic) {
    const double major = correlation(estimate.chroma, kTrebleMajor, tonic) +
                         kBassWeight * correlation(estimate.bass, kBassMajor, tonic) +
                         kTriadWeight * estimate.triads[static_cast<size_t>(tonic)];
    const double minor = correlation(estimate.chroma, kTrebleMinor, tonic) +
                         kBassWeight * correlation(estimate.bass, kBassMinor, tonic) +
                         kTriadWeight * estimate.triads[static_cast<size_t>(12 + tonic)];
    if (major > best) best = major, bestKey = tonic + 1;
    if (minor > best) best = minor, bestKey = tonic + 13;
  }
  estimate.clarity = best / (1.0 + kBassWeight);
  if (estimate.tonality < kMinTonality || estimate.clarity < kMinClarity ||
      (estimate.tonality < kWeakTonality && estimate.clarity < kClarityWhenWeak))
    return estimate;
  estimate.key = bestKey;
  return estimate;
}

const char *keyName(int key) {
  static const char *const kNames[25] = {
      "",         "C major",  "C# major", "D major",  "D# major", "E major",  "F major",  "F# major", "G major",
      "G# major", "A major",  "A# major", "B major",  "C minor",  "C# minor", "D minor",  "D# minor", "E minor",
      "F minor",  "F# minor", "G minor",  "G# minor", "A minor",  "A# minor", "B minor"};
  return key >= 0 && key <= 24 ? kNames[key] : "";
}

const char *camelotCode(int key) {
  // The wheel steps by fifths: C major 8B, G major 9B ...; a minor key sits
  // on the number of its relative major (A minor 8A).
  static const char *const kCodes[25] = {"",   "8B", "3B", "10B", "5B", "12B", "7B", "2B", "9B",
                                         "4B", "11B", "6B", "1B", "5A", "12A", "7A", "2A", "9A",
                                         "4A", "11A", "6A", "1A", "8A", "3A", "10A"};
  return key >= 0 && key <= 24 ? kCodes[key] : "";
}

}  // namespace keydetect
