// ALSA playback devices (libasound).
#pragma once

#include <memory>
#include <vector>

#include "output_device.hpp"

typedef struct _snd_pcm snd_pcm_t;

namespace soundlib {

std::vector<DeviceInfo> alsaDevices();
std::unique_ptr<OutputDevice> openAlsaDevice(const DeviceInfo &info, const DeviceFormat &format, FMOD_RESULT &why);

// Sets up a PCM opened for playback and makes it the device; takes the PCM
// over (closed on failure too). Tests hand in PCMs of their own making.
std::unique_ptr<OutputDevice> adoptAlsaPcm(snd_pcm_t *pcm, const DeviceFormat &format, FMOD_RESULT &why);

}  // namespace soundlib
