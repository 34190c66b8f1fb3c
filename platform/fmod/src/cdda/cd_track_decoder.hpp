// One audio track of a disc as a decoder: 44.1 kHz 16-bit stereo, read
// sector by sector, seekable to the sample.
#pragma once

#include <memory>

#include "cdda/cd_disc.hpp"
#include "decoder.hpp"

namespace soundlib {

std::unique_ptr<Decoder> makeCdTrackDecoder(std::shared_ptr<CdDisc> disc, const CdTrack &track);

}  // namespace soundlib
