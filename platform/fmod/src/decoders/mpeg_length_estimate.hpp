// The quick length of an MPEG audio stream whose first frame carries no frame
// count (no Xing, Info or VBRI header): frames are sampled at a few dozen
// places across the file and their mean size gives the frame count. The first
// frame's bitrate alone is far off for VBR material whose loudness varies.
#pragma once

#include <cstdint>

#include "../byte_source.hpp"

namespace soundlib {

struct MpegLengthEstimate {
  bool hasFrameCountHeader = false;  // the first frame counts the frames: trust the decoder
  uint64_t samples = 0;              // per channel; 0 when no estimate could be made
  uint64_t frames = 0;               // MPEG frames counted one by one at the head (for diagnostics)
};

// Reads little: the tags at both ends and a few KiB at each sampling place.
// Leaves the source's position where it was.
MpegLengthEstimate estimateMpegLength(ByteSource &source);

}  // namespace soundlib
