/*
 * Builds the 44-byte PCM header in memory, byte by byte in little-endian order whatever the
 * host's, and writes it at the start of the file.
 */
#include "wav_file.hpp"

#include <cstring>

namespace bench {

namespace {
void put32(unsigned char *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void put16(unsigned char *p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
}  // namespace

void writeWavHeader(std::FILE *f, int rate, int channels, uint32_t frames) {
  unsigned char h[44];
  const uint32_t dataBytes = frames * static_cast<uint32_t>(channels) * 2;
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36.
  put32(h + 4, 36 + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, 1);  // PCM
  put16(h + 22, static_cast<uint16_t>(channels));
  put32(h + 24, static_cast<uint32_t>(rate));
  put32(h + 28, static_cast<uint32_t>(rate * channels * 2));
  put16(h + 32, static_cast<uint16_t>(channels * 2));
  put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, dataBytes);
  // Leaves the position at byte 44, where samples follow.
  std::fseek(f, 0, SEEK_SET);
  std::fwrite(h, 1, sizeof h, f);
}

}  // namespace bench
