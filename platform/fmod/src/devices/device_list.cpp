// Which devices an output type offers, and opening one.
#include <algorithm>

#include "alsa_device.hpp"
#include "clocked_device.hpp"
#include "oss_device.hpp"
#include "sample_format.hpp"

namespace soundlib {

// Only RAW looks at `deviceChannels`, held to 1 to 8; modes without a case of their own get
// stereo.
int channelsForSpeakerMode(FMOD_SPEAKERMODE mode, int deviceChannels) {
  switch (mode) {
    case FMOD_SPEAKERMODE_MONO: return 1;
    case FMOD_SPEAKERMODE_QUAD: return 4;
    case FMOD_SPEAKERMODE_SURROUND: return 5;
    case FMOD_SPEAKERMODE_5POINT1: return 6;
    case FMOD_SPEAKERMODE_7POINT1: return 8;
    case FMOD_SPEAKERMODE_RAW: return std::clamp(deviceChannels, 1, 8);
    default: return 2;
  }
}

std::vector<DeviceInfo> enumerateDevices(FMOD_OUTPUTTYPE output) {
  std::vector<DeviceInfo> devices;
  switch (output) {
    case FMOD_OUTPUTTYPE_ALSA:
    case FMOD_OUTPUTTYPE_AUTODETECT:
    case FMOD_OUTPUTTYPE_OSS: {
      // AUTODETECT lists the same devices as OSS.
      const bool oss = output != FMOD_OUTPUTTYPE_ALSA;
      devices = oss ? ossDevices() : alsaDevices();
      // Virtual devices come after the real ones, and each appears under one side only, as its
      // `listedAsOss` flag says.
      for (const DeviceInfo &v : virtualDevicesFromEnvironment())
        if (v.listedAsOss == oss) devices.push_back(v);
      break;
    }
    case FMOD_OUTPUTTYPE_NOSOUND:
    case FMOD_OUTPUTTYPE_NOSOUND_NRT: {
      DeviceInfo info;
      info.kind = DeviceInfo::Kind::NoSound;
      info.name = "NoSound";
      // Eight is the most channelsForSpeakerMode() returns, so the channel check in openDevice()
      // turns none of its modes away.
      info.channels = 8;
      devices.push_back(info);
      break;
    }
    default:
      break;  // ASIO and the others: nothing on this platform
  }
  return devices;
}

std::unique_ptr<OutputDevice> openDevice(const DeviceInfo &info, const DeviceFormat &format, FMOD_RESULT &why) {
  why = FMOD_OK;
  // Checked before anything is opened or a capture created. Fewer channels than the device has are
  // accepted.
  if (format.channels > info.channels) {
    why = FMOD_ERR_OUTPUT_CREATEBUFFER;
    return nullptr;
  }
  switch (info.kind) {
    case DeviceInfo::Kind::Alsa:
      return openAlsaDevice(info, format, why);
    case DeviceInfo::Kind::Oss:
      return openOssDevice(info, format, why);
    case DeviceInfo::Kind::Virtual: {
      DeviceFormat f = format;
      // The capture and the device must be given the same adjusted format, since the device pushes
      // its converted bytes into the capture as they are.
      f.format = deviceFormatFor(format.format);
      std::unique_ptr<WavCapture> capture;
      if (!info.capturePath.empty()) {
        // A second of the device's own time (the writer drains every few
        // milliseconds), between 256 KiB and 8 MiB.
        const double seconds = std::max(1.0, info.speed);
        // At 48000 Hz in 16-bit stereo, speed 1 gives 192000 bytes, raised to 262144; speed 100
        // gives 19200000, cut to 8388608.
        const size_t bytes = static_cast<size_t>(seconds * f.rate * f.channels * deviceSampleBytes(f.format));
        capture = WavCapture::open(info.capturePath, f.rate, f.channels, f.format,
                                   std::clamp<size_t>(bytes, 256u << 10, 8u << 20));
        if (!capture) {
          why = FMOD_ERR_OUTPUT_INIT;
          return nullptr;
        }
      }
      return std::make_unique<ClockedDevice>(f, info.speed, std::move(capture));
    }
    case DeviceInfo::Kind::NoSound: {
      DeviceFormat f = format;
      f.format = deviceFormatFor(format.format);
      return std::make_unique<ClockedDevice>(f, 1.0, nullptr);
    }
  }
  // Reached only by a kind that has no case above.
  why = FMOD_ERR_OUTPUT_INIT;
  return nullptr;
}

}  // namespace soundlib
