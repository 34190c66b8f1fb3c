#include "beat_analyser.hpp"

#include "beat_grid.hpp"
#include "harmonic_novelty.hpp"
#include "onset_curve_math.hpp"
#include "tempo_estimate.hpp"

#include <dsp/tempotracking/DownBeat.h>

#include <algorithm>
#include <array>

namespace vtbd {

namespace {

// More than this share of the song fitting best off a constant grid means
// the tempo moves (live drummer, tempo changes): follow the beats instead.
constexpr double kMaxConstantGridMisfit = 0.4;

// The curve value of hop i describes a window centred on sample i·hop of the
// decimated audio; the decimation filter delays it by a few samples more.
// Measured on clicks (see the component's tests): the onset shows one hop
// after the attack.
constexpr double kCurveLatencyHops = 1.0;

}  // namespace

BeatAnalyser::BeatAnalyser(int channels, double sampleRate, uint32_t lengthFrames)
    : features_(channels, sampleRate, lengthFrames) {}

void BeatAnalyser::feed(const int16_t *interleaved, size_t frames) {
  if (finished_ || frames == 0) return;
  features_.feed(interleaved, frames);
  framesFed_ += frames;
}

void BeatAnalyser::finish() {
  if (finished_) return;
  features_.finish();
  finished_ = true;
}

std::vector<int> BeatAnalyser::barPositions(const std::vector<double> &beatFrames) {
  std::vector<int> positions(beatFrames.size(), 1);
  if (beatFrames.size() < 8) {
    for (size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<int>(i % 4) + 1;
    return positions;
  }
  size_t length = 0;
  const float *audio = features_.downBeat().getBufferedAudio(length);
  std::vector<int> downbeats;
  features_.downBeat().findDownBeats(audio, length, beatFrames, downbeats);
  // The finder answers the downbeats of one bar phase; take the phase most of
  // them agree on, so that one misplaced bar does not shift the count.
  std::array<int, 4> votes{};
  for (int index : downbeats) {
    if (index >= 0) ++votes[static_cast<size_t>(index) % 4];
  }
  const int phase = static_cast<int>(std::max_element(votes.begin(), votes.end()) - votes.begin());
  for (size_t i = 0; i < positions.size(); ++i) {
    positions[i] = static_cast<int>((i + 4 - static_cast<size_t>(phase)) % 4) + 1;
  }
  return positions;
}

BeatAnalysisResult BeatAnalyser::analyse(bool wantBeats) {
  finish();
  BeatAnalysisResult result;
  const OnsetCurves &curves = features_.curves();
  const double fps = curves.framesPerSecond;
  const std::vector<double> broadband = emphasiseOnsets(curves.broadband, fps);
  const std::vector<double> low = emphasiseOnsets(curves.low, fps);
  std::vector<double> combined(broadband.size());
  for (size_t i = 0; i < combined.size(); ++i) combined[i] = broadband[i] + low[i];

  size_t audioLength = 0;
  const float *audio = features_.downBeat().getBufferedAudio(audioLength);
  const HarmonySpectra harmony(audio, audioLength, features_.downBeatRate());
  const double bpm = estimateTempo(combined, fps, harmony);
  if (bpm <= 0) return result;
  BeatGrid grid = fitConstantGrid(combined, fps, bpm);
  if (gridMisfit(combined, fps, grid) > kMaxConstantGridMisfit) {
    BeatGrid tracked = trackBeats(combined, fps, bpm);
    if (tracked.beats.size() >= 2) grid = std::move(tracked);
  }
  result.bpm = grid.bpm > 0 ? grid.bpm : bpm;
  if (!wantBeats) return result;

  const std::vector<int> bars = barPositions(grid.beats);
  const double msPerFrame = 1000.0 / fps;
  result.beats.reserve(grid.beats.size());
  for (size_t i = 0; i < grid.beats.size(); ++i) {
    const double ms = (grid.beats[i] - kCurveLatencyHops) * msPerFrame;
    result.beats.push_back(Beat{std::max(0.0, ms), bars[i], grid.salience[i]});
  }
  return result;
}

}  // namespace vtbd
