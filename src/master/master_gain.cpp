#include "master/master_gain.hpp"

#include <algorithm>
#include <atomic>

#include "engine/vt_core.hpp"
#include "fmod.hpp"

// Thread: mixer thread of the unit's system. Its two odd situations (no
// gain, no buffers) are not written to the debug log as they would be on a
// control thread: this thread does no file I/O and takes no lock.
FMOD_RESULT MasterGainFactor(FMOD_DSP_STATE *state, float *inbuffer, float *outbuffer, unsigned int length,
                             int inchannels, int /*outchannels*/) {
  if (!state || !state->instance || length == 0 || inchannels == 0) return FMOD_ERR_MEMORY;

  void *userData = nullptr;
  reinterpret_cast<FMOD::DSP *>(state->instance)->getUserData(&userData);
  if (!inbuffer || !outbuffer) return FMOD_OK;
  const size_t samples = static_cast<size_t>(length) * static_cast<size_t>(inchannels);
  const auto *gainSource = static_cast<const std::atomic<float> *>(userData);
  if (!gainSource) {
    std::copy(inbuffer, inbuffer + samples, outbuffer);
    return FMOD_OK;
  }

  // Each value is read once per block: a change lands on the next block.
  const float gain = gainSource->load(std::memory_order_relaxed);
  if (CVTCore::m_bEnableNormalizer.load(std::memory_order_relaxed)) {
    const float makeUp = CVTCore::m_fNormalizerGain.load(std::memory_order_relaxed);
    for (size_t i = 0; i < samples; ++i) outbuffer[i] = inbuffer[i] * gain * makeUp;
  } else {
    for (size_t i = 0; i < samples; ++i) outbuffer[i] = inbuffer[i] * gain;
  }
  return FMOD_OK;
}
