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

// Shorter audio holds too few beats for a tempo from its periodicity (four
// beats of the slowest tempo scanned, and some to compare): it is taken for a
// loop, whose length is whole beats.
constexpr double kShortestSongSeconds = 6.0;
// The most audio a caller may configure and not feed (its last part block).
constexpr uint64_t kLongestUnfedTail = 1 << 16;

// How much each mark of a bar's first beat counts (see barPositions).
constexpr double kChangeWeight = 1.0;
constexpr double kKickWeight = 0.5;
constexpr double kBackbeatWeight = 0.5;

}  // namespace

BeatAnalyser::BeatAnalyser(int channels, double sampleRate, uint32_t lengthFrames)
    : features_(channels, sampleRate, lengthFrames), lengthFrames_(lengthFrames) {}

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

std::vector<int> BeatAnalyser::barPositions(const std::vector<double> &beatFrames, const std::vector<double> &low,
                                            const std::vector<double> &mid) {
  std::vector<int> positions(beatFrames.size(), 1);
  if (beatFrames.size() < 8) {
    for (size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<int>(i % 4) + 1;
    return positions;
  }
  // What marks the bar's first beat, each measured per position in the bar
  // and compared between the four: the music changes there (new chord, bass
  // note, a crash: the spectral difference across the beat), the kick is
  // there rather than on the beats either side, and the snare or clap falls
  // on the two beats between (the backbeat) rather than on it.
  size_t length = 0;
  const float *audio = features_.downBeat().getBufferedAudio(length);
  std::vector<int> downbeats;
  features_.downBeat().findDownBeats(audio, length, beatFrames, downbeats);
  std::vector<double> change;
  features_.downBeat().getBeatSD(change);
  std::array<double, 4> changeAt{}, kickAt{}, snareAt{};
  std::array<int, 4> beatsAt{}, changesAt{};
  for (size_t i = 0; i < beatFrames.size(); ++i) {
    const size_t slot = i % 4;
    kickAt[slot] += peakNear(low, beatFrames[i], 1.5);
    snareAt[slot] += peakNear(mid, beatFrames[i], 1.5);
    ++beatsAt[slot];
    // Entry i - 1 compares the spans before and after beat i.
    if (i >= 1 && i - 1 < change.size()) {
      changeAt[slot] += change[i - 1];
      ++changesAt[slot];
    }
  }
  auto spread = [](std::array<double, 4> v, const std::array<int, 4> &counts) {
    for (size_t s = 0; s < 4; ++s) v[s] = counts[s] ? v[s] / counts[s] : 0.0;
    const double lo = *std::min_element(v.begin(), v.end()), hi = *std::max_element(v.begin(), v.end());
    const double mean = (v[0] + v[1] + v[2] + v[3]) / 4;
    for (double &x : v) x = hi > lo ? (x - mean) / (hi - lo) : 0.0;
    return v;
  };
  const auto changes = spread(changeAt, changesAt), kicks = spread(kickAt, beatsAt), snares = spread(snareAt, beatsAt);
  size_t phase = 0;
  double best = -1e9;
  for (size_t p = 0; p < 4; ++p) {
    const size_t second = (p + 1) % 4, third = (p + 2) % 4, fourth = (p + 3) % 4;
    const double score = kChangeWeight * changes[p] + kKickWeight * (kicks[p] - 0.5 * (kicks[second] + kicks[fourth])) +
                         kBackbeatWeight * (0.5 * (snares[second] + snares[fourth]) - 0.5 * (snares[p] + snares[third]));
    if (score > best) {
      best = score;
      phase = p;
    }
  }
  for (size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<int>((i + 4 - phase) % 4) + 1;
  return positions;
}

BeatAnalysisResult BeatAnalyser::analyse(bool wantBeats) {
  finish();
  BeatAnalysisResult result;
  const OnsetCurves &curves = features_.curves();
  const double fps = curves.framesPerSecond;
  const std::vector<double> broadband = emphasiseOnsets(curves.broadband, fps);
  const std::vector<double> low = emphasiseOnsets(curves.low, fps);
  const std::vector<double> mid = emphasiseOnsets(curves.mid, fps);
  std::vector<double> combined(broadband.size()), accents(broadband.size());
  for (size_t i = 0; i < combined.size(); ++i) {
    combined[i] = broadband[i] + low[i];
    accents[i] = low[i] + mid[i];
  }

  size_t audioLength = 0;
  const float *audio = features_.downBeat().getBufferedAudio(audioLength);
  const HarmonySpectra harmony(audio, audioLength, features_.downBeatRate());
  BeatGrid grid;
  // A loop's length is the file's: the caller feeds whole blocks only and
  // leaves the last part block out, which would shorten the loop's beats.
  const uint64_t loopLength =
      lengthFrames_ >= framesFed_ && lengthFrames_ <= framesFed_ + kLongestUnfedTail ? lengthFrames_ : framesFed_;
  const double loopFrames = static_cast<double>(loopLength) / features_.sampleRate() * fps;
  if (loopFrames < kShortestSongSeconds * fps) {
    grid = fitLoopGrid(combined, accents, fps, loopFrames);
    if (grid.beats.empty()) return result;
  } else {
    const double bpm = estimateTempo(combined, accents, fps, harmony);
    if (bpm <= 0) return result;
    grid = fitConstantGrid(combined, mid, fps, bpm);
    // Only a song whose local tempo moves leaves its constant grid: a busy
    // syncopated groove can fit a shifted grid better here and there, and
    // still keeps one tempo.
    const TempoChange change = findTempoChange(combined, fps, grid.bpm > 0 ? grid.bpm : bpm);
    if (change.kind == TempoChange::Step) {
      BeatGrid stepped = fitSteppedGrid(combined, mid, fps, change);
      if (stepped.beats.size() >= 2) grid = std::move(stepped);
    } else if (change.kind == TempoChange::Gradual && gridMisfit(combined, fps, grid) > kMaxConstantGridMisfit) {
      BeatGrid tracked = trackBeats(combined, fps, bpm);
      if (tracked.beats.size() >= 2) grid = std::move(tracked);
    }
    if (grid.bpm <= 0) grid.bpm = bpm;
  }
  result.bpm = grid.bpm;
  if (!wantBeats) return result;

  const std::vector<int> bars = barPositions(grid.beats, low, mid);
  const double msPerFrame = 1000.0 / fps;
  result.beats.reserve(grid.beats.size());
  for (size_t i = 0; i < grid.beats.size(); ++i) {
    const double ms = (grid.beats[i] - kCurveLatencyHops) * msPerFrame;
    result.beats.push_back(Beat{std::max(0.0, ms), bars[i], grid.salience[i]});
  }
  return result;
}

}  // namespace vtbd
