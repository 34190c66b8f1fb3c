// Comparisons of decoded 16-bit PCM for the format tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace pcmcmp {

// Largest sample difference allowed between a read after a seek and the
// same frames read straight through. Decoders that re-create their state
// exactly are held to 0.
constexpr int kModuleSeekTolerance = 0;
constexpr int kAacSeekTolerance = 0;

// RMS of interleaved stereo frames [from, to).
inline double rms(const std::vector<int16_t> &pcm, size_t fromFrame, size_t toFrame, int channels = 2) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = fromFrame * channels; i < toFrame * channels && i < pcm.size(); ++i, ++n) sum += double(pcm[i]) * pcm[i];
  return n ? std::sqrt(sum / n) : 0.0;
}

// Whether `got` equals `whole` from sample `offset` on, within `tolerance`.
inline bool sameWithin(const std::vector<int16_t> &got, const std::vector<int16_t> &whole, size_t offset, int tolerance) {
  if (offset + got.size() > whole.size()) return false;
  for (size_t i = 0; i < got.size(); ++i)
    if (std::abs(got[i] - whole[offset + i]) > tolerance) return false;
  return true;
}

inline std::string firstDifference(const std::vector<int16_t> &got, const std::vector<int16_t> &whole, size_t offset) {
  std::ostringstream s;
  int worst = 0;
  size_t differing = 0;
  for (size_t i = 0; i < got.size() && offset + i < whole.size(); ++i) {
    int d = std::abs(got[i] - whole[offset + i]);
    if (d && !differing++) s << "first difference at sample " << i << ": " << got[i] << " vs " << whole[offset + i];
    if (d > worst) worst = d;
  }
  s << "; " << differing << " samples differ, largest difference " << worst;
  return s.str();
}

}  // namespace pcmcmp
