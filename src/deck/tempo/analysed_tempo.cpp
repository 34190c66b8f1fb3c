/*
 * Keeps a fixed ring of song paths and tempi under one lock, and moves a live reading by octaves
 * towards a stored tempo. Storing and looking up both resolve the path before taking the lock, so
 * no file system call runs while it is held.
 */
#include "deck/tempo/analysed_tempo.hpp"

#include "engine/crit_sect.hpp"

#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

namespace deck {

namespace {

// Enough for a DJ's crate analysed ahead of a set; the oldest goes first.
constexpr size_t kRemembered = 64;

struct Entry {
  std::string path;
  float bpm = 0;
};

constinit CritSect g_analysedTempoLock{"AnalysedTempo"};
std::array<Entry, kRemembered> g_entries;
size_t g_next = 0;

// The same song by any spelling of its path (relative, through a link).
std::string songKey(const char *path) {
  char resolved[PATH_MAX];
  if (realpath(path, resolved)) return resolved;
  // A path that cannot be resolved is its own key, matched only by the same spelling.
  return path;
}

}  // namespace

void rememberAnalysedTempo(const char *path, float bpm) {
  if (!path || !*path) return;
  const std::string key = songKey(path);
  CRITSECT_SCOPE(scope, g_analysedTempoLock);
  for (Entry &e : g_entries) {
    if (e.path == key) {
      // A forgotten song keeps its slot with tempo 0, which lookups skip and a later analysis
      // refills.
      e.bpm = bpm > 0 ? bpm : 0;
      CRITSECT_LEAVE(scope);
      return;
    }
  }
  if (bpm > 0) {
    // Only new songs advance the ring; an update does not renew a slot's age.
    g_entries[g_next] = Entry{key, bpm};
    g_next = (g_next + 1) % kRemembered;
  }
  CRITSECT_LEAVE(scope);
}

float analysedTempo(const char *path) {
  if (!path || !*path) return 0;
  const std::string key = songKey(path);
  CRITSECT_SCOPE(scope, g_analysedTempoLock);
  float found = 0;
  for (const Entry &e : g_entries) {
    if (e.bpm > 0 && e.path == key) found = e.bpm;
  }
  CRITSECT_RETURN(scope, found);
}

float atAnalysedOctave(float live, float analysed) {
  if (!(live > 0) || !(analysed > 0) || !std::isfinite(live) || !std::isfinite(analysed)) return live;
  // Live 70 against analysed 174 gives log2 of about 1.31, rounded to 1, so 140 is returned.
  const double octaves = std::round(std::log2(static_cast<double>(analysed) / live));
  return static_cast<float>(live * std::exp2(octaves));
}

}  // namespace deck
