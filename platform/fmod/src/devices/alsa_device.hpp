// ALSA playback devices (libasound).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "output_device.hpp"

typedef struct _snd_pcm snd_pcm_t;

namespace soundlib {

std::vector<DeviceInfo> alsaDevices();
std::unique_ptr<OutputDevice> openAlsaDevice(const DeviceInfo &info, const DeviceFormat &format, FMOD_RESULT &why);

// How a device that failed for good (unplugged, a suspend it cannot resume
// from) is opened again: `open` gives a fresh PCM of the same device, or
// null while it is absent; it is tried `attempts` times, `intervalMs` apart,
// on the device's recovery thread, and then no more.
struct AlsaReopen {
  std::function<snd_pcm_t *()> open;
  int attempts = 30;
  int intervalMs = 1000;
};

// Sets up a PCM opened for playback and makes it the device; takes the PCM
// over (closed on failure too). Tests hand in PCMs of their own making.
// Without `reopen.open` a failed device stays silent.
std::unique_ptr<OutputDevice> adoptAlsaPcm(snd_pcm_t *pcm, const DeviceFormat &format, FMOD_RESULT &why,
                                           AlsaReopen reopen = {});

}  // namespace soundlib
