// The mixer of a real-time system: one block at a time, sources through
// resampling, channel chains and faders into the master bus, then the
// master group's volume and units, the head units, and the device.
//
// Every buffer is allocated by the constructor; mixBlock() allocates
// nothing, does no I/O and runs under the system's graph lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace soundlib {

class SystemImpl;
class OutputDevice;
class DspImpl;
struct ChannelSlot;

class Mixer {
 public:
  // Highest playback speed relative to the mixer rate; faster settings are
  // clamped, so that the resampler's input buffer has a fixed size.
  static constexpr double kMaxStep = 8.0;

  Mixer(SystemImpl &system, size_t blockFrames);
  ~Mixer();

  // Mixer thread (or a test or benchmark driving it by hand), under the
  // graph lock. Writes blockFrames x outputChannels floats to `out`.
  void mixBlock(float *out);

  // Starts / stops the thread that mixes into `device` (non-owning; it
  // outlives the thread).
  void start(OutputDevice *device);
  void stop();

 private:
  void run();
  void idle();
  bool feedsReadyLocked();
  void mixChannel(ChannelSlot &slot);
  bool render(ChannelSlot &slot, float *out);
  // Read `count` source frames into `dst` and the source position of each
  // into `positions`.
  size_t pull(ChannelSlot &slot, float *dst, uint64_t *positions, size_t count, bool &ended);
  size_t pullMemory(ChannelSlot &slot, float *dst, uint64_t *positions, size_t count, bool &ended);
  size_t pullStream(ChannelSlot &slot, float *dst, uint64_t *positions, size_t count, bool &ended);
  static void padFrames(float *frames, uint64_t *positions, size_t got, size_t count, size_t ch, uint64_t before);
  bool applySeek(ChannelSlot &slot);
  bool applyCut(ChannelSlot &slot);
  void runUnits(const std::vector<DspImpl *> &units, float *bus);

  SystemImpl &system_;
  const size_t frames_;
  const int outChannels_;
  // Source frames the resampler reads on each side of its read point.
  const size_t reach_;
  std::vector<float> bus_, chainA_, chainB_, ext_, zeros_, unitOut_, device_;
  std::vector<uint64_t> extPos_;  // source position of each frame of ext_

  OutputDevice *output_ = nullptr;
  // A playing stream's ring has room for a chunk: the stream thread is
  // called when this wake of the mixer ends. Mixer thread only.
  bool streamRoom_ = false;
  std::thread thread_;
  std::atomic<bool> running_{false};
};

}  // namespace soundlib
