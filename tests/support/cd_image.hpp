// Audio-CD images (BIN/CUE) written at test time. The BIN is sparse: each
// track holds a known signal for its first seconds and silence after, so a
// six-minute disc costs a few megabytes of real writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testaudio {

struct CdImageTrack {
  uint32_t startSector;  // offset in the image, in 1/75 s sectors (0 = the disc's 0:02.00)
  double toneHz;         // the track's tone (both channels, right a fifth above)
};

// Writes `name`.bin and `name`.cue in `dir`; answers the CUE's path.
// `totalSectors` is the image's length (the lead-out sits there);
// `signalSeconds` of each track carry the signal, the rest is silence.
std::string writeCdImage(const std::string &dir, const std::string &name, const std::vector<CdImageTrack> &tracks,
                         uint32_t totalSectors, double signalSeconds = 8.0);

// The sample the image holds at `frame` of a track (0-based, from the
// track's start) on `channel`, 0 after the signal's end: a tone with a
// little deterministic noise, so that no two frames are alike.
int16_t cdImageSample(const CdImageTrack &track, size_t trackIndex, uint64_t frame, int channel, double signalSeconds = 8.0);

// The two-track disc used across the CD tests: tracks at 0:02.00 and
// 3:00.00, lead-out at 6:00.00, tones of 440 Hz and 1000 Hz.
std::vector<CdImageTrack> twoTrackDisc();
constexpr uint32_t kTwoTrackDiscSectors = 26850;

}  // namespace testaudio
