// Starting and stopping a system's real-time half: device, mixer, stream
// thread and channel slots.
#include <algorithm>
#include <chrono>
#include <mutex>

#include "channel_slot.hpp"
#include "mixer.hpp"
#include "registry.hpp"
#include "stream_thread.hpp"
#include "system_impl.hpp"

namespace soundlib {

const std::vector<DeviceInfo> &SystemImpl::devices() {
  if (!devicesListed_ || devicesOutput_ != output) {
    devices_ = enumerateDevices(output);
    devicesListed_ = true;
    devicesOutput_ = output;
  }
  return devices_;
}

FMOD_RESULT SystemImpl::initRealtime(int maxchannels) {
  if (maxchannels < 0 || maxchannels > 4095) return FMOD_ERR_INVALID_PARAM;
  const std::vector<DeviceInfo> &list = devices();
  if (output == FMOD_OUTPUTTYPE_NOSOUND_NRT) {
    // No thread at all: channels exist to be positioned and queried.
    mixRate = rateExplicit ? softwareRate : 48000;
    outputChannels = channelsForSpeakerMode(speakerMode, softwareOutputChannels > 0 ? softwareOutputChannels : 2);
    openedSpeakerMode = speakerMode;
    slots = Registry::instance().acquireSlots(this, maxchannels);
    return FMOD_OK;
  }
  if (driver < 0 || driver >= static_cast<int>(list.size())) return FMOD_ERR_OUTPUT_INIT;
  const DeviceInfo &info = list[static_cast<size_t>(driver)];

  DeviceFormat format;
  const int deviceChannels =
      speakerMode == FMOD_SPEAKERMODE_RAW && softwareOutputChannels > 0 ? softwareOutputChannels : info.channels;
  format.channels = channelsForSpeakerMode(speakerMode, deviceChannels);
  if (rateExplicit) {
    format.rate = softwareRate;
  } else {
    // The device's own default: 48 kHz, within the range it reports.
    format.rate = info.maxRate > 0 ? std::clamp(48000, info.minRate, info.maxRate) : 48000;
  }
  format.format = softwareFormat;
  format.blockFrames = dspBufferLength;
  format.blockCount = dspBufferCount;
  FMOD_RESULT why = FMOD_OK;
  device_ = openDevice(info, format, why);
  if (!device_) return why;

  mixRate = device_->format().rate;
  outputChannels = device_->format().channels;
  openedSpeakerMode = speakerMode;
  slots = Registry::instance().acquireSlots(this, maxchannels);
  for (ChannelSlot *slot : slots) slot->chain.reserve(16);
  finalMix.prepare(outputChannels);

  mixer_ = std::make_unique<Mixer>(*this, dspBufferLength);
  blocksPerWake = static_cast<size_t>(std::max(1, device_->blocksPerWake()));
  // The mixer calls the stream thread at the end of each of its wakes in
  // which it took from a ring, so every ring is topped up right after it
  // was drawn on and stays within a wake's worth of full: on a machine busy
  // with other real-time work the thread may answer tens of milliseconds
  // late, and a thread called only once a ring had fallen to a mark let
  // rings run dry there. Its own look, two wakes of the mixer after its
  // last, only catches a call that never came.
  const double period = static_cast<double>(dspBufferLength * blocksPerWake) / mixRate / std::max(1.0, info.speed);
  const auto fallback = std::chrono::microseconds(std::clamp(static_cast<long>(2 * period * 1e6), 2000L, 25000L));
  streamThread_ = std::make_unique<StreamThread>(*this, fallback);
  streamThread_->start(!device_->mayWaitForFeeds());
  mixer_->start(device_.get());
  return FMOD_OK;
}

void SystemImpl::closeRealtime() {
  // The mixer stops first, so that a capture ends with what was playing.
  if (mixer_) mixer_->stop();
  {
    // Then every play ends, before the stream thread goes: a call on a
    // handle that gets past its check always finds the threads alive.
    std::lock_guard<soundlib::PiMutex> guard(graphLock);
    for (ChannelSlot *slot : slots) endPlayLocked(*slot);
  }
  if (streamThread_) streamThread_->stop();
  if (device_) device_->close();
  {
    std::lock_guard<soundlib::PiMutex> guard(feedLock);
    activeFeeds.clear();
  }
  mixer_.reset();
  streamThread_.reset();
  device_.reset();
  Registry::instance().releaseSlots(slots);
  initialized = false;
}

}  // namespace soundlib
