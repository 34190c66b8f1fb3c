/*
 * Turns speaker levels into a matrix with one row per device channel and one column per input
 * channel. Both builders zero the whole matrix, then ask deviceChannelOf where each speaker lands
 * and skip those that answer -1, so a speaker without an output is dropped. Nothing is kept
 * between calls.
 */
#include "speaker_matrix.hpp"

#include <cstring>

namespace soundlib {

int deviceChannelOf(FMOD_SPEAKERMODE mode, int outputs, int speaker) {
  int channel = -1;
  switch (mode) {
    case FMOD_SPEAKERMODE_RAW:
      channel = speaker;
      break;
    case FMOD_SPEAKERMODE_MONO:
      channel = speaker <= FMOD_SPEAKER_FRONT_RIGHT ? 0 : -1;
      break;
    case FMOD_SPEAKERMODE_STEREO:
      channel = speaker <= FMOD_SPEAKER_FRONT_RIGHT ? speaker : -1;
      break;
    case FMOD_SPEAKERMODE_QUAD: {
      // Indexed by speaker number: back left (4) and back right (5) move down to channels 2 and 3,
      // because centre and low frequency take none here.
      static const int map[8] = {0, 1, -1, -1, 2, 3, -1, -1};
      channel = speaker >= 0 && speaker < 8 ? map[speaker] : -1;
      break;
    }
    case FMOD_SPEAKERMODE_SURROUND: {
      static const int map[8] = {0, 1, 2, -1, 3, 4, -1, -1};
      channel = speaker >= 0 && speaker < 8 ? map[speaker] : -1;
      break;
    }
    default:  // 5.1 and 7.1 follow the speaker order
      channel = speaker >= 0 && speaker < 8 ? speaker : -1;
      break;
  }
  // The device may have fewer channels than the mode names: 5.1 with 4 outputs answers -1 for
  // speaker 5.
  return channel >= 0 && channel < outputs ? channel : -1;
}

void defaultMatrix(SpeakerMatrix &matrix, int inputs, FMOD_SPEAKERMODE mode, int outputs) {
  std::memset(matrix, 0, sizeof matrix);
  if (inputs == 1) {
    for (int s = FMOD_SPEAKER_FRONT_LEFT; s <= FMOD_SPEAKER_FRONT_RIGHT; ++s) {
      int d = deviceChannelOf(mode, outputs, s);
      if (d >= 0) matrix[d][0] = 1.0f;
    }
    return;
  }
  for (int i = 0; i < inputs && i < kMaxChannelsPerFrame; ++i) {
    int d = deviceChannelOf(mode, outputs, i);
    if (d >= 0) matrix[d][i] = 1.0f;
  }
}

void speakerMixMatrix(SpeakerMatrix &matrix, const float levels[8], int inputs, FMOD_SPEAKERMODE mode, int outputs) {
  std::memset(matrix, 0, sizeof matrix);
  for (int s = 0; s < 8; ++s) {
    const int d = deviceChannelOf(mode, outputs, s);
    if (d < 0) continue;
    const float level = levels[s];
    if (inputs == 1) {
      // Added, not assigned: in mono mode both front speakers share channel 0, so levels 0.5 and
      // 0.25 give 0.75.
      matrix[d][0] += level;
    } else if (inputs == 2) {
      switch (s) {
        case FMOD_SPEAKER_FRONT_CENTER:
        case FMOD_SPEAKER_LOW_FREQUENCY:
          matrix[d][0] += 0.5f * level;
          matrix[d][1] += 0.5f * level;
          break;
        case FMOD_SPEAKER_FRONT_LEFT:
        case FMOD_SPEAKER_BACK_LEFT:
        case FMOD_SPEAKER_SIDE_LEFT:
          matrix[d][0] += level;
          break;
        default:
          matrix[d][1] += level;
          break;
      }
    } else if (s < inputs) {
      matrix[d][s] += level;
    }
  }
}

}  // namespace soundlib
