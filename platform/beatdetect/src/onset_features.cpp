#include "onset_features.hpp"

#include <dsp/onsets/DetectionFunction.h>
#include <dsp/rateconversion/Decimator.h>
#include <dsp/tempotracking/DownBeat.h>

#include <algorithm>
#include <cmath>

namespace vtbd {

namespace {

// Beats need onsets, not treble: about 11 kHz keeps the hi-hat attack
// (energy up to 5.5 kHz) and quarters the cost of every later stage.
constexpr double kTargetRate = 11025.0;
// One curve value per ~11.6 ms at 11.025 kHz: well inside the ±70 ms a
// beat may be off, and fine enough to measure tempo to 0.1 BPM over a song.
constexpr int kHopAtTarget = 128;
// The downbeat finder compares beat spectra at about 2.7 kHz.
constexpr int kDownBeatFactor = 4;
// Kick and bass: spectrum bins up to this frequency.
constexpr double kLowBandHz = 180.0;
// Snare, clap and the body of chords: the accents a bar's pattern is made of.
constexpr double kMidBandHz = 2000.0;

int decimationFactor(double rate) {
  int factor = 1;
  while (factor < 8 && rate / (factor * 2) >= kTargetRate * 0.7) factor *= 2;
  return factor;
}

}  // namespace

OnsetFeatures::OnsetFeatures(int channels, double sampleRate, uint32_t lengthFrames)
    : channels_(channels), factor_(decimationFactor(sampleRate)), sampleRate_(sampleRate) {
  decimatedRate_ = sampleRate / factor_;
  // The same hop duration at every rate (an even count: the window is two hops).
  hop_ = std::max(16, 2 * static_cast<int>(std::lround(decimatedRate_ * kHopAtTarget / kTargetRate / 2)));
  decimator_ = std::make_unique<Decimator>(hop_ * factor_, factor_);

  DFConfig config{};
  config.stepSize = static_cast<unsigned>(hop_);
  config.frameLength = static_cast<unsigned>(hop_ * 2);
  config.DFType = DF_COMPLEXSD;
  config.dbRise = 3;
  config.adaptiveWhitening = false;
  config.whiteningRelaxCoeff = -1;
  config.whiteningFloor = -1;
  detection_ = std::make_unique<DetectionFunction>(config);
  downBeat_ = std::make_unique<DownBeat>(static_cast<float>(decimatedRate_), kDownBeatFactor, hop_);
  downBeat_->setBeatsPerBar(4);

  pendingIn_.reserve(static_cast<size_t>(hop_ * factor_) * 2);
  decimated_.assign(hop_, 0.0);
  frame_.assign(hop_ * 2, 0.0);
  hopFloat_.assign(hop_, 0.0f);
  curves_.framesPerSecond = decimatedRate_ / hop_;
  const size_t expectedHops = lengthFrames / static_cast<size_t>(hop_ * factor_) + 2;
  curves_.broadband.reserve(expectedHops);
  curves_.low.reserve(expectedHops);
  curves_.mid.reserve(expectedHops);
  const int lowBins = std::max(2, static_cast<int>(kLowBandHz * hop_ * 2 / decimatedRate_));
  const int midBins = std::min(hop_, std::max(lowBins + 2, static_cast<int>(kMidBandHz * hop_ * 2 / decimatedRate_)));
  lowBins_ = static_cast<size_t>(lowBins) + 1;
  previousLowMagnitude_.assign(static_cast<size_t>(midBins) + 1, 0.0);
}

OnsetFeatures::~OnsetFeatures() = default;

double OnsetFeatures::downBeatRate() const { return decimatedRate_ / kDownBeatFactor; }

void OnsetFeatures::feed(const int16_t *interleaved, size_t frames) {
  const size_t need = static_cast<size_t>(hop_ * factor_);
  const double scale = 1.0 / (32768.0 * channels_);
  for (size_t f = 0; f < frames; ++f) {
    double sum = 0;
    for (int c = 0; c < channels_; ++c) sum += interleaved[f * channels_ + c];
    pendingIn_.push_back(sum * scale);
    if (pendingIn_.size() == need) {
      processHop();
      pendingIn_.clear();
    }
  }
}

void OnsetFeatures::finish() {
  if (pendingIn_.empty()) return;
  pendingIn_.resize(static_cast<size_t>(hop_ * factor_), 0.0);
  processHop();
  pendingIn_.clear();
}

void OnsetFeatures::processHop() {
  if (factor_ > 1) {
    decimator_->process(pendingIn_.data(), decimated_.data());
  } else {
    std::copy(pendingIn_.begin(), pendingIn_.end(), decimated_.begin());
  }
  std::copy(frame_.begin() + hop_, frame_.end(), frame_.begin());
  std::copy(decimated_.begin(), decimated_.end(), frame_.begin() + hop_);
  curves_.broadband.push_back(detection_->processTimeDomain(frame_.data()));

  // Log-compressed half-wave flux of the lowest bins: a kick or a bass note
  // starting, whatever plays above them.
  const double *magnitude = detection_->getSpectrumMagnitude();
  double flux = 0, midFlux = 0;
  for (size_t bin = 1; bin < previousLowMagnitude_.size(); ++bin) {
    const double now = std::log1p(100.0 * magnitude[bin]);
    const double rise = std::max(0.0, now - previousLowMagnitude_[bin]);
    if (bin < lowBins_) {
      flux += rise;
    } else {
      midFlux += rise;
    }
    previousLowMagnitude_[bin] = now;
  }
  curves_.low.push_back(flux);
  curves_.mid.push_back(midFlux);

  for (int i = 0; i < hop_; ++i) hopFloat_[i] = static_cast<float>(decimated_[i]);
  downBeat_->pushAudioBlock(hopFloat_.data());
}

}  // namespace vtbd
