#include "deck/tempo/bpm_counter.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "deck/tempo/bpm_detect.hpp"
#include "engine/debug_log.hpp"

namespace {

constexpr float kMagnitudeScale = 16384.0f;

int16_t magnitudeSample(float x) {
  const float scaled = std::fabs(x) * kMagnitudeScale;
  if (!(scaled < 32767.0f)) return std::isnan(scaled) ? 0 : 32767;  // louder than twice full scale
  return static_cast<int16_t>(scaled);
}

}  // namespace

void BPMCounterPassThrough(const float *in, float *out, unsigned int length, int inchannels, int outchannels) {
  if (in == nullptr || out == nullptr || length == 0 || inchannels <= 0 || outchannels <= 0) return;
  if (inchannels == outchannels) {
    if (in != out) std::memmove(out, in, static_cast<size_t>(length) * static_cast<size_t>(inchannels) * sizeof(float));
    return;
  }
  for (size_t frame = 0; frame < length; ++frame) {
    const float *src = in + frame * static_cast<size_t>(inchannels);
    float *dst = out + frame * static_cast<size_t>(outchannels);
    for (int c = 0; c < outchannels; ++c) dst[c] = c < inchannels ? src[c] : 0.0f;
  }
}

// Mixer thread.
void BPMCounterFeed(BPMDetect &detector, const float *in, unsigned int length, int inchannels) {
  int16_t *scratch = detector.scratchBlock();
  if (scratch == nullptr || !detector.isUsable() || in == nullptr || inchannels <= 0) return;
  const bool stereo = detector.getChannels() == 2;
  for (unsigned int start = 0; start < length;) {
    const unsigned int piece = std::min(BPMDetect::kScratchFrames, length - start);
    for (unsigned int f = 0; f < piece; ++f) {
      const float *frame = in + static_cast<size_t>(start + f) * static_cast<size_t>(inchannels);
      const int16_t left = magnitudeSample(frame[0]);
      const int16_t right = inchannels > 1 ? magnitudeSample(frame[1]) : left;
      if (stereo) {
        scratch[2 * f] = left;
        scratch[2 * f + 1] = right;
      } else {
        scratch[f] = static_cast<int16_t>((left + right) / 2);
      }
    }
    detector.inputSamples(scratch, static_cast<int>(piece));
    start += piece;
  }
}

// Mixer thread of the deck's card: runs once per mixed block.
FMOD_RESULT BPMCounter(FMOD_DSP_STATE *dsp_state, float *inbuffer, float *outbuffer, unsigned int length,
                       int inchannels, int outchannels) {
  if (dsp_state == nullptr) return FMOD_ERR_MEMORY;
  // The unit never alters the sound, and passes it on even when it cannot
  // measure: an unwritten output would be noise.
  BPMCounterPassThrough(inbuffer, outbuffer, length, inchannels, outchannels);

  auto *unit = reinterpret_cast<FMOD::DSP *>(dsp_state->instance);
  if (unit == nullptr) {
    debugMsg("NO fdsp!\n");
    return FMOD_OK;
  }
  void *userData = nullptr;
  if (unit->getUserData(&userData) != FMOD_OK) userData = nullptr;
  auto *detector = static_cast<BPMDetect *>(userData);
  if (detector == nullptr) {
    debugMsg("NO bpm!\n");
    return FMOD_OK;
  }
  BPMCounterFeed(*detector, inbuffer, length, inchannels);
  return FMOD_OK;
}
