// Output devices: what a system's mixer writes its blocks to, and the list
// of devices an output type offers.
#pragma once

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "fmod_common.h"

namespace soundlib {

struct DeviceInfo {
  enum class Kind { Alsa, Oss, Virtual, NoSound };
  Kind kind = Kind::NoSound;
  std::string name;     // what getDriverInfo reports
  std::string address;  // ALSA PCM name or OSS device path
  int channels = 2;     // playback channels the device has
  FMOD_SPEAKERMODE speakerMode = FMOD_SPEAKERMODE_STEREO;
  int minRate = 0, maxRate = 0;  // 0 and 0: not reported
  bool emulated = false;
  std::string capturePath;  // virtual devices: WAV of everything played
  double speed = 1.0;       // virtual devices: clock rate against real time
  bool listedAsOss = false; // virtual devices: in the OSS list instead of ALSA's
};

// Virtual devices from DECKENGINE_VIRTUAL_DEVICES (virtual_devices.cpp).
// Malformed entries are reported on standard error (once each) and skipped.
std::vector<DeviceInfo> virtualDevicesFromEnvironment();
std::vector<DeviceInfo> parseVirtualDevices(const std::string &spec, std::string *errors);

struct DeviceFormat {
  int rate = 48000;
  int channels = 2;
  FMOD_SOUND_FORMAT format = FMOD_SOUND_FORMAT_PCM16;
  size_t blockFrames = 1024;
  int blockCount = 4;
};

class OutputDevice {
 public:
  virtual ~OutputDevice() = default;
  // Mixer thread: hands one block (blockFrames x channels floats) to the
  // device and returns when the device can take the next one. Answers
  // false when the block came too late (the device ran dry before it).
  virtual bool write(const float *block) = 0;
  // Mixer thread: whether the next write() waits for the device, ending
  // one wake of the mixer, or returns at once (the device takes several
  // blocks per wake).
  virtual bool nextWriteWaits() const { return true; }
  // How many blocks the mixer writes per wake.
  virtual int blocksPerWake() const { return 1; }
  // Whether the mixer may wait for a stream that fell behind instead of
  // playing silence: only for a clock faster than real time, whose
  // deadlines are not anybody's real deadlines.
  virtual bool mayWaitForFeeds() const { return false; }
  // Mixer thread: the mixer waited this long for late feeds; a device with
  // its own clock moves its deadlines by as much.
  virtual void stall(std::chrono::nanoseconds) {}
  // Mixer thread: how late the latest late block was (0: none, or unknown).
  virtual int64_t worstLateNanoseconds() const { return 0; }
  // Mixer thread: under-runs and suspends the device recovered from.
  virtual uint64_t recoveries() const { return 0; }
  // Any thread: times the device failed for good and was opened again.
  virtual uint64_t reopens() const { return 0; }
  // Whether the system clock paces the writes (the device has no clock of
  // its own, or was found to take writes without waiting).
  virtual bool pacedByClock() const { return false; }
  // Idling, all on the mixer thread. When nothing plays and the latest
  // blocks were silent, the mixer stops writing until something plays;
  // a device that can bear that says so here (otherwise the mixer goes on
  // writing silence). beginIdle() comes after the last written block.
  virtual bool canIdle() const { return false; }
  virtual void beginIdle() {}
  // While idle: the longest the mixer may leave the device alone (zero: no
  // limit), and then the device takes the silence due by now. Answers how
  // many blocks of silence that was.
  virtual std::chrono::nanoseconds idleTickInterval() const { return {}; }
  virtual uint64_t idleTick() { return 0; }
  // Something plays: the device is made ready for the next block, with the
  // silence from the last tick until `untilNs` (when the mixer was woken,
  // CLOCK_MONOTONIC) played. Answers those blocks.
  virtual uint64_t endIdle(int64_t /*untilNs*/) { return 0; }
  // While idle: when the device's next block was due (CLOCK_MONOTONIC, ns)
  // and how long a block lasts on the device's clock.
  virtual int64_t idleFromNs() const { return 0; }
  virtual int64_t blockPeriodNs() const { return 0; }
  // Mixer thread, before a write: when (CLOCK_MONOTONIC ns) the device
  // will have played everything written, the block about to be written
  // included; 0 when it cannot tell. Tells how much mixed audio is queued
  // ahead of what is heard (soundlib_output.h).
  virtual int64_t drainAfterNextWriteNs() const { return 0; }
  // Control thread, after the mixer thread has stopped: drains and
  // finishes (a capture file gets its final header here).
  virtual void close() {}
  const DeviceFormat &format() const { return format_; }

 protected:
  DeviceFormat format_;
};

// Blocks the mixer writes per wake on a device buffering `blockCount`
// blocks of `blockFrames`: half the buffer, once half of it is free, where
// it holds four blocks or more, but never more than 1024 frames. A wake
// then draws no more from a stream's ring than a wake with 1024-frame
// blocks does, and rings hold at least four of those (a user stream's ring
// is no larger with batches, so a deck's tempo change is heard as soon).
inline int blocksPerWakeFor(size_t blockFrames, int blockCount) {
  if (blockCount < 4 || blockFrames == 0) return 1;
  const int byFrames = static_cast<int>(1024 / blockFrames);
  return std::max(1, std::min(blockCount / 2, byFrames));
}

// The devices of an output type, in driver order.
std::vector<DeviceInfo> enumerateDevices(FMOD_OUTPUTTYPE output);

// Opens `info` for playback. On failure answers null with `why` set:
// FMOD_ERR_OUTPUT_CREATEBUFFER when the format (channels) cannot be opened,
// FMOD_ERR_OUTPUT_INIT otherwise.
std::unique_ptr<OutputDevice> openDevice(const DeviceInfo &info, const DeviceFormat &format, FMOD_RESULT &why);

// Channels that a speaker mode mixes on `info` (RAW: all of the device's).
int channelsForSpeakerMode(FMOD_SPEAKERMODE mode, int deviceChannels);

}  // namespace soundlib
