// ALSA playback: the cards' hardware devices (opened through the `plughw`
// layer for format conversion), `default`, `null`, and the PCMs defined in
// an asoundrc (a DJ splits a 4-channel interface into named stereo PCMs).
//
// `null` swallows samples as fast as they come. It stays in the list -- on
// a machine without a sound card it is the only ALSA device, and a headless
// engine should still run. Any PCM found to take writes without waiting
// (`null`, a `file` over it, a plug chain ending in one) is paced by the
// system clock like a virtual device, so its mixer never spins; with
// nothing to play its mixer sleeps, so a listed `null` costs nothing.
#include "alsa_device.hpp"

#include <alsa/asoundlib.h>

#include <semaphore.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "clock_pacer.hpp"
#include "sample_format.hpp"
#include "unblocked_write_watch.hpp"

namespace soundlib {
namespace {

void quietErrors(const char *, int, const char *, int, const char *, ...) {}

void silenceAlsa() {
  static bool done = [] {
    snd_lib_error_set_handler(quietErrors);
    return true;
  }();
  (void)done;
}

FMOD_SPEAKERMODE modeForChannels(int channels) {
  switch (channels) {
    case 4: return FMOD_SPEAKERMODE_RAW;  // two stereo pairs: main and headphones
    case 6: return FMOD_SPEAKERMODE_5POINT1;
    case 8: return FMOD_SPEAKERMODE_7POINT1;
    default: return FMOD_SPEAKERMODE_STEREO;
  }
}

// Playback channels the device takes: 2, 4, 6 or 8 (2 when it is busy or
// cannot be asked; 0 when it cannot be opened at all). A PCM that takes any
// count (`null`, `file`, `plug`, `route` convert or swallow whatever comes)
// has no layout of its own: stereo.
int playbackChannels(const std::string &name) {
  snd_pcm_t *pcm = nullptr;
  const int opened = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (opened == -EBUSY) return 2;
  if (opened < 0) return 0;
  snd_pcm_hw_params_t *params = nullptr;
  snd_pcm_hw_params_alloca(&params);
  unsigned int channels = 2;
  if (snd_pcm_hw_params_any(pcm, params) >= 0) snd_pcm_hw_params_get_channels_max(params, &channels);
  snd_pcm_close(pcm);
  constexpr unsigned kAnyCount = 64;  // no interface has this many outputs
  if (channels >= kAnyCount) return 2;
  if (channels >= 8) return 8;
  if (channels >= 6) return 6;
  if (channels >= 4) return 4;
  return 2;
}

// A PCM the user (or the system's administrator) defined in an asoundrc:
// a bare name, without the card suffix (`:CARD=...`) of the PCMs libasound
// derives from each card, and none of the names every installation has.
bool userDefined(const std::string &name) {
  if (name.empty() || name.find(':') != std::string::npos) return false;
  return name != "default" && name != "null" && name != "sysdefault";
}

snd_pcm_format_t alsaFormat(FMOD_SOUND_FORMAT format) {
  switch (format) {
    case FMOD_SOUND_FORMAT_PCM24: return SND_PCM_FORMAT_S24_3LE;
    case FMOD_SOUND_FORMAT_PCM32: return SND_PCM_FORMAT_S32_LE;
    case FMOD_SOUND_FORMAT_PCMFLOAT: return SND_PCM_FORMAT_FLOAT_LE;
    default: return SND_PCM_FORMAT_S16_LE;
  }
}

// What setting a PCM up for a format gave.
struct PcmSetup {
  DeviceFormat format;  // as the PCM took it (rate and sample format may differ from the wish)
  size_t bufferFrames = 0, periodFrames = 0;
  int batch = 1;
};

// Hardware and software parameters for `wanted`; FMOD_OK, or the error with
// the PCM left open for the caller.
FMOD_RESULT setUpPcm(snd_pcm_t *pcm, const DeviceFormat &wanted, PcmSetup &setup) {
  DeviceFormat format = wanted;
  snd_pcm_hw_params_t *hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  if (snd_pcm_hw_params_any(pcm, hw) < 0 || snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0)
    return FMOD_ERR_OUTPUT_INIT;
  if (snd_pcm_hw_params_set_format(pcm, hw, alsaFormat(format.format)) < 0) {
    format.format = FMOD_SOUND_FORMAT_PCM16;
    if (snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE) < 0) return FMOD_ERR_OUTPUT_FORMAT;
  }
  if (snd_pcm_hw_params_set_channels(pcm, hw, static_cast<unsigned>(format.channels)) < 0)
    return FMOD_ERR_OUTPUT_CREATEBUFFER;
  unsigned int rate = static_cast<unsigned>(format.rate);
  if (snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr) < 0) return FMOD_ERR_OUTPUT_FORMAT;
  format.rate = static_cast<int>(rate);
  snd_pcm_uframes_t period = format.blockFrames;
  snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr);
  unsigned int periods = static_cast<unsigned>(format.blockCount);
  snd_pcm_hw_params_set_periods_near(pcm, hw, &periods, nullptr);
  if (snd_pcm_hw_params(pcm, hw) < 0) return FMOD_ERR_OUTPUT_CREATEBUFFER;
  snd_pcm_uframes_t bufferFrames = period * periods;
  snd_pcm_hw_params_get_buffer_size(hw, &bufferFrames);
  snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
  // Several blocks per wake of the mixer, as on a virtual device: the card
  // wakes the mixer once that much is free (a card that refuses the
  // threshold wakes it every period, and the mixer then waits in its next
  // write as before).
  const snd_pcm_uframes_t blocks = bufferFrames / std::max<snd_pcm_uframes_t>(format.blockFrames, 1);
  int batch = blocksPerWakeFor(format.blockFrames, static_cast<int>(blocks));
  snd_pcm_sw_params_t *sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  if (batch > 1 && (snd_pcm_sw_params_current(pcm, sw) < 0 ||
                    snd_pcm_sw_params_set_avail_min(pcm, sw, format.blockFrames * static_cast<size_t>(batch)) < 0 ||
                    snd_pcm_sw_params(pcm, sw) < 0))
    batch = 1;
  setup.format = format;
  setup.bufferFrames = static_cast<size_t>(bufferFrames);
  setup.periodFrames = static_cast<size_t>(period);
  setup.batch = batch;
  return FMOD_OK;
}

// A PCM opened again after its device failed, ready for the mixer to take.
struct FreshPcm {
  snd_pcm_t *pcm = nullptr;
  PcmSetup setup;
};

class AlsaDevice final : public OutputDevice {
 public:
  // `batch`: blocks written per wake of the mixer (the PCM's wake-up
  // threshold is set to that many blocks).
  AlsaDevice(snd_pcm_t *pcm, const PcmSetup &setup, AlsaReopen reopen)
      : pcm_(pcm),
        pacer_(static_cast<double>(setup.format.blockFrames) / setup.format.rate, setup.format.blockCount, setup.batch),
        watch_(setup.bufferFrames, setup.periodFrames, setup.format.rate), bufferFrames_(setup.bufferFrames),
        periodFrames_(setup.periodFrames), batch_(setup.batch), reopen_(std::move(reopen)) {
    format_ = setup.format;
    bytes_.assign(format_.blockFrames * static_cast<size_t>(format_.channels) * deviceSampleBytes(format_.format), 0);
    if (reopen_.open) {
      sem_init(&wake_, 0, 0);
      recovery_ = std::thread([this] { recoveryLoop(); });
    }
  }
  ~AlsaDevice() override { close(); }

  // Runs on the mixer thread.
  bool write(const float *block) override {
    const size_t frames = format_.blockFrames;
    if (broken_ && !takeFreshPcm()) {
      pacer_.blockDone();
      return false;
    }
    convertToDevice(block, frames * static_cast<size_t>(format_.channels), format_.format, bytes_.data());
    const size_t frameBytes = bytes_.size() / frames;
    bool onTime = true;
    size_t done = 0;
    int recovered = 0;
    watch_.beforeWrite();
    while (done < frames) {
      snd_pcm_sframes_t n = snd_pcm_writei(pcm_, bytes_.data() + done * frameBytes, frames - done);
      if (n == -EPIPE || n == -ESTRPIPE || n == -EINTR) {
        if (n != -EINTR) {
          // An under-run (the card played silence before this block came)
          // or a suspend: the block is late, the stream goes on.
          onTime = false;
          recoveries_.fetch_add(1, std::memory_order_relaxed);
          watch_.restart();
        }
        // A device that fails again and again within one block is not
        // coming back: retrying would spin.
        if (++recovered > kRecoveriesPerBlock || snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) return giveUp();
        watch_.beforeWrite();
        continue;
      }
      if (n < 0) return giveUp();
      done += static_cast<size_t>(n);
    }
    // A device that took the block without waiting has no clock of its
    // own: from now on the system clock paces it, or the mixer would spin.
    // So is one that runs dry on every block (each recovery empties its
    // buffer, so it never seems to take too much).
    consecutiveRecovered_ = recovered > 0 ? consecutiveRecovered_ + 1 : 0;
    if (!paceByClock_ && (watch_.took(frames) || consecutiveRecovered_ >= kRecoveredBlocksBeforePacing))
      paceByClock_ = true;
    if (paceByClock_) return pacer_.blockDone() && onTime;
    if (batchLeft_ > 0) {
      --batchLeft_;
      return onTime;
    }
    // The last block of a wake: wait until the card has room for the whole
    // next batch, so that the mixer wakes once per batch rather than once
    // per block. A wait that fails (an under-run) or times out is left to
    // the next write, which recovers or waits as before.
    const snd_pcm_uframes_t batchFrames = frames * static_cast<size_t>(batch_);
    for (;;) {
      const snd_pcm_sframes_t room = snd_pcm_avail_update(pcm_);
      if (room < 0 || static_cast<snd_pcm_uframes_t>(room) >= batchFrames || snd_pcm_wait(pcm_, kWaitMs) <= 0) break;
    }
    batchLeft_ = batch_ - 1;
    return onTime;
  }

  bool nextWriteWaits() const override { return paceByClock_ ? pacer_.nextBlockWaits() : batchLeft_ == 0; }
  int blocksPerWake() const override { return paceByClock_ ? static_cast<int>(pacer_.batch()) : batch_; }
  bool pacedByClock() const override { return paceByClock_; }
  // What the card still holds (one ioctl) plus the block to come.
  int64_t drainAfterNextWriteNs() const override {
    if (paceByClock_) return pacer_.drainAfterNextNs();
    snd_pcm_sframes_t delay = 0;
    if (!pcm_ || broken_ || snd_pcm_delay(pcm_, &delay) != 0 || delay < 0) delay = 0;
    return nowNs() + static_cast<int64_t>(static_cast<double>(static_cast<size_t>(delay) + format_.blockFrames) * 1e9 /
                                          format_.rate);
  }

  // Idle, a card is stopped: its buffer holds nothing but silence by then,
  // so dropping it cannot click. It starts again with the buffer filled as
  // far as the mixer keeps it while playing, so that the first block after
  // the pause is heard no later than any block is while playing. A device
  // paced by the clock (or gone) only lets its clock run on.
  bool canIdle() const override { return true; }
  void beginIdle() override {
    if (paceByClock_) return;
    snd_pcm_drop(pcm_);
    idleFromNs_ = nowNs();
  }
  uint64_t endIdle(int64_t untilNs) override {
    if (paceByClock_) return pacer_.skipTo(untilNs);
    const int64_t period = blockPeriodNs();
    const uint64_t blocks = static_cast<uint64_t>(std::max<int64_t>(untilNs - idleFromNs_, 0) / period + 1);
    idleFromNs_ = 0;
    if (snd_pcm_prepare(pcm_) < 0) return blocks;  // the next write recovers or gives up
    std::fill(bytes_.begin(), bytes_.end(), 0);  // silence in every format this device takes
    size_t left = bufferFrames_ > periodFrames_ ? bufferFrames_ - periodFrames_ : 0;
    while (left > 0) {
      const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, bytes_.data(), std::min(left, format_.blockFrames));
      if (n <= 0) break;  // likewise
      left -= static_cast<size_t>(n);
    }
    watch_.restart();
    batchLeft_ = 0;
    return blocks;
  }
  int64_t idleFromNs() const override { return paceByClock_ ? pacer_.nextSlotNs() : idleFromNs_; }
  int64_t blockPeriodNs() const override {
    return paceByClock_ ? pacer_.periodNs()
                        : static_cast<int64_t>(static_cast<double>(format_.blockFrames) * 1e9 / format_.rate);
  }
  uint64_t recoveries() const override { return recoveries_.load(std::memory_order_relaxed); }
  uint64_t reopens() const override { return reopens_.load(std::memory_order_relaxed); }
  int64_t worstLateNanoseconds() const override { return pacer_.worstLateNs(); }

  // Control thread, the mixer stopped.
  void close() override {
    if (recovery_.joinable()) {
      {
        std::lock_guard<std::mutex> guard(stopLock_);
        stopping_ = true;
      }
      stopped_.notify_all();
      sem_post(&wake_);
      recovery_.join();
      sem_destroy(&wake_);
    }
    if (snd_pcm_t *failed = retired_.exchange(nullptr)) snd_pcm_close(failed);
    if (fresh_.exchange(false)) snd_pcm_close(freshPcm_.pcm);
    if (!pcm_) return;
    snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
  }

 private:
  // The device is gone (unplugged, or an error recovery cannot mend): the
  // mixer goes on at the pace of the clock, writing nowhere, rather than
  // spinning on a device that fails at once. The recovery thread closes the
  // PCM and opens the device again; the mixer takes the new one at a write.
  bool giveUp() {
    broken_ = true;
    wasPacedByClock_ = paceByClock_;
    paceByClock_ = true;
    if (recovery_.joinable()) {
      retired_.store(pcm_, std::memory_order_release);
      pcm_ = nullptr;
      sem_post(&wake_);  // never waits: safe on the mixer thread
    }
    pacer_.blockDone();
    return false;
  }

  // Mixer thread, while broken: takes the PCM the recovery thread opened.
  bool takeFreshPcm() {
    if (!fresh_.load(std::memory_order_acquire)) return false;
    pcm_ = freshPcm_.pcm;
    bufferFrames_ = freshPcm_.setup.bufferFrames;
    periodFrames_ = freshPcm_.setup.periodFrames;
    batch_ = freshPcm_.setup.batch;
    fresh_.store(false, std::memory_order_release);
    broken_ = false;
    paceByClock_ = wasPacedByClock_;
    consecutiveRecovered_ = 0;
    batchLeft_ = 0;
    watch_.restart();
    reopens_.fetch_add(1, std::memory_order_relaxed);
    return true;
  }

  // The recovery thread: once woken by a failure, closes the failed PCM and
  // opens the device again, a bounded number of times. A PCM that comes
  // back in another shape (rate, channels, sample format, block) cannot
  // take the mixer's blocks and counts as a failed attempt.
  void recoveryLoop() {
    for (;;) {
      while (sem_wait(&wake_) != 0) {
      }
      if (isStopping()) return;
      if (snd_pcm_t *failed = retired_.exchange(nullptr, std::memory_order_acquire)) snd_pcm_close(failed);
      for (int attempt = 0; attempt < reopen_.attempts && !isStopping(); ++attempt) {
        if (attempt > 0 && waitOrStop(reopen_.intervalMs)) return;
        snd_pcm_t *pcm = reopen_.open();
        if (!pcm) continue;
        PcmSetup setup;
        if (setUpPcm(pcm, format_, setup) != FMOD_OK || !sameShape(setup.format, format_)) {
          snd_pcm_close(pcm);
          continue;
        }
        freshPcm_ = {pcm, setup};
        fresh_.store(true, std::memory_order_release);
        break;
      }
    }
  }

  static bool sameShape(const DeviceFormat &a, const DeviceFormat &b) {
    return a.rate == b.rate && a.channels == b.channels && a.format == b.format && a.blockFrames == b.blockFrames;
  }
  bool isStopping() {
    std::lock_guard<std::mutex> guard(stopLock_);
    return stopping_;
  }
  // True when the device is being closed.
  bool waitOrStop(int ms) {
    std::unique_lock<std::mutex> guard(stopLock_);
    return stopped_.wait_for(guard, std::chrono::milliseconds(ms), [this] { return stopping_; });
  }

  static int64_t nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  }

  static constexpr int kRecoveriesPerBlock = 4;
  static constexpr int kWaitMs = 200;  // far past any buffer's length: the card stopped
  static constexpr int kRecoveredBlocksBeforePacing = 8;

  snd_pcm_t *pcm_;
  ClockPacer pacer_;
  UnblockedWriteWatch watch_;
  bool paceByClock_ = false;
  bool broken_ = false;
  bool wasPacedByClock_ = false;  // before the device failed: restored with the new PCM
  int consecutiveRecovered_ = 0;
  std::atomic<uint64_t> recoveries_{0};
  std::vector<unsigned char> bytes_;
  size_t bufferFrames_, periodFrames_;
  int batch_;
  int batchLeft_ = 0;  // blocks of the current batch still to come
  int64_t idleFromNs_ = 0;

  // Recovery from a device that failed for good. Written by the mixer
  // thread: retired_ (the failed PCM, for the recovery thread to close).
  // Written by the recovery thread: freshPcm_, then fresh_ (released to the
  // mixer thread, which reads freshPcm_ and clears fresh_).
  AlsaReopen reopen_;
  std::thread recovery_;
  sem_t wake_{};
  std::mutex stopLock_;  // the recovery thread and close() only, never the mixer
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::atomic<snd_pcm_t *> retired_{nullptr};
  FreshPcm freshPcm_;
  std::atomic<bool> fresh_{false};
  std::atomic<uint64_t> reopens_{0};
};

}  // namespace

namespace {

// The device a name hint stands for; false for hints that are not played on.
bool describeHint(const std::string &n, const char *desc, DeviceInfo &info) {
  const bool hardware = n.rfind("hw:", 0) == 0;
  if (!hardware && n != "default" && n != "null" && !userDefined(n)) return false;
  info.kind = DeviceInfo::Kind::Alsa;
  if (hardware) {
    std::string d = desc ? desc : n;
    info.name = d.substr(0, d.find('\n'));
    info.address = "plug" + n;
    info.channels = std::max(2, playbackChannels(n));
  } else {
    // The PCM's own name: what the user wrote in the asoundrc, and unique,
    // where descriptions often are not.
    info.name = n;
    info.address = n;
    info.channels = userDefined(n) ? playbackChannels(n) : 2;
    // A definition that cannot be opened (a plugin that is not installed, a
    // server that is not running) is nothing to play on.
    if (info.channels == 0) return false;
  }
  info.speakerMode = modeForChannels(info.channels);
  return true;
}

}  // namespace

std::vector<DeviceInfo> alsaDevices() {
  silenceAlsa();
  std::vector<DeviceInfo> devices;
  void **hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) < 0) return devices;
  for (void **hint = hints; *hint; ++hint) {
    char *name = snd_device_name_get_hint(*hint, "NAME");
    char *desc = snd_device_name_get_hint(*hint, "DESC");
    char *ioid = snd_device_name_get_hint(*hint, "IOID");
    const bool output = !ioid || std::strcmp(ioid, "Output") == 0;
    DeviceInfo info;
    if (output && describeHint(name ? name : "", desc, info)) devices.push_back(info);
    free(name);
    free(desc);
    free(ioid);
  }
  snd_device_name_free_hint(hints);
  return devices;
}

std::unique_ptr<OutputDevice> openAlsaDevice(const DeviceInfo &info, const DeviceFormat &wanted, FMOD_RESULT &why) {
  silenceAlsa();
  why = FMOD_ERR_OUTPUT_INIT;
  snd_pcm_t *pcm = nullptr;
  if (snd_pcm_open(&pcm, info.address.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) return nullptr;
  AlsaReopen reopen;
  // A USB interface plugged back in, a card after a suspend: the same PCM name.
  reopen.open = [address = info.address]() -> snd_pcm_t * {
    snd_pcm_t *again = nullptr;
    return snd_pcm_open(&again, address.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0 ? nullptr : again;
  };
  return adoptAlsaPcm(pcm, wanted, why, std::move(reopen));
}

std::unique_ptr<OutputDevice> adoptAlsaPcm(snd_pcm_t *pcm, const DeviceFormat &wanted, FMOD_RESULT &why,
                                           AlsaReopen reopen) {
  PcmSetup setup;
  why = setUpPcm(pcm, wanted, setup);
  if (why != FMOD_OK) {
    snd_pcm_close(pcm);
    return nullptr;
  }
  return std::make_unique<AlsaDevice>(pcm, setup, std::move(reopen));
}

}  // namespace soundlib
