// ALSA playback: the cards' hardware devices (opened through the `plughw`
// layer for format conversion), `default`, and `null`.
//
// `null` swallows samples as fast as they come. It stays in the list -- on
// a machine without a sound card it is the only ALSA device, and a headless
// engine should still run -- but it is paced by the clock like a virtual
// device, so its mixer never spins.
#include "alsa_device.hpp"

#include <alsa/asoundlib.h>

#include <cstring>
#include <string>

#include "clock_pacer.hpp"
#include "sample_format.hpp"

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

// Most playback channels the device offers (2 when it cannot be asked).
int playbackChannels(const std::string &name) {
  snd_pcm_t *pcm = nullptr;
  if (snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return 2;
  snd_pcm_hw_params_t *params = nullptr;
  snd_pcm_hw_params_alloca(&params);
  unsigned int channels = 2;
  if (snd_pcm_hw_params_any(pcm, params) >= 0) snd_pcm_hw_params_get_channels_max(params, &channels);
  snd_pcm_close(pcm);
  if (channels >= 8) return 8;
  if (channels >= 6) return 6;
  if (channels >= 4) return 4;
  return 2;
}

snd_pcm_format_t alsaFormat(FMOD_SOUND_FORMAT format) {
  switch (format) {
    case FMOD_SOUND_FORMAT_PCM24: return SND_PCM_FORMAT_S24_3LE;
    case FMOD_SOUND_FORMAT_PCM32: return SND_PCM_FORMAT_S32_LE;
    case FMOD_SOUND_FORMAT_PCMFLOAT: return SND_PCM_FORMAT_FLOAT_LE;
    default: return SND_PCM_FORMAT_S16_LE;
  }
}

class AlsaDevice final : public OutputDevice {
 public:
  AlsaDevice(snd_pcm_t *pcm, const DeviceFormat &format, bool paceByClock)
      : pcm_(pcm), pacer_(static_cast<double>(format.blockFrames) / format.rate, format.blockCount),
        paceByClock_(paceByClock) {
    format_ = format;
    bytes_.assign(format.blockFrames * static_cast<size_t>(format.channels) * deviceSampleBytes(format.format), 0);
  }
  ~AlsaDevice() override { close(); }

  // Runs on the mixer thread.
  bool write(const float *block) override {
    const size_t frames = format_.blockFrames;
    convertToDevice(block, frames * static_cast<size_t>(format_.channels), format_.format, bytes_.data());
    const size_t frameBytes = bytes_.size() / frames;
    bool onTime = true;
    size_t done = 0;
    while (done < frames) {
      snd_pcm_sframes_t n = snd_pcm_writei(pcm_, bytes_.data() + done * frameBytes, frames - done);
      if (n == -EPIPE || n == -ESTRPIPE || n == -EINTR) {
        // An under-run: the card played silence before this block came.
        if (n != -EINTR) onTime = false;
        if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) return false;
        continue;
      }
      if (n < 0) return false;
      done += static_cast<size_t>(n);
    }
    if (paceByClock_) onTime = pacer_.blockDone() && onTime;
    return onTime;
  }

  void close() override {
    if (!pcm_) return;
    snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
  }

 private:
  snd_pcm_t *pcm_;
  ClockPacer pacer_;
  bool paceByClock_;
  std::vector<unsigned char> bytes_;
};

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
    std::string n = name ? name : "";
    const bool output = !ioid || std::strcmp(ioid, "Output") == 0;
    const bool wanted = n == "default" || n == "null" || n.rfind("hw:", 0) == 0;
    if (output && wanted) {
      DeviceInfo info;
      info.kind = DeviceInfo::Kind::Alsa;
      if (n.rfind("hw:", 0) == 0) {
        std::string d = desc ? desc : n;
        info.name = d.substr(0, d.find('\n'));
        info.address = "plug" + n;
        info.channels = playbackChannels(n);
      } else {
        info.name = n;
        info.address = n;
        info.channels = 2;
      }
      info.speakerMode = modeForChannels(info.channels);
      devices.push_back(info);
    }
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
  DeviceFormat format = wanted;
  snd_pcm_hw_params_t *hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  auto fail = [&](FMOD_RESULT result) {
    snd_pcm_close(pcm);
    why = result;
    return nullptr;
  };
  if (snd_pcm_hw_params_any(pcm, hw) < 0 || snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0)
    return fail(FMOD_ERR_OUTPUT_INIT);
  if (snd_pcm_hw_params_set_format(pcm, hw, alsaFormat(format.format)) < 0) {
    format.format = FMOD_SOUND_FORMAT_PCM16;
    if (snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE) < 0) return fail(FMOD_ERR_OUTPUT_FORMAT);
  }
  if (snd_pcm_hw_params_set_channels(pcm, hw, static_cast<unsigned>(format.channels)) < 0)
    return fail(FMOD_ERR_OUTPUT_CREATEBUFFER);
  unsigned int rate = static_cast<unsigned>(format.rate);
  if (snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr) < 0) return fail(FMOD_ERR_OUTPUT_FORMAT);
  format.rate = static_cast<int>(rate);
  snd_pcm_uframes_t period = format.blockFrames;
  snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr);
  unsigned int periods = static_cast<unsigned>(format.blockCount);
  snd_pcm_hw_params_set_periods_near(pcm, hw, &periods, nullptr);
  if (snd_pcm_hw_params(pcm, hw) < 0) return fail(FMOD_ERR_OUTPUT_CREATEBUFFER);
  const bool unpaced = snd_pcm_type(pcm) == SND_PCM_TYPE_NULL;
  why = FMOD_OK;
  return std::make_unique<AlsaDevice>(pcm, format, unpaced);
}

}  // namespace soundlib
