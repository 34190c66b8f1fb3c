// The library's side of FMOD::System.
//
// A real-time system owns, from init to close: its output device, its mixer
// thread, its stream thread and a fixed set of channel slots. Sounds and
// units it creates are freed by their owners (release), and whatever is
// left when the system is released.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "decoders/decoder_registry.hpp"
#include "pi_mutex.hpp"
#include "fmod.hpp"
#include "devices/output_device.hpp"
#include "realtime/mixer_idle.hpp"
#include "realtime/signal_history.hpp"

namespace soundlib {

class SoundImpl;
class SystemImpl;
class DspImpl;
class Mixer;
class StreamThread;
struct ChannelSlot;

class ChannelGroupImpl final : public FMOD::ChannelGroup {
 public:
  static ChannelGroupImpl *from(FMOD::ChannelGroup *group) { return static_cast<ChannelGroupImpl *>(group); }
  explicit ChannelGroupImpl(SystemImpl *system) : system_(system) {}
  SystemImpl *system() const { return system_; }
  // Under the system's graph lock.
  float volume = 1.0f;
  float appliedVolume = 1.0f;
  std::vector<DspImpl *> units;  // processing order; non-owning

 private:
  SystemImpl *system_;  // non-owning: the group is a member of its system
};

class SystemImpl final : public FMOD::System {
 public:
  static SystemImpl *from(FMOD::System *system) { return static_cast<SystemImpl *>(system); }
  SystemImpl();
  ~SystemImpl();

  // Decoder families this system offers: the built-in ones, then those of
  // the codec plug-ins it loaded.
  const std::vector<DecoderFamily> &decoderFamilies() const { return families_; }
  void addDecoderFamily(const DecoderFamily &family) { families_.push_back(family); }

  void registerSound(SoundImpl *sound);
  // Takes the sound out of play on every system and frees it. A disc
  // track is freed with its disc, not on its own.
  void releaseSound(SoundImpl *sound);
  void registerUnit(DspImpl *unit);
  // Takes the unit out of the network and frees it.
  void releaseUnit(DspImpl *unit);

  // Set-up state, written by control calls before init.
  FMOD_OUTPUTTYPE output = FMOD_OUTPUTTYPE_AUTODETECT;
  int driver = 0;
  int softwareRate = 48000;
  FMOD_SOUND_FORMAT softwareFormat = FMOD_SOUND_FORMAT_PCM16;
  int softwareOutputChannels = 0;
  int softwareMaxInputChannels = 6;
  FMOD_DSP_RESAMPLER resampler = FMOD_DSP_RESAMPLER_SINC;
  unsigned int dspBufferLength = 1024;
  size_t blocksPerWake = 1;  // of the open device's mixer (fixed at init)
  int dspBufferCount = 4;
  unsigned int streamBufferSize = 16384;
  FMOD_TIMEUNIT streamBufferUnit = FMOD_TIMEUNIT_RAWBYTES;
  FMOD_SPEAKERMODE speakerMode = FMOD_SPEAKERMODE_STEREO;
  bool rateExplicit = false;  // setSoftwareFormat gave a rate other than 0
  std::string pluginPath;
  bool initialized = false;
  int maxChannels = 0;
  void *userData = nullptr;

  // ---- real-time half (realtime/system_lifecycle.cpp)
  FMOD_RESULT initRealtime(int maxchannels);
  void closeRealtime();
  bool hasMixer() const { return mixer_ != nullptr; }
  // The devices of the current output type, listed once per output type.
  const std::vector<DeviceInfo> &devices();

  // The graph lock guards every channel slot of this system, the master
  // group, the head units and the placement of every unit. The mixer holds
  // it for one block at a time; control calls hold it briefly and never do
  // I/O or call back into the engine under it.
  PiMutex graphLock;
  // The mix lock: the mixer holds it (before the graph lock) for each block,
  // a control thread between lockDSP and unlockDSP.
  PiMutex mixLock;
  // Serialises playSound / playDSP (slot choice and set-up). Control
  // threads only; taken before the registry and graph locks.
  std::mutex playLock;
  std::vector<ChannelSlot *> slots;  // reserved at init, fixed until close
  ChannelGroupImpl masterGroup{this};
  std::vector<DspImpl *> headUnits;  // processing order: newest nearest the device
  SignalHistory finalMix;            // the device's signal, for System::getSpectrum

  // The feed lock guards `activeFeeds` and every slot's feed set-up. The
  // stream thread holds it while it services feeds; a control call that
  // stops a stream takes it to be sure no callback of that stream runs on.
  // Order: graph lock is never taken while holding the feed lock.
  PiMutex feedLock;
  std::vector<ChannelSlot *> activeFeeds;

  // Mixer format, fixed at init.
  int mixRate = 48000;
  int outputChannels = 2;
  FMOD_SPEAKERMODE openedSpeakerMode = FMOD_SPEAKERMODE_STEREO;
  uint64_t nextSeekSerial = 0;  // under the graph lock

  // Diagnostics, written by the mixer thread.
  std::atomic<uint64_t> blocksMixed{0};
  std::atomic<uint64_t> missedDeadlines{0};
  std::atomic<uint64_t> worstLateNanoseconds{0};
  std::atomic<uint64_t> mixNanoseconds{0};
  std::atomic<uint64_t> mixCpuNanoseconds{0};
  std::atomic<uint64_t> starvedFrames{0};
  std::atomic<uint64_t> streamUnderruns{0};
  std::atomic<uint64_t> deviceRecoveries{0};
  std::atomic<uint64_t> deviceReopens{0};
  std::atomic<uint64_t> streamWakeups{0};  // written by the stream thread
  std::atomic<bool> pacedByClock{false};
  // Any thread: the blocks handed to the device, and the silent ones it
  // played while the mixer slept.
  uint64_t blocksHandedOver() const { return blocksHandedOver(nullptr); }
  // With every block the mixer hands over: when the device will have
  // played everything handed over so far (soundlib_output.h).
  std::atomic<int64_t> outputDrainedAtNs{0};

  // The mixer sleeps while nothing plays (realtime/mixer_idle.hpp). Control
  // calls take the graph lock through a GraphGuard, which wakes it.
  MixerIdleGate mixerIdle;
  // Under the graph lock: whether anything asks for the mixer: a channel
  // playing, a paused stream's seek, a caller's unit at the head, a
  // built-in unit on the bus still ringing.
  bool needsMixingLocked() const;
  // While the mixer sleeps: when the device's next block was due (0 while
  // it mixes), and the length of a block on the device's clock. Silent
  // blocks since then count as played (diagnostics).
  std::atomic<int64_t> idleFromNs{0};
  std::atomic<int64_t> blockPeriodNs{0};
  // Odd while the mixer moves silent blocks from idleFromNs's count into
  // blocksMixed: a reader that saw one change without the other would find
  // the count gone back by a sleep's worth of blocks (for as long as the
  // capture took them in). Readers retry; the mixer never waits.
  std::atomic<uint32_t> idleCountSeq{0};
  // Mixer thread: sets idleFromNs and adds `blocks` as one change for readers.
  void publishIdleBlocks(int64_t idleFrom, uint64_t blocks) {
    const uint32_t seq = idleCountSeq.load(std::memory_order_relaxed);
    idleCountSeq.store(seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    idleFromNs.store(idleFrom, std::memory_order_relaxed);
    blocksMixed.fetch_add(blocks, std::memory_order_relaxed);
    idleCountSeq.store(seq + 2, std::memory_order_release);
  }

  // Mixer thread: one more block handed over, which the device will have
  // played, with all before it, at `drainedAtNs`; one change for readers.
  void publishHandedBlock(int64_t drainedAtNs) {
    const uint32_t seq = idleCountSeq.load(std::memory_order_relaxed);
    idleCountSeq.store(seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    blocksMixed.fetch_add(1, std::memory_order_relaxed);
    outputDrainedAtNs.store(drainedAtNs, std::memory_order_relaxed);
    idleCountSeq.store(seq + 2, std::memory_order_release);
  }
  // Mixer thread: the device's clock stops while the mixer waits for late
  // feeds (clocks faster than real time), and its deadlines move by as
  // long; what it plays stands still meanwhile.
  std::atomic<int64_t> outputStallSinceNs{0};
  void beginOutputStall(int64_t sinceNs) {
    const uint32_t seq = idleCountSeq.load(std::memory_order_relaxed);
    idleCountSeq.store(seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    outputStallSinceNs.store(sinceNs, std::memory_order_relaxed);
    idleCountSeq.store(seq + 2, std::memory_order_release);
  }
  void endOutputStall(int64_t byNs) {
    const uint32_t seq = idleCountSeq.load(std::memory_order_relaxed);
    idleCountSeq.store(seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    if (outputStallSinceNs.load(std::memory_order_relaxed) != 0)
      outputDrainedAtNs.store(outputDrainedAtNs.load(std::memory_order_relaxed) + byNs, std::memory_order_relaxed);
    outputStallSinceNs.store(0, std::memory_order_relaxed);
    idleCountSeq.store(seq + 2, std::memory_order_release);
  }
  // Any thread: blocksHandedOver() with outputDrainedAtNs and the time at
  // which the device's clock stands (now, or where a stall stopped it), as
  // one reading.
  uint64_t blocksHandedOver(int64_t *drainedAtNs, int64_t *clockNs = nullptr) const;

  // Wakes the stream thread (any thread, never blocks).
  void wakeStreamThread();
  // Mixer thread: a ring fell below its mark. Wakes the stream thread once
  // until it has started serving again (an atomic flag and a futex wake:
  // never a lock, never a wait).
  void requestStreamService() {
    if (!streamServiceWanted.exchange(true, std::memory_order_acq_rel)) wakeStreamThread();
  }
  std::atomic<bool> streamServiceWanted{false};
  // Stops a play: the slot is free, handles to it are stale, its feed is
  // retired and no callback of its stream runs any more when this returns.
  // Control threads only; takes the graph lock and then the feed lock.
  void stopChannel(ChannelSlot *slot, uint32_t generation);
  // Under the graph lock: ends the play on `slot` (mixer or control).
  void endPlayLocked(ChannelSlot &slot);
  // Takes `sound` / `unit` out of play on this system.
  void forgetSound(SoundImpl *sound);
  void forgetUnitLocked(DspImpl *unit, std::vector<ChannelSlot *> &stopped);
  // Units created on this system and not yet released (any thread).
  size_t liveUnitCount();

 private:
  static void forgetEverywhere(SoundImpl *sound);
  std::vector<DecoderFamily> families_;
  std::mutex soundsLock_;
  std::set<SoundImpl *> sounds_;
  std::mutex unitsLock_;
  std::set<DspImpl *> units_;

  std::vector<DeviceInfo> devices_;
  bool devicesListed_ = false;
  FMOD_OUTPUTTYPE devicesOutput_ = FMOD_OUTPUTTYPE_UNKNOWN;
  std::unique_ptr<OutputDevice> device_;
  std::unique_ptr<Mixer> mixer_;
  std::unique_ptr<StreamThread> streamThread_;
};

}  // namespace soundlib
