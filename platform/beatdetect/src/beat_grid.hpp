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

// `curve`: emphasised onset curve; `snares`: emphasised onsets of the snare
// register (its loud hits decide which phase is the beat); `bpm`: estimated
// tempo (> 0).
BeatGrid fitConstantGrid(const std::vector<double> &curve, const std::vector<double> &snares,
                         double framesPerSecond, double bpm);

// A loop (too short for a tempo from its periodicity): its length is a whole
// number of beats, so the grid is the count of beats whose pulse the onsets
// follow best, read around the loop. `loopFrames`: its exact length in
// curve frames. An empty grid where nothing in it recurs.
BeatGrid fitLoopGrid(const std::vector<double> &curve, const std::vector<double> &accents,
                     double framesPerSecond, double loopFrames);

// Share of the song's sounding stretches (16 beats each) that fit best more
// than 50 ms off the grid: near 0 for music that keeps one tempo.
double gridMisfit(const std::vector<double> &curve, double framesPerSecond, const BeatGrid &grid);

// Where the song changes its tempo. `kind` None: one tempo throughout (a
// syncopated groove included); Step: a tempo up to `at` (curve frame) and
// another after it, each steady; Gradual: the tempo moves otherwise (a
// ramp, a live drummer).
struct TempoChange {
  enum Kind { None, Step, Gradual } kind = None;
  double at = 0;
  double bpmBefore = 0, bpmAfter = 0;
};
TempoChange findTempoChange(const std::vector<double> &curve, double framesPerSecond, double bpm);

// Constant grids on either side of a step, joined at it.
BeatGrid fitSteppedGrid(const std::vector<double> &curve, const std::vector<double> &snares,
                        double framesPerSecond, const TempoChange &step);

// Beats tracked one by one (dynamic programming over the onset curve), for
// music whose tempo moves.
BeatGrid trackBeats(const std::vector<double> &curve, double framesPerSecond, double bpm);

}  // namespace vtbd
