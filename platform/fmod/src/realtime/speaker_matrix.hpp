// The fader's speaker matrix: device channel x input channel levels, built
// from speaker levels the way setSpeakerMix and setSpeakerLevels describe.
#pragma once

#include "channel_slot.hpp"
#include "fmod_common.h"

namespace soundlib {

using SpeakerMatrix = float[kMaxChannelsPerFrame][kMaxChannelsPerFrame];

// The device channel that carries `speaker` in `mode` on a device mixed
// with `outputs` channels; -1 when it has none. Raw mode addresses the
// device's channels directly by speaker number.
int deviceChannelOf(FMOD_SPEAKERMODE mode, int outputs, int speaker);

// What a fresh channel plays: mono on both front speakers, stereo left and
// right, more channels speaker by speaker.
void defaultMatrix(SpeakerMatrix &matrix, int inputs, FMOD_SPEAKERMODE mode, int outputs);

// setSpeakerMix: for a one-channel source each speaker gets its level times
// the input; for two channels the left-side speakers take input 0 and the
// right-side ones input 1, centre and low frequency both at half weight;
// wider sources feed speaker n from input n.
void speakerMixMatrix(SpeakerMatrix &matrix, const float levels[8], int inputs, FMOD_SPEAKERMODE mode, int outputs);

}  // namespace soundlib
