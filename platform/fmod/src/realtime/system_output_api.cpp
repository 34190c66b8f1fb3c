// FMOD::System: drivers, output format and buffers, init and close.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "system_impl.hpp"

using soundlib::DeviceInfo;
using soundlib::SystemImpl;

namespace FMOD {
namespace {

// The driver, format, buffer, speaker mode and open/close calls of FMOD::System, as checks around
// the SystemImpl behind the handle. The setters store wishes that initRealtime() reads when it
// opens the device, so they are refused once the system is initialized; close() makes them usable
// again. Drivers are indexes into the list from devices(), which is kept until the output type
// changes, and a pointer returned here points into that list.
const DeviceInfo *driverAt(SystemImpl *self, int id) {
  const auto &list = self->devices();
  if (id < 0 || id >= static_cast<int>(list.size())) return nullptr;
  return &list[static_cast<size_t>(id)];
}

}  // namespace

FMOD_RESULT System::getNumDrivers(int *numdrivers) {
  if (!numdrivers) return FMOD_ERR_INVALID_PARAM;
  *numdrivers = static_cast<int>(SystemImpl::from(this)->devices().size());
  return FMOD_OK;
}

FMOD_RESULT System::getDriverInfo(int id, char *name, int namelen, FMOD_GUID *guid) {
  const DeviceInfo *info = driverAt(SystemImpl::from(this), id);
  if (!info) return FMOD_ERR_INVALID_PARAM;
  if (name && namelen > 0) {
    // One byte is kept for the terminator: a `namelen` of 8 copies at most 7 bytes of the name.
    size_t n = std::min(info->name.size(), static_cast<size_t>(namelen - 1));
    std::memcpy(name, info->name.data(), n);
    name[n] = '\0';
  }
  // Zero for each driver, so callers can tell drivers apart only by index and name.
  if (guid) std::memset(guid, 0, sizeof *guid);
  return FMOD_OK;
}

FMOD_RESULT System::getDriverCaps(int id, FMOD_CAPS *caps, int *minfrequency, int *maxfrequency,
                                  FMOD_SPEAKERMODE *controlpanelspeakermode) {
  const DeviceInfo *info = driverAt(SystemImpl::from(this), id);
  if (!info) return FMOD_ERR_INVALID_PARAM;
  if (caps) {
    *caps = FMOD_CAPS_NONE;
    if (info->emulated) *caps |= FMOD_CAPS_HARDWARE_EMULATED;
    if (info->channels > 2) *caps |= FMOD_CAPS_OUTPUT_MULTICHANNEL;
  }
  if (minfrequency) *minfrequency = info->minRate;
  if (maxfrequency) *maxfrequency = info->maxRate;
  if (controlpanelspeakermode) *controlpanelspeakermode = info->speakerMode;
  return FMOD_OK;
}

FMOD_RESULT System::setDriver(int driver) {
  SystemImpl *self = SystemImpl::from(this);
  if (self->initialized) return FMOD_ERR_INITIALIZED;
  // -1 stands for the default, driver 0, and is accepted even with an empty list. Only the index
  // is stored, so initRealtime() checks it again against the list of the output type in use by
  // then.
  if (driver != -1 && !driverAt(self, driver)) return FMOD_ERR_INVALID_PARAM;
  self->driver = driver < 0 ? 0 : driver;
  return FMOD_OK;
}

FMOD_RESULT System::getDriver(int *driver) {
  if (!driver) return FMOD_ERR_INVALID_PARAM;
  *driver = SystemImpl::from(this)->driver;
  return FMOD_OK;
}

FMOD_RESULT System::getHardwareChannels(int *num2d, int *num3d, int *total) {
  // Everything is mixed in software.
  if (num2d) *num2d = 0;
  if (num3d) *num3d = 0;
  if (total) *total = 0;
  return FMOD_OK;
}

FMOD_RESULT System::setSoftwareFormat(int samplerate, FMOD_SOUND_FORMAT format, int numoutputchannels,
                                      int maxinputchannels, FMOD_DSP_RESAMPLER resamplemethod) {
  SystemImpl *self = SystemImpl::from(this);
  if (self->initialized) return FMOD_ERR_INITIALIZED;
  // A rate is 0 or 8000 to 192000. All arguments are checked before the first one is stored, so a
  // refused call changes nothing.
  if (samplerate < 0 || (samplerate > 0 && (samplerate < 8000 || samplerate > 192000)) ||
      format <= FMOD_SOUND_FORMAT_NONE || format > FMOD_SOUND_FORMAT_PCMFLOAT || numoutputchannels < 0 ||
      numoutputchannels > 8 || maxinputchannels < 0 ||
      resamplemethod < FMOD_DSP_RESAMPLER_NOINTERP || resamplemethod > FMOD_DSP_RESAMPLER_SINC)
    return FMOD_ERR_INVALID_PARAM;
  self->rateExplicit = samplerate > 0;  // 0: the device's own default
  // Rate 0 keeps the stored number, which getSoftwareFormat() goes on reporting until init() has
  // set the real mix rate.
  if (samplerate > 0) self->softwareRate = samplerate;
  self->softwareFormat = format;
  // When a device is opened, this count matters only in raw speaker mode; otherwise the device's
  // own count is used. The non-real-time output uses it in each mode, with 2 in place of 0.
  self->softwareOutputChannels = numoutputchannels;
  self->softwareMaxInputChannels = maxinputchannels;
  self->resampler = resamplemethod;
  return FMOD_OK;
}

FMOD_RESULT System::getSoftwareFormat(int *samplerate, FMOD_SOUND_FORMAT *format, int *numoutputchannels,
                                      int *maxinputchannels, FMOD_DSP_RESAMPLER *resamplemethod, int *bits) {
  SystemImpl *self = SystemImpl::from(this);
  // Once initialized this is the rate the device opened with, which may differ from the one asked
  // for.
  if (samplerate) *samplerate = self->initialized ? self->mixRate : self->softwareRate;
  if (format) *format = self->softwareFormat;
  if (numoutputchannels) *numoutputchannels = self->softwareOutputChannels;
  if (maxinputchannels) *maxinputchannels = self->softwareMaxInputChannels;
  if (resamplemethod) *resamplemethod = self->resampler;
  if (bits) {
    switch (self->softwareFormat) {
      case FMOD_SOUND_FORMAT_PCM8: *bits = 8; break;
      case FMOD_SOUND_FORMAT_PCM24: *bits = 24; break;
      case FMOD_SOUND_FORMAT_PCM32:
      case FMOD_SOUND_FORMAT_PCMFLOAT: *bits = 32; break;
      // PCM16 ends up here, the one format the setter accepts that has no case above.
      default: *bits = 16; break;
    }
  }
  return FMOD_OK;
}

// Block lengths beyond 16384 frames (a third of a second at 48 kHz) are
// clamped: longer blocks only add latency and memory.
FMOD_RESULT System::setDSPBufferSize(unsigned int bufferlength, int numbuffers) {
  SystemImpl *self = SystemImpl::from(this);
  if (self->initialized) return FMOD_ERR_INITIALIZED;
  if (bufferlength == 0 || numbuffers < 1) return FMOD_ERR_INVALID_PARAM;
  // Zero was refused above, but other values are moved into range: 32 becomes 64, and a single
  // buffer becomes 2. getDSPBufferSize() reports the adjusted values.
  self->dspBufferLength = std::clamp(bufferlength, 64u, 16384u);
  self->dspBufferCount = std::clamp(numbuffers, 2, 16);
  return FMOD_OK;
}

FMOD_RESULT System::getDSPBufferSize(unsigned int *bufferlength, int *numbuffers) {
  SystemImpl *self = SystemImpl::from(this);
  if (bufferlength) *bufferlength = self->dspBufferLength;
  if (numbuffers) *numbuffers = self->dspBufferCount;
  return FMOD_OK;
}

FMOD_RESULT System::setSpeakerMode(FMOD_SPEAKERMODE speakermode) {
  SystemImpl *self = SystemImpl::from(this);
  if (self->initialized) return FMOD_ERR_INITIALIZED;
  if (speakermode < FMOD_SPEAKERMODE_RAW || speakermode > FMOD_SPEAKERMODE_7POINT1) return FMOD_ERR_INVALID_PARAM;
  self->speakerMode = speakermode;
  return FMOD_OK;
}

FMOD_RESULT System::getSpeakerMode(FMOD_SPEAKERMODE *speakermode) {
  if (!speakermode) return FMOD_ERR_INVALID_PARAM;
  SystemImpl *self = SystemImpl::from(this);
  *speakermode = self->initialized ? self->openedSpeakerMode : self->speakerMode;
  return FMOD_OK;
}

// The flags and the driver data are ignored.
FMOD_RESULT System::init(int maxchannels, FMOD_INITFLAGS, void *) {
  SystemImpl *self = SystemImpl::from(this);
  if (self->initialized) return FMOD_ERR_INITIALIZED;
  FMOD_RESULT result = self->initRealtime(maxchannels);
  if (result != FMOD_OK) return result;
  // Set only after everything has opened, so that after a failed init() the settings can still be
  // changed and init() called again.
  self->initialized = true;
  self->maxChannels = maxchannels;
  return FMOD_OK;
}

// Does not ask whether the system is initialized: closeRealtime() tests the mixer, stream thread
// and device before stopping them. The chosen settings are kept for a later init().
FMOD_RESULT System::close() {
  SystemImpl::from(this)->closeRealtime();
  return FMOD_OK;
}

}  // namespace FMOD
