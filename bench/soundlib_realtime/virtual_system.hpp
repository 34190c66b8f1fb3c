// The sound library on the last device of a virtual-device spec (the
// benchmarks' own), opened the way the real-time benchmarks open it; exits
// when the device cannot be opened.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>

#include "fmod.hpp"

// `streamBufferBytes` 0 leaves the library's stream buffer as it is.
inline FMOD::System *openVirtualSystem(const char *spec, int rate, FMOD_DSP_RESAMPLER resampler, unsigned block,
                                       int count, unsigned streamBufferBytes = 0) {
  setenv("DECKENGINE_VIRTUAL_DEVICES", spec, 1);
  FMOD::System *system = nullptr;
  FMOD_System_Create(&system);
  system->setOutput(FMOD_OUTPUTTYPE_ALSA);
  int drivers = 0;
  system->getNumDrivers(&drivers);
  system->setDriver(drivers - 1);
  system->setSoftwareFormat(rate, FMOD_SOUND_FORMAT_PCM16, 0, 6, resampler);
  system->setDSPBufferSize(block, count);
  if (streamBufferBytes != 0) system->setStreamBufferSize(streamBufferBytes, FMOD_TIMEUNIT_PCMBYTES);
  if (system->init(64, FMOD_INIT_NORMAL, nullptr) != FMOD_OK) {
    std::fprintf(stderr, "cannot open the virtual device\n");
    std::exit(1);
  }
  return system;
}
