// OSS playback devices (/dev/dsp*).
#pragma once

#include <memory>
#include <vector>

#include "output_device.hpp"

namespace soundlib {

std::vector<DeviceInfo> ossDevices();
std::unique_ptr<OutputDevice> openOssDevice(const DeviceInfo &info, const DeviceFormat &format, FMOD_RESULT &why);

}  // namespace soundlib
