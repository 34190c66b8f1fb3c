// Runs vt_bd over PCM held in memory, block by block as the engine feeds it.
#pragma once

#include "vt_bd.h"

#include <cstdint>
#include <vector>

namespace beattest {

struct Analysis {
  int initResult = 0, configResult = 0, findResult = 0, deinitResult = 0;
  unsigned blockBytes = 0;
  float bpm = -1;
  std::vector<BeatEvent> events;  // copies, `next` cleared
};

Analysis analyse(const std::vector<int16_t> &interleaved, int channels, int rate, unsigned mode = 2);

// Short clicks (a decaying 2 kHz burst over a thump) at the given times, on
// low noise so that the silence between them is not digital zero.
std::vector<int16_t> clicks(const std::vector<double> &seconds, double length, int channels, int rate);

std::vector<double> beatTimes(double bpm, double firstSeconds, double untilSeconds);

std::vector<double> eventSeconds(const Analysis &analysis);

}  // namespace beattest
