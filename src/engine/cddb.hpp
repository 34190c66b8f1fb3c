// CDDB (freedb) disc identification from a disc's table of contents: the
// disc identifier and the argument text of a query request.
#pragma once

#include <cstddef>

#include "fmod_common.h"

// Room the query text needs at most, terminating zero included.
constexpr size_t kCddbQueryBufferSize = 2048;
// "%08x" and its terminating zero.
constexpr size_t kCddbDiscIdBufferSize = 9;

// The sum of the decimal digits of n; 0 for n <= 0.
int cddb_sum(int n);

// ((n mod 255) << 24) | (playing seconds << 8) | number of tracks, where n
// sums the digits of every track's start second.
unsigned int cddb_discid(const FMOD_CDTOC *toc);

// "%08x %d" (identifier, tracks), then each track's start in frames, then
// the lead-out in seconds; into `out` of kCddbQueryBufferSize bytes.
void dump_cddb_query(const FMOD_CDTOC *toc, char *out);
