// Limits shared by the decoders that synthesise their sound (tracker
// modules, MIDI). Their files are tiny, yet a few bytes can describe hours:
// without a bound, decoding one into memory would allocate without end.
#pragma once

#include <cstdint>

namespace soundlib {

// One hour at 44.1 kHz: longer than any song, and in memory (16-bit
// stereo) about 635 MB, the same as an hour-long WAV file. The fuzzing
// build lowers it (-DDE_MAX_SYNTHESISED_SECONDS) so that a few bytes
// claiming an hour cost each run seconds, not minutes.
#ifndef DE_MAX_SYNTHESISED_SECONDS
#define DE_MAX_SYNTHESISED_SECONDS 3600
#endif
constexpr uint64_t kMaxSynthesisedFrames = uint64_t{DE_MAX_SYNTHESISED_SECONDS} * 44100ull;

}  // namespace soundlib
