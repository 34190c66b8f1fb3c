#include "mixer.hpp"

#include <pthread.h>
#include <time.h>
#include <xmmintrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>

#include "band_limited_resampler.hpp"
#include "channel_slot.hpp"
#include "devices/output_device.hpp"
#include "dsp/dsp_impl.hpp"
#include "dsp/filter_units.hpp"
#include "pcm_convert.hpp"
#include "sound_impl.hpp"
#include "soundlib_realtime_check.h"
#include "system_impl.hpp"

namespace soundlib {

using Clock = std::chrono::steady_clock;

namespace {
// CPU time of the calling thread: what mixing costs, whatever else the
// machine does meanwhile.
int64_t threadCpuNanoseconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
}  // namespace

Mixer::Mixer(SystemImpl &system, size_t blockFrames)
    : system_(system),
      frames_(blockFrames),
      outChannels_(system.outputChannels),
      reach_(system.resampler == FMOD_DSP_RESAMPLER_SINC ? ChannelSlot::kResamplerReach : 1) {
  static_assert(ChannelSlot::kResamplerReach == BandLimitedResampler::kReach);
  BandLimitedResampler::instance();  // its table is computed here, not on the mixer thread
  const size_t wide = blockFrames * kMaxChannelsPerFrame;
  const size_t extFrames = static_cast<size_t>(std::ceil(blockFrames * kMaxStep)) + 2 * reach_ + 2;
  bus_.assign(blockFrames * static_cast<size_t>(outChannels_), 0.0f);
  chainA_.assign(std::max(wide, extFrames * kMaxChannelsPerFrame), 0.0f);
  chainB_.assign(wide, 0.0f);
  ext_.assign(extFrames * kMaxChannelsPerFrame, 0.0f);
  extPos_.assign(extFrames, 0);
  zeros_.assign(extFrames * kMaxChannelsPerFrame, 0.0f);
  unitOut_.assign(wide, 0.0f);
  device_.assign(blockFrames * static_cast<size_t>(outChannels_), 0.0f);
}

Mixer::~Mixer() { stop(); }

void Mixer::start(OutputDevice *device) {
  output_ = device;
  system_.outputDrainedAtNs.store(0, std::memory_order_relaxed);
  system_.blockPeriodNs.store(output_->blockPeriodNs(), std::memory_order_relaxed);
  running_.store(true);
  thread_ = std::thread([this] { run(); });
}

void Mixer::stop() {
  running_.store(false);
  bool wake = false;
  {
    std::lock_guard<soundlib::PiMutex> guard(system_.graphLock);
    if (system_.mixerIdle.sleeping()) {
      system_.mixerIdle.release();
      wake = true;
    }
  }
  if (wake) system_.mixerIdle.wake();
  if (thread_.joinable()) thread_.join();
}

// Runs on the mixer thread: nothing plays, nothing rings, and the bus has
// been silent for a while. Sleeps until a control call gives it work (or
// the system closes), letting the device play silence meanwhile.
void Mixer::idle() {
  uint32_t seen = 0;
  {
    std::lock_guard<soundlib::PiMutex> guard(system_.graphLock);
    // stop() clears running_ before it takes the lock to wake a sleeper:
    // seen here, or the sleep it wakes has begun.
    if (system_.needsMixingLocked() || !running_.load(std::memory_order_relaxed)) return;
    seen = system_.mixerIdle.arm();
  }
  output_->beginIdle();
  system_.blockPeriodNs.store(output_->blockPeriodNs(), std::memory_order_relaxed);
  system_.idleFromNs.store(output_->idleFromNs(), std::memory_order_relaxed);
  const std::chrono::nanoseconds tick = output_->idleTickInterval();
  for (;;) {
    system_.mixerIdle.sleep(seen, tick);
    {
      std::lock_guard<soundlib::PiMutex> guard(system_.graphLock);
      if (!system_.mixerIdle.sleeping()) break;
      seen = system_.mixerIdle.arm();
    }
    if (tick.count() > 0) {
      // The silence goes to the device first; until it is counted, readers
      // count it from the old start.
      const uint64_t blocks = output_->idleTick();
      system_.publishIdleBlocks(output_->idleFromNs(), blocks);
    }
  }
  system_.publishIdleBlocks(0, output_->endIdle(system_.mixerIdle.releasedAtNs()));
}

// Runs on the mixer thread: one block after another until stop().
void Mixer::run() {
  // Denormals in filter tails would cost hundreds of cycles per sample.
  _mm_setcsr(_mm_getcsr() | 0x8040);
  if (!output_->mayWaitForFeeds()) {
    // Real-time priority where the process may have it; harmless otherwise.
    sched_param param{};
    param.sched_priority = 20;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
  }
  // Silent blocks in a row with nothing asking for the mixer. The mixer
  // sleeps once they cover the spectrum's window (so that it reads silence,
  // not the end of the last sound) and the device's buffer (so that a card
  // stopped then holds nothing but silence).
  const size_t holdFrames =
      std::max(SignalHistory::kFrames, frames_ * static_cast<size_t>(output_->format().blockCount + 1));
  size_t quietFrames = 0;
  // The thread's CPU clock is a system call here (several microseconds on a
  // virtual machine; two per block on each card cost as much as a time-
  // stretched stream):
  // it is read every few blocks and before an idle stretch, and what it
  // counts in between is all the mixing and device hand-over of those
  // blocks (the waits for the device cost no CPU).
  constexpr unsigned kCpuReadEvery = 8;
  // From here to the stop, the sanitizer build checks the real-time rule.
  soundlib_rt::markAudioThread("mixer");
  soundlib_rt::Section checked;
  unsigned blocksSinceCpuRead = 0;
  int64_t cpuMark = threadCpuNanoseconds();
  auto addCpuSinceMark = [&] {
    const int64_t now = threadCpuNanoseconds();
    system_.mixCpuNanoseconds.fetch_add(static_cast<uint64_t>(now - cpuMark), std::memory_order_relaxed);
    cpuMark = now;
    blocksSinceCpuRead = 0;
  };
  while (running_.load(std::memory_order_relaxed)) {
    if (quietFrames >= holdFrames) {
      quietFrames = 0;
      addCpuSinceMark();
      {
        soundlib_rt::Allow asleep(soundlib_rt::Allowance::MixerIdle);
        idle();
      }
      if (!running_.load(std::memory_order_relaxed)) break;
      cpuMark = threadCpuNanoseconds();  // the idle ticks are not mixing
    }
    if (output_->mayWaitForFeeds()) {
      // A clock faster than real time: let late streams catch up rather than
      // fill the capture with silence, and stop the clock meanwhile. A busy
      // machine may keep the stream thread away for long; after two seconds
      // a feed that still lags is taken for stuck and plays silence.
      soundlib_rt::Allow waiting(soundlib_rt::Allowance::FastClockWaitsForFeeds);
      const auto waitStart = Clock::now();
      for (int i = 0; i < 20000 && running_.load(std::memory_order_relaxed); ++i) {
        {
          std::lock_guard<soundlib::PiMutex> guard(system_.graphLock);
          if (feedsReadyLocked()) break;
        }
        // The device's clock stands still from here: so does what it plays.
        if (i == 0) system_.beginOutputStall(monotonicNs());
        system_.wakeStreamThread();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      const auto stalled = Clock::now() - waitStart;
      output_->stall(stalled);
      system_.endOutputStall(std::chrono::duration_cast<std::chrono::nanoseconds>(stalled).count());
    }
    const auto begin = Clock::now();
    bool quiet = false;
    {
      std::unique_lock<soundlib::PiMutex> mix(system_.mixLock, std::defer_lock);
      std::unique_lock<soundlib::PiMutex> guard(system_.graphLock, std::defer_lock);
      {
        soundlib_rt::Allow blockLocks(soundlib_rt::Allowance::MixerBlockLocks);
        mix.lock();
        guard.lock();
      }
      mixBlock(device_.data());
      // Counted with the channels' positions, under the same lock: a
      // caller that reads both sees them agree (soundlib_output.h).
      int64_t drainNs = 0;
      {
        soundlib_rt::Allow asking(soundlib_rt::Allowance::DeviceWrite);
        drainNs = output_->drainAfterNextWriteNs();
      }
      system_.publishHandedBlock(drainNs);
      if (output_->canIdle())
        quiet = std::all_of(device_.begin(), device_.end(), [](float v) { return v == 0.0f; }) &&
                !system_.needsMixingLocked();
    }
    quietFrames = quiet ? quietFrames + frames_ : 0;
    const auto spent = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - begin).count();
    system_.mixNanoseconds.fetch_add(static_cast<uint64_t>(spent), std::memory_order_relaxed);
    if (++blocksSinceCpuRead == kCpuReadEvery) addCpuSinceMark();
    if (streamRoom_ && output_->nextWriteWaits()) {
      // The rings are topped up once per wake of the mixer, right after it
      // took from them: they stay within a wake's worth of full, and the
      // stream thread wakes no more often than the mixer.
      streamRoom_ = false;
      system_.requestStreamService();
    }
    bool onTime = false;
    {
      soundlib_rt::Allow handOver(soundlib_rt::Allowance::DeviceWrite);
      onTime = output_->write(device_.data());
    }
    system_.deviceRecoveries.store(output_->recoveries(), std::memory_order_relaxed);
    system_.deviceReopens.store(output_->reopens(), std::memory_order_relaxed);
    system_.pacedByClock.store(output_->pacedByClock(), std::memory_order_relaxed);
    if (!onTime) {
      system_.missedDeadlines.fetch_add(1, std::memory_order_relaxed);
      system_.worstLateNanoseconds.store(static_cast<uint64_t>(output_->worstLateNanoseconds()),
                                         std::memory_order_relaxed);
    }
  }
}

bool Mixer::feedsReadyLocked() {
  for (ChannelSlot *slot : system_.slots) {
    if (!slot->inUse || slot->paused || !slot->streamed) continue;
    StreamFeed &feed = *slot->feed;
    if (slot->seekRequested != slot->seekApplied && !applySeek(*slot)) return false;
    // A read asked for (a deck's cue jump) comes before the next block, as
    // it does on a real-time clock, where the stream thread answers well
    // within one: a fast clock must not play on past it. Once it is
    // answered, its cut is in the ring.
    if (feed.readPending()) return false;
    if (!applyCut(*slot)) return false;
    // What the next block reads, but never more than the ring can hold
    // beside a chunk being written (a very fast channel then plays in
    // pieces rather than waiting for ever).
    // A channel about to start reads the resampler's reach ahead as well.
    const double ahead = slot->primed ? 2.0 : static_cast<double>(reach_ + 2);
    const double need = std::min(slot->frac + static_cast<double>(frames_) * slot->frequency / system_.mixRate + ahead,
                                 static_cast<double>(feed.fillFrames() / 2));
    if (static_cast<double>(feed.ring.available()) >= need || feed.producerEnded()) continue;
    return false;
  }
  return true;
}

// Runs on the mixer thread (or a caller driving the mixer by hand), under
// the graph lock.
void Mixer::mixBlock(float *out) {
  const size_t oc = static_cast<size_t>(outChannels_);
  std::fill(bus_.begin(), bus_.end(), 0.0f);
  for (ChannelSlot *slot : system_.slots) {
    if (!slot->inUse) continue;
    if (!slot->paused) {
      mixChannel(*slot);
      continue;
    }
    // Nothing of a paused channel is heard: its first block after the pause
    // starts at the levels set by then, not on the way from the old ones.
    slot->faderFresh = true;
    if (slot->streamed && slot->seekRequested != slot->seekApplied) {
      // A paused stream takes its seek as soon as the stream thread served
      // it, so that the ring holds the new place when the pause ends and
      // the first block after it already plays.
      applySeek(*slot);
    }
  }

  // Master group: volume, ramped across the block so that a change never clicks.
  ChannelGroupImpl &group = system_.masterGroup;
  const float g0 = group.appliedVolume, g1 = group.volume;
  if (g0 != g1) {
    for (size_t f = 0; f < frames_; ++f) {
      const float g = g0 + (g1 - g0) * static_cast<float>(f + 1) / static_cast<float>(frames_);
      for (size_t c = 0; c < oc; ++c) bus_[f * oc + c] *= g;
    }
  } else if (g1 != 1.0f) {
    for (float &v : bus_) v *= g1;  // the ramp's every step, without computing it
  }
  group.appliedVolume = g1;
  runUnits(group.units, bus_.data());
  runUnits(system_.headUnits, bus_.data());
  system_.finalMix.append(bus_.data(), frames_, outChannels_);
  std::memcpy(out, bus_.data(), bus_.size() * sizeof(float));
}

// Units on the master bus see the device's channel count; a custom unit
// that declares another count is fitted back to it.
void Mixer::runUnits(const std::vector<DspImpl *> &units, float *bus) {
  const int oc = outChannels_;
  for (DspImpl *unit : units) {
    if (!unit->active || unit->bypass || unit->passesThrough(system_.mixRate)) continue;
    const int produced = unit->outputChannels(oc);
    if (produced > kMaxChannelsPerFrame) continue;
    unit->process(bus, unitOut_.data(), frames_, oc, system_.mixRate);
    for (size_t f = 0; f < frames_; ++f)
      for (int c = 0; c < oc; ++c)
        bus[f * static_cast<size_t>(oc) + static_cast<size_t>(c)] =
            c < produced ? unitOut_[f * static_cast<size_t>(produced) + static_cast<size_t>(c)] : 0.0f;
  }
}

void Mixer::mixChannel(ChannelSlot &slot) {
  int ch = slot.sourceChannels;
  float *buf = chainA_.data();
  float *other = chainB_.data();
  bool ended = false;
  if (slot.streamed && slot.seekRequested != slot.seekApplied && !applySeek(slot)) {
    // The stream thread has not served the seek yet: silence, not old audio.
    std::fill(buf, buf + frames_ * static_cast<size_t>(ch), 0.0f);
  } else {
    // A cut whose new audio is not in the ring yet waits for the next
    // block; the queued audio plays on meanwhile.
    if (slot.streamed) applyCut(slot);
    ended = render(slot, buf);
  }
  if (slot.streamed) {
    // Asked a block ahead: the ring must not fall below its mark with the
    // next block, so the stream thread always has at least the mark's worth
    // of audio, not just what happens to be left, to answer in.
    const StreamFeed &feed = *slot.feed;
    const double step = std::clamp(static_cast<double>(slot.frequency) / system_.mixRate, 0.0, kMaxStep);
    const uint64_t nextBlock = static_cast<uint64_t>(static_cast<double>(frames_) * step) + 2;
    if (!feed.producerEnded()) {
      if (feed.ring.available() < feed.lowMark() + nextBlock)
        system_.requestStreamService();
      else if (feed.roomForChunk())
        streamRoom_ = true;  // topped up once the mixer's wake ends (run())
    }
  }

  const std::vector<DspImpl *> &chain = slot.chain;
  for (size_t u = 0; u < chain.size(); ++u) {
    DspImpl *unit = chain[u];
    if (!unit->active || unit->bypass || unit->passesThrough(system_.mixRate)) continue;
    const int outCh = unit->outputChannels(ch);
    if (outCh > kMaxChannelsPerFrame) continue;
    if (ch == 2 && u + 1 < chain.size()) {
      // Filters and EQ bands that follow one another (units skipped between
      // them aside) run frame by frame side by side, with the same results.
      if (auto *first = dynamic_cast<BiquadUnit *>(unit->builtin())) {
        BiquadUnit *run[BiquadUnit::kMaxCascade] = {first};
        size_t count = 1, next = u + 1;
        for (; next < chain.size() && count < BiquadUnit::kMaxCascade; ++next) {
          DspImpl *later = chain[next];
          if (!later->active || later->bypass || later->passesThrough(system_.mixRate)) continue;
          auto *biquad = dynamic_cast<BiquadUnit *>(later->builtin());
          if (!biquad) break;
          run[count++] = biquad;
        }
        if (count > 1) {
          BiquadUnit::processStereoCascade(run, count, buf, other, frames_, system_.mixRate);
          std::swap(buf, other);
          u = next - 1;
          continue;
        }
      }
    }
    unit->process(buf, other, frames_, ch, system_.mixRate);
    std::swap(buf, other);
    ch = outCh;
  }
  slot.history.append(buf, frames_, ch);

  // Fader: gain and speaker matrix, each ramped from the previous block's
  // values so that volume, mute and pan changes never click. A ramp only
  // matters from levels that were heard: after a block of silence (a
  // pre-listen output waiting for its deck) or a pause, the block starts at
  // the levels set now, so the first sound is already where it belongs.
  const bool silent = std::all_of(buf, buf + frames_ * static_cast<size_t>(ch), [](float v) { return v == 0.0f; });
  const float target = slot.muted || slot.fadingOut ? 0.0f : slot.volume;
  if (slot.faderFresh) {
    slot.appliedGain = target;
    std::memcpy(slot.appliedMatrix, slot.matrix, sizeof slot.matrix);
  }
  const float start = slot.appliedGain;
  const size_t oc = static_cast<size_t>(outChannels_);
  const size_t ic = static_cast<size_t>(ch);
  const float invFrames = 1.0f / static_cast<float>(frames_);
  for (size_t o = 0; o < oc; ++o) {
    for (size_t i = 0; i < ic; ++i) {
      const float m1 = slot.matrix[o][i], m0 = slot.appliedMatrix[o][i];
      slot.appliedMatrix[o][i] = m1;
      if (m0 == 0.0f && m1 == 0.0f) continue;
      float *dst = bus_.data() + o;
      const float *src = buf + i;
      if (m0 == m1 && start == target) {
        const float k = m1 * target;
        for (size_t f = 0; f < frames_; ++f) dst[f * oc] += src[f * ic] * k;
      } else {
        for (size_t f = 0; f < frames_; ++f) {
          const float t = static_cast<float>(f + 1) * invFrames;
          dst[f * oc] += src[f * ic] * (m0 + (m1 - m0) * t) * (start + (target - start) * t);
        }
      }
    }
  }
  slot.appliedGain = target;
  slot.faderFresh = silent;
  if (ended || slot.fadingOut) system_.endPlayLocked(slot);
}

// Resamples the source into `out` (frames_ x sourceChannels). Answers true
// when the source has ended.
//
// The read point sits reach_ frames into the held frames: the filter reads
// that far on both sides of it, so the source is read reach_ frames ahead
// of what is heard, and the position reported is that of the frame at the
// read point, the one heard at the end of the block.
bool Mixer::render(ChannelSlot &slot, float *out) {
  const size_t ch = static_cast<size_t>(slot.sourceChannels);
  const size_t held = 2 * reach_ + 1;
  float *ext = ext_.data();
  uint64_t *pos = extPos_.data();
  bool ended = false;
  if (!slot.primed) {
    // The first frame and those the filter reads ahead of it; before it,
    // the first frame held, so that the first block starts on it as a cut
    // does, rather than rising from silence through the filter.
    const size_t got = pull(slot, ext + reach_ * ch, pos + reach_, reach_ + 1, ended);
    padFrames(ext + reach_ * ch, pos + reach_, got, reach_ + 1, ch, slot.position);
    for (size_t f = 0; f < reach_; ++f) {
      std::memcpy(ext + f * ch, ext + reach_ * ch, ch * sizeof(float));
      pos[f] = pos[reach_];
    }
    slot.frac = 0.0;
    slot.primed = true;
    if (got == 0 && ended) {
      std::fill(out, out + frames_ * ch, 0.0f);
      return true;
    }
  } else {
    std::memcpy(ext, slot.held, held * ch * sizeof(float));
    std::memcpy(pos, slot.heldPos, held * sizeof(uint64_t));
  }
  const double step = std::clamp(static_cast<double>(slot.frequency) / system_.mixRate, 0.0, kMaxStep);
  const double endPos = slot.frac + static_cast<double>(frames_) * step;
  const size_t need = static_cast<size_t>(endPos);
  const size_t got = need > 0 ? pull(slot, ext + held * ch, pos + held, need, ended) : 0;
  padFrames(ext + held * ch, pos + held, got, need, ch, pos[held - 1]);

  const float *at = ext + reach_ * ch;  // the read point's frame
  if (step == 1.0 && slot.frac == 0.0) {
    std::memcpy(out, at, frames_ * ch * sizeof(float));
  } else if (system_.resampler == FMOD_DSP_RESAMPLER_SINC) {
    BandLimitedResampler::instance().resample(at, ch, slot.frac, step, out, frames_);
  } else {
    const bool linear = system_.resampler == FMOD_DSP_RESAMPLER_LINEAR;
    for (size_t i = 0; i < frames_; ++i) {
      const double p = slot.frac + static_cast<double>(i) * step;
      const size_t j = static_cast<size_t>(p);
      const float t = linear ? static_cast<float>(p - static_cast<double>(j)) : 0.0f;
      const float *a = at + j * ch;
      const float *b = a + ch;
      for (size_t c = 0; c < ch; ++c) out[i * ch + c] = a[c] + t * (b[c] - a[c]);
    }
  }
  slot.frac = endPos - static_cast<double>(need);
  std::memcpy(slot.held, ext + need * ch, held * ch * sizeof(float));
  std::memcpy(slot.heldPos, pos + need, held * sizeof(uint64_t));
  slot.position = slot.heldPos[reach_];
  return ended;
}

// Frames [got, count) the source did not give are silence, at the position
// of the last frame it gave (or `before`, that of the frame before them).
void Mixer::padFrames(float *frames, uint64_t *positions, size_t got, size_t count, size_t ch, uint64_t before) {
  if (got >= count) return;
  std::fill(frames + got * ch, frames + count * ch, 0.0f);
  const uint64_t last = got > 0 ? positions[got - 1] : before;
  std::fill(positions + got, positions + count, last);
}

size_t Mixer::pull(ChannelSlot &slot, float *dst, uint64_t *positions, size_t count, bool &ended) {
  if (slot.sourceUnit) {
    // A unit played as a source generates at its own default frequency.
    const int ch = slot.sourceChannels;
    slot.sourceUnit->process(zeros_.data(), dst, count, ch, static_cast<int>(slot.frequency));
    std::fill(positions, positions + count, uint64_t{0});  // a unit has no position
    return count;
  }
  if (slot.streamed) return pullStream(slot, dst, positions, count, ended);
  return pullMemory(slot, dst, positions, count, ended);
}

size_t Mixer::pullMemory(ChannelSlot &slot, float *dst, uint64_t *positions, size_t count, bool &ended) {
  const std::vector<int16_t> &pcm = *slot.sound->memoryPcm();
  const size_t ch = static_cast<size_t>(slot.sourceChannels);
  const uint64_t total = slot.lengthFrames;
  size_t got = 0;
  while (got < count) {
    const bool looping = slot.loopMode && slot.loopCount != 0;
    if ((looping && slot.nextFrame > slot.loopEnd) || (looping && slot.nextFrame >= total)) {
      slot.nextFrame = slot.loopStart;
      if (slot.loopCount > 0) --slot.loopCount;
      continue;
    }
    if (slot.nextFrame >= total) {
      ended = true;
      break;
    }
    uint64_t run = total - slot.nextFrame;
    if (looping && slot.loopEnd + 1 - slot.nextFrame < run) run = slot.loopEnd + 1 - slot.nextFrame;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(run, count - got));
    const int16_t *src = pcm.data() + slot.nextFrame * ch;
    pcm16ToFloat(reinterpret_cast<const unsigned char *>(src), dst + got * ch, n * ch);
    for (size_t f = 0; f < n; ++f) positions[got + f] = slot.nextFrame + f;
    slot.nextFrame += n;
    got += n;
  }
  return got;
}

// Answers whether the stream thread has served the latest seek; until it
// has, the audio from before the seek leaves the ring, to make room for
// the new. The written count is read before the markers: a seek marker
// pushed after that read lies at or beyond it, so only old audio goes.
bool Mixer::applySeek(ChannelSlot &slot) {
  StreamFeed &feed = *slot.feed;
  const uint64_t written = feed.ring.writtenForConsumer();
  while (const FeedMarker *m = feed.markers.front()) {
    if (m->kind == FeedMarker::Seek && m->seekSerial == slot.seekRequested) {
      feed.ring.skipTo(m->atFrame);
      slot.streamPos = m->position;
      // Nothing of the new place is read yet: should the stream thread
      // leave the next block starved, its silence stands at the seek's
      // target (pullStream), not at the last frame read before it.
      slot.position = m->position;
      feed.markers.pop();
      slot.seekApplied = slot.seekRequested;
      slot.primed = false;
      return true;
    }
    feed.markers.pop();  // an older seek, a wrap or an end of what the seek replaced
  }
  feed.ring.skipTo(written);
  return false;
}

// A cut (soundlib_streams.h) ahead of the read point replaces the queued
// audio before it: the fade's worth of that audio from the read point, the
// very frames the listener would hear next, is mixed into the first frames
// of the new audio where they lie in the ring, and the read point skips to
// the cut. The frames the resampler holds are played first, so the old
// audio runs on without a seam into the fade. Markers before the cut
// belong to the replaced audio and go with it. Answers false while the
// new audio's fade is not written yet.
bool Mixer::applyCut(ChannelSlot &slot) {
  StreamFeed &feed = *slot.feed;
  size_t cutIndex = 0;
  const FeedMarker *latest = nullptr;
  const size_t queued = feed.markers.size();
  for (size_t i = 0; i < queued; ++i) {
    const FeedMarker *m = feed.markers.peek(i);
    if (m->kind == FeedMarker::Cut) latest = m, cutIndex = i;
  }
  if (!latest) return true;
  const FeedMarker cut = *latest;  // the producer may reuse the entry once it is popped
  const uint64_t readAt = feed.ring.readCount();
  // Already reached by reading (and so every marker before it): played as
  // the jump it is, by pullStream.
  if (cut.atFrame <= readAt) return true;
  if (feed.ring.writtenForConsumer() < cut.atFrame + cut.fadeFrames) return false;
  // The replaced audio ends at the cut, or at an end of the source before it.
  uint64_t oldFrames = cut.atFrame - readAt;
  for (size_t i = 0; i < cutIndex; ++i) {
    const FeedMarker *m = feed.markers.peek(i);
    if (m->kind == FeedMarker::End) oldFrames = std::min(oldFrames, std::max(m->atFrame, readAt) - readAt);
  }
  const size_t fade = static_cast<size_t>(std::min<uint64_t>(cut.fadeFrames, oldFrames));
  const size_t ch = static_cast<size_t>(feed.ring.channels());
  for (size_t k = 0; k < fade; ++k) {
    // Fade-in gain of the new audio, a raised cosine; the old fades by one
    // minus it, so the two always sum to one.
    const float in = static_cast<float>(0.5 - 0.5 * std::cos(M_PI * (static_cast<double>(k) + 0.5) / static_cast<double>(fade)));
    const float *from = feed.ring.frameAt(readAt + k);
    float *to = feed.ring.frameAt(cut.atFrame + k);
    for (size_t c = 0; c < ch; ++c) to[c] = from[c] + in * (to[c] - from[c]);
  }
  for (size_t i = 0; i <= cutIndex; ++i) feed.markers.pop();
  feed.ring.skipTo(cut.atFrame);
  // The position jumps with the audio: once the read point reaches the new
  // audio (after the frames the resampler holds) it reports the new place,
  // and nothing of the old place is reported again.
  slot.streamPos = cut.position;
  return true;
}

size_t Mixer::pullStream(ChannelSlot &slot, float *dst, uint64_t *positions, size_t count, bool &ended) {
  StreamFeed &feed = *slot.feed;
  const size_t ch = static_cast<size_t>(slot.sourceChannels);
  size_t got = 0;
  while (got < count) {
    uint64_t readAt = feed.ring.readCount();
    const FeedMarker *m = feed.markers.front();
    while (m && m->atFrame <= readAt) {
      if (m->kind == FeedMarker::End) {
        ended = true;
        break;
      }
      slot.streamPos = m->position;
      feed.markers.pop();
      m = feed.markers.front();
    }
    if (ended) break;
    uint64_t limit = feed.ring.available();
    if (m && m->atFrame > readAt) limit = std::min<uint64_t>(limit, m->atFrame - readAt);
    const bool looping = slot.loopMode && feed.loopCount() != 0;
    if (looping && slot.streamPos <= slot.loopEnd) {
      limit = std::min<uint64_t>(limit, slot.loopEnd + 1 - slot.streamPos);
    } else if (looping && slot.streamPos == slot.loopEnd + 1) {
      // The loop end moved behind the stream thread, which read on past it:
      // wrap here with a seek to the loop start, served like setPosition.
      feed.consumeLoop();
      slot.seekRequested = ++system_.nextSeekSerial;
      feed.requestSeek(slot.loopStart, slot.seekRequested);
      system_.wakeStreamThread();
      std::fill(dst + got * ch, dst + count * ch, 0.0f);
      std::fill(positions + got, positions + count, slot.streamPos);
      return count;
    }
    if (limit == 0) break;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(limit, count - got));
    feed.ring.read(dst + got * ch, n);
    for (size_t f = 0; f < n; ++f) positions[got + f] = slot.streamPos + f;
    slot.streamPos += n;
    got += n;
  }
  if (got < count && !ended) {
    // The feed fell behind: silence for the missing part, never a wait.
    std::fill(dst + got * ch, dst + count * ch, 0.0f);
    std::fill(positions + got, positions + count, slot.streamPos);
    system_.starvedFrames.fetch_add(count - got, std::memory_order_relaxed);
    system_.streamUnderruns.fetch_add(1, std::memory_order_relaxed);
    return count;
  }
  return got;
}

}  // namespace soundlib
