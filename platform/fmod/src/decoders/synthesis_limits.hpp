// Limits shared by the decoders that synthesise their sound (tracker
// modules, MIDI). Their files are tiny, yet a few bytes can describe hours:
// without a bound, decoding one into memory would allocate without end.
#pragma once

#include <cstdint>

namespace soundlib {

// One hour at 44.1 kHz: longer than any song, and in memory (16-bit
// stereo) about 635 MB, the same as an hour-long WAV file.
constexpr uint64_t kMaxSynthesisedFrames = 3600ull * 44100ull;

}  // namespace soundlib
