// One channel of a system: what plays, how, and where it goes.
//
// Slots are allocated once and never freed (registry.hpp). Every field but
// the first three is guarded by the owning system's graph lock; the mixer
// holds that lock for the whole block.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "signal_history.hpp"
#include "stream_feed.hpp"

namespace soundlib {

class SystemImpl;
class SoundImpl;
class DspImpl;

constexpr int kMaxChannelsPerFrame = 8;  // inputs of a source and outputs of a device

struct ChannelSlot {
  uint32_t index = 0;                         // fixed at creation
  std::atomic<uint32_t> generation{1};        // of the current (or next) play
  std::atomic<SystemImpl *> owner{nullptr};   // set while a system holds the slot

  // ---- everything below: under the owner's graph lock
  bool inUse = false;
  bool paused = false;
  bool muted = false;
  bool fadingOut = false;  // the next block fades the play out and ends it (soundlib_channels.h)
  float volume = 1.0f;
  float appliedGain = 1.0f;  // fader gain of the previous block: the ramp starts here
  float frequency = 0.0f;    // source frames per second

  SoundImpl *sound = nullptr;    // non-owning: releasing a sound stops its channels first
  DspImpl *sourceUnit = nullptr; // non-owning: releasing a unit stops its channels first
  int sourceChannels = 0;
  bool streamed = false;  // fed through `feed` by the stream thread

  // Positions in source frames.
  uint64_t position = 0;   // what getPosition reports
  uint64_t nextFrame = 0;  // memory sounds: the next frame to read
  uint64_t streamPos = 0;  // streams: source frame of the ring's next frame
  uint64_t lengthFrames = 0;
  bool lengthKnown = false;

  bool loopMode = false;  // the sound was played with FMOD_LOOP_NORMAL / BIDI
  int loopCount = 0;      // -1 for ever, 0 no loop, n more wraps (memory sounds)
  uint64_t loopStart = 0, loopEnd = 0;  // inclusive

  // Streams: seek requests by serial; the mixer plays silence until the
  // stream thread has served the latest one.
  uint64_t seekRequested = 0;
  uint64_t seekApplied = 0;

  // Resampler: the source frames within the filter's reach on both sides
  // of the read point (kResamplerReach each side, the read point's own
  // frame in the middle), their source positions, and the read point's
  // fraction past its frame. The frames ahead of the read point are read
  // from the source but not heard yet: positions follow the read point.
  static constexpr size_t kResamplerReach = 80;  // BandLimitedResampler::kReach
  static constexpr size_t kResamplerHeld = 2 * kResamplerReach + 1;
  bool primed = false;
  double frac = 0.0;
  float held[kResamplerHeld * kMaxChannelsPerFrame] = {};
  uint64_t heldPos[kResamplerHeld] = {};

  // Fader: device channel x input channel, as set and as last applied. A
  // change ramps from the applied levels across one block; a block starts
  // at the set ones instead while the fader is fresh: nothing was heard
  // through the applied levels (the play's first block, the first after a
  // pause, or after a block of silence).
  float matrix[kMaxChannelsPerFrame][kMaxChannelsPerFrame] = {};
  float appliedMatrix[kMaxChannelsPerFrame][kMaxChannelsPerFrame] = {};
  bool faderFresh = true;

  std::vector<DspImpl *> chain;  // processing order; non-owning
  SignalHistory history;         // after the chain, before the fader
  std::unique_ptr<StreamFeed> feed;
};

}  // namespace soundlib
