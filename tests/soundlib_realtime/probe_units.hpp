// Custom units for tests: a gain stage and a probe that records what
// reaches it. Both run on the mixer thread and share only atomics.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "fmod.hpp"

struct ProbeState {
  std::atomic<float> peak{0.0f};
  std::atomic<int> blocks{0};
  std::atomic<int> inChannels{0};
  std::atomic<int> outChannels{0};
  void reset() {
    peak = 0.0f;
    blocks = 0;
  }
};

inline void *unitUserData(FMOD_DSP_STATE *state) {
  void *data = nullptr;
  reinterpret_cast<FMOD::DSP *>(state->instance)->getUserData(&data);
  return data;
}

// Passes the input on and records its peak.
inline FMOD_RESULT probeRead(FMOD_DSP_STATE *state, float *in, float *out, unsigned int length, int inch, int outch) {
  auto *probe = static_cast<ProbeState *>(unitUserData(state));
  float peak = probe->peak.load();
  for (unsigned i = 0; i < length * static_cast<unsigned>(inch); ++i) peak = std::max(peak, std::fabs(in[i]));
  probe->peak = peak;
  probe->blocks.fetch_add(1);
  probe->inChannels = inch;
  probe->outChannels = outch;
  for (unsigned i = 0; i < length; ++i)
    for (int c = 0; c < outch; ++c) out[i * outch + c] = c < inch ? in[i * inch + c] : 0.0f;
  return FMOD_OK;
}

// Multiplies by the float its user data points to.
inline FMOD_RESULT gainRead(FMOD_DSP_STATE *state, float *in, float *out, unsigned int length, int inch, int outch) {
  const float gain = *static_cast<const float *>(unitUserData(state));
  for (unsigned i = 0; i < length * static_cast<unsigned>(std::min(inch, outch)); ++i) out[i] = in[i] * gain;
  return FMOD_OK;
}

inline FMOD::DSP *makeUnit(FMOD::System *system, const char *name, FMOD_DSP_READCALLBACK read, void *userData,
                           int channels = 0) {
  FMOD_DSP_DESCRIPTION description{};
  std::strncpy(description.name, name, sizeof description.name - 1);
  description.version = 1;
  description.channels = channels;
  description.read = read;
  description.userdata = userData;
  FMOD::DSP *unit = nullptr;
  system->createDSP(&description, &unit);
  return unit;
}
