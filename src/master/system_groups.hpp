// System groups of the logical-card tables: maximal runs of consecutive
// cards that share one output system. Master units belong to a group.
//
// Threads: control threads, under the core's lock.
#pragma once

#include "engine/engine_state.hpp"

// Calls f(first, end) for each system group: cards [first, end) share one system.
template <typename F>
void forEachSystemGroup(F &&f) {
  int first = 0;
  while (first < g_soundcardcount) {
    int end = first + 1;
    while (end < g_soundcardcount && g_Systems[end] == g_Systems[first]) ++end;
    f(first, end);
    first = end;
  }
}

// Whether any card of the group [first, end) has a loaded deck on it. A deck
// on the rear pair of a four-speaker card keeps the group's master units
// working although the front pair (the group's first card) is unused.
inline bool systemGroupInUse(int first, int end) {
  for (int card = first; card < end; ++card)
    if (g_SystemsUseCount[card] != 0) return true;
  return false;
}

// The group's single unit of a per-card list, or null.
inline FMOD::DSP *groupUnit(const PerCardDspLists &lists, int first) {
  return lists[first].empty() ? nullptr : lists[first][0];
}
