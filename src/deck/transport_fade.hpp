// The short fades of a deck's transport: at loop seams, seeks, play, pause
// and stop. A few milliseconds: long enough that no event steps further than
// the music itself does, short enough to keep a cue or a loop on the beat.
//
// Threads: any; nothing here allocates or locks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace deck {

constexpr double kTransportFadeSeconds = 0.005;

// Frames of a transport fade at `rate` Hz (at least 16).
int transportFadeFrames(int rate);

// Gain of frame `k` of `frames` fading in: a raised cosine from 0 to 1. A
// fade out is 1 minus it, so the two sum to 1 at every frame.
float fadeInGain(size_t k, int frames);

// In place: dst = dst faded in + tail faded out, over `n` frames from frame
// `from` of a fade of `fadeFrames`; samples in the song's format (16-bit or
// 8-bit signed, interleaved).
void crossfadeSamples(unsigned char *dst, const unsigned char *tail, size_t n, size_t from, int fadeFrames,
                      int channels, int bytesPerSample);

}  // namespace deck
