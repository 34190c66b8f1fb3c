// The library's side of FMOD::System.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "decoders/decoder_registry.hpp"
#include "fmod.hpp"

namespace soundlib {

class SoundImpl;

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
  // Takes the sound out of play and frees it.
  void releaseSound(SoundImpl *sound);

  // Set-up state, written by control calls before init.
  FMOD_OUTPUTTYPE output = FMOD_OUTPUTTYPE_AUTODETECT;
  int driver = 0;
  int softwareRate = 48000;
  FMOD_SOUND_FORMAT softwareFormat = FMOD_SOUND_FORMAT_PCM16;
  int softwareOutputChannels = 0;
  int softwareMaxInputChannels = 6;
  FMOD_DSP_RESAMPLER resampler = FMOD_DSP_RESAMPLER_LINEAR;
  unsigned int dspBufferLength = 1024;
  int dspBufferCount = 4;
  unsigned int streamBufferSize = 16384;
  FMOD_TIMEUNIT streamBufferUnit = FMOD_TIMEUNIT_RAWBYTES;
  FMOD_SPEAKERMODE speakerMode = FMOD_SPEAKERMODE_STEREO;
  std::string pluginPath;
  bool initialized = false;
  int maxChannels = 0;
  void *userData = nullptr;

 private:
  std::vector<DecoderFamily> families_;
  std::mutex soundsLock_;
  std::set<SoundImpl *> sounds_;
};

}  // namespace soundlib
