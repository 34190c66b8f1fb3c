// Just enough WAV for the benchmark: 16-bit PCM with the 44-byte header.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace bench {

// Writes the header for `frames` frames (call again at the end to fix sizes).
void writeWavHeader(std::FILE *f, int rate, int channels, uint32_t frames);

}  // namespace bench
