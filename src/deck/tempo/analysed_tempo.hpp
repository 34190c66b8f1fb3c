// The tempi the beat analysis found, kept for the decks that play those
// songs: the live detector hears a beat at one octave or another (half-time
// drums over a fast bass read as their half, an off-beat skank as the
// double), the analysis weighed the whole song. A deck shows its live
// reading at the analysed octave.
//
// Threads: control threads only (the analysis's caller records, a deck's
// GetBPM looks up); a lock of its own, innermost but for the debug log.
#pragma once

namespace deck {

// Remembers the tempo of the song at `path` (the last few dozen songs
// analysed); a tempo of 0 or less forgets it.
void rememberAnalysedTempo(const char *path, float bpm);

// The tempo the analysis found for the song at `path`, 0 when it was not
// analysed (or not recently).
float analysedTempo(const char *path);

// `live` moved by whole octaves to the nearest of `analysed` (both at the
// same speed); `live` itself when either is not a tempo.
float atAnalysedOctave(float live, float analysed);

}  // namespace deck
