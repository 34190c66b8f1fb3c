// ALSA playback devices (libasound).
#pragma once

#include <memory>
#include <vector>

#include "output_device.hpp"

namespace soundlib {

std::vector<DeviceInfo> alsaDevices();
std::unique_ptr<OutputDevice> openAlsaDevice(const DeviceInfo &info, const DeviceFormat &format, FMOD_RESULT &why);

}  // namespace soundlib
