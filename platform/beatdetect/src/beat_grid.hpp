// Beat positions from a tempo: a constant grid fitted to the whole song where
// the music keeps its tempo, the tracked beats where it does not.
#pragma once

#include <vector>

namespace vtbd {

struct BeatGrid {
  double bpm = 0;
  std::vector<double> beats;      // curve frames, ascending
  std::vector<double> salience;   // 0..1 per beat
  bool constantTempo = true;
};

// `curve`: emphasised onset curve; `bpm`: estimated tempo (> 0).
BeatGrid fitConstantGrid(const std::vector<double> &curve, double framesPerSecond, double bpm);

// Share of the song's sounding stretches (16 beats each) that fit best more
// than 50 ms off the grid: near 0 for music that keeps one tempo.
double gridMisfit(const std::vector<double> &curve, double framesPerSecond, const BeatGrid &grid);

// Beats tracked one by one (dynamic programming over the onset curve), for
// music whose tempo moves.
BeatGrid trackBeats(const std::vector<double> &curve, double framesPerSecond, double bpm);

}  // namespace vtbd
