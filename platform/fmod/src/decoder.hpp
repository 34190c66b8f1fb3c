// One decoder class per family of formats. Every decoder delivers
// interleaved signed 16-bit PCM, whatever the width of its source, so every
// consumer reads well-formed 16-bit samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "byte_source.hpp"
#include "fmod_common.h"

namespace soundlib {

struct PcmInfo {
  int channels = 0;
  int rate = 0;
  int sourceBits = 16;  // width of the source's samples, for diagnostics only
  FMOD_SOUND_TYPE type = FMOD_SOUND_TYPE_UNKNOWN;
  uint64_t frames = 0;      // length in PCM frames
  bool framesExact = true;  // false: an estimate (quick MPEG length)
};

struct OpenOptions {
  std::string extension;        // lower-case, without the dot; a hint for the probe order only
  bool accurateLength = false;  // FMOD_ACCURATETIME or FMOD_MPEGSEARCH: exact length, full scan allowed
};

class Decoder {
 public:
  virtual ~Decoder() = default;
  const PcmInfo &info() const { return info_; }
  // Decodes up to `frames` frames into `out`; answers the frames delivered.
  // Fewer than asked only at the end of the sound (or where the rest is unreadable).
  virtual size_t read(int16_t *out, size_t frames) = 0;
  // Moves to PCM frame `frame` (clamped to the length); the next read starts there.
  virtual bool seek(uint64_t frame) = 0;

 protected:
  PcmInfo info_{};
};

// A probe takes ownership of the source when it succeeds. On failure it
// answers null, leaves the source to the caller and sets `why` (normally
// FMOD_ERR_FORMAT: not this family).
using DecoderProbe = std::unique_ptr<Decoder> (*)(std::unique_ptr<ByteSource> &source, const OpenOptions &options,
                                                  FMOD_RESULT &why);

}  // namespace soundlib
