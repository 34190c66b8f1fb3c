/*
 * Turns a CD's table of contents into the disc id and query text used for CDDB lookups. Both start
 * from the clamped track count, and the entry just past the last track is read as the lead-out.
 * The query begins with the id, so the two agree.
 */
#include "engine/cddb.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// A table handed over with a stray count must not make us read past its
// 100 entries (99 tracks and the lead-out).
int trackCount(const FMOD_CDTOC *toc) { return std::clamp(toc->numtracks, 0, 99); }

int startSeconds(const FMOD_CDTOC *toc, int i) { return toc->min[i] * 60 + toc->sec[i]; }

}  // namespace

// Adds the decimal digits: 152 gives 8. Zero or a negative number gives 0.
int cddb_sum(int n) {
  int sum = 0;
  while (n > 0) {
    sum += n % 10;
    n /= 10;
  }
  return sum;
}

unsigned int cddb_discid(const FMOD_CDTOC *toc) {
  const int tracks = trackCount(toc);
  int n = 0;
  for (int i = 0; i < tracks; ++i) n += cddb_sum(startSeconds(toc, i));
  const int t = startSeconds(toc, tracks) - startSeconds(toc, 0);
  // One track starting at 0:02 with the lead-out at 4:02 has digit sum 2 and length 240 (hex f0),
  // giving 0200f001.
  return (static_cast<unsigned int>(n % 255) << 24) | (static_cast<unsigned int>(t) << 8) |
         static_cast<unsigned int>(tracks);
}

void dump_cddb_query(const FMOD_CDTOC *toc, char *out) {
  const int tracks = trackCount(toc);
  char head[1024];
  std::snprintf(head, sizeof head, "%08x %d", cddb_discid(toc), tracks);
  size_t used = static_cast<size_t>(std::snprintf(out, kCddbQueryBufferSize, "%s", head));
  auto append = [&](int value) {
    if (used >= kCddbQueryBufferSize - 1) return;
    const int wrote = std::snprintf(out + used, kCddbQueryBufferSize - used, " %d", value);
    // snprintf returns the length it wanted, even when it cut the text, so used is capped to stay
    // inside the buffer.
    if (wrote > 0) used = std::min(kCddbQueryBufferSize - 1, used + static_cast<size_t>(wrote));
  };
  // Track offsets are in frames, 75 to the second: 0:02 is 150. The lead-out appended afterwards
  // is in whole seconds.
  for (int i = 0; i < tracks; ++i) append(toc->min[i] * 4500 + toc->sec[i] * 75 + toc->frame[i]);
  append(startSeconds(toc, tracks));
  out[std::min(used, kCddbQueryBufferSize - 1)] = '\0';
}
