// Real-time half of the library: outputs, mixing, channels and DSP units.
// Not built yet: every call answers FMOD_ERR_UNSUPPORTED, except init and
// close for the non-real-time output, which decoding needs.
#include "fmod.hpp"
#include "system_impl.hpp"

using soundlib::SystemImpl;

namespace FMOD {

// Stands in for the whole playback interface with calls that touch neither their object nor their
// arguments. Output parameters are left as the caller had them, so a result has to be checked
// before such a value is read. Only init and close keep state, the initialized flag and the
// channel count in SystemImpl. The definitions have the same signatures as the real ones, so a
// program can link just one definition of each: whoever implements a call has to take its stub out
// of the build.
FMOD_RESULT System::getNumDrivers(int *) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT System::getDriverInfo(int, char *, int, FMOD_GUID *) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT System::getDriverCaps(int, FMOD_CAPS *, int *, int *, FMOD_SPEAKERMODE *) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT System::setDriver(int) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT System::getDriver(int *) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT System::getHardwareChannels(int *, int *, int *) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT System::setSoftwareFormat(int, FMOD_SOUND_FORMAT, int, int, FMOD_DSP_RESAMPLER) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT System::getSoftwareFormat(int *, FMOD_SOUND_FORMAT *, int *, int *, FMOD_DSP_RESAMPLER *, int *) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT System::setDSPBufferSize(unsigned int, int) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT System::getDSPBufferSize(unsigned int *, int *) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT System::setSpeakerMode(FMOD_SPEAKERMODE) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT System::getSpeakerMode(FMOD_SPEAKERMODE *) { return FMOD_ERR_UNSUPPORTED; }
// Starts no thread and opens no device; maxchannels is merely recorded, and no channel slots are
// acquired for it.
FMOD_RESULT System::init(int maxchannels, FMOD_INITFLAGS, void *) {
  SystemImpl *self = SystemImpl::from(this);
  // Tested before anything is written, so a refused output leaves the system uninitialized. The
  // output type therefore has to be chosen before this call.
  if (self->output != FMOD_OUTPUTTYPE_NOSOUND_NRT) return FMOD_ERR_UNSUPPORTED;
  self->initialized = true;
  self->maxChannels = maxchannels;
  return FMOD_OK;
}

FMOD_RESULT System::close() {
  // Clearing the flag is all there is to undo, since init acquired nothing; a repeated close, or
  // one without an init, does no more than that.
  SystemImpl::from(this)->initialized = false;
  return FMOD_OK;
}

// The description is not read and its create callback is not called, so a caller's unit sets up no
// state that would need releasing.
FMOD_RESULT System::createDSP(FMOD_DSP_DESCRIPTION *, DSP **) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT System::createDSPByType(FMOD_DSP_TYPE, DSP **) { return FMOD_ERR_UNSUPPORTED; }
// The caller's channel pointer is not even cleared, unlike in the real playSound, which sets it to
// null when it finds no slot. A handle passed in uninitialized stays so.
FMOD_RESULT System::playSound(FMOD_CHANNELINDEX, Sound *, bool, Channel **) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT System::playDSP(FMOD_CHANNELINDEX, DSP *, bool, Channel **) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT System::getMasterChannelGroup(ChannelGroup **) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT System::addDSP(DSP *, DSPConnection **) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT System::getSpectrum(float *, int, int, FMOD_DSP_FFT_WINDOW) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT System::getWaveData(float *, int, int) { return FMOD_ERR_UNSUPPORTED; }

// No play call here hands out a channel, so these members have no valid object to work on; they
// answer without using this.
FMOD_RESULT Channel::getSystemObject(System **) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT Channel::stop() { return FMOD_ERR_UNSUPPORTED; }
// The bool stays unwritten, so a loop that waits for a sound to end has to stop on the error as
// well, not only on false.
FMOD_RESULT Channel::isPlaying(bool *) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT Channel::setPaused(bool) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT Channel::getPaused(bool *) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT Channel::setVolume(float) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT Channel::getVolume(float *) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT Channel::setMute(bool) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT Channel::getMute(bool *) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT Channel::setFrequency(float) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT Channel::getFrequency(float *) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT Channel::setPosition(unsigned int, FMOD_TIMEUNIT) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT Channel::getPosition(unsigned int *, FMOD_TIMEUNIT) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT Channel::setLoopCount(int) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT Channel::getLoopCount(int *) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT Channel::setLoopPoints(unsigned int, FMOD_TIMEUNIT, unsigned int, FMOD_TIMEUNIT) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT Channel::getCurrentSound(Sound **) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT Channel::setSpeakerMix(float, float, float, float, float, float, float, float) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT Channel::setSpeakerLevels(FMOD_SPEAKER, float *, int) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT Channel::getSpectrum(float *, int, int, FMOD_DSP_FFT_WINDOW) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT Channel::getWaveData(float *, int, int) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT Channel::addDSP(DSP *, DSPConnection **) { return FMOD_ERR_UNSUPPORTED; }

// The master group cannot be obtained either, as getMasterChannelGroup fails without setting its
// pointer.
FMOD_RESULT ChannelGroup::setVolume(float) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT ChannelGroup::getVolume(float *) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT ChannelGroup::addDSP(DSP *, DSPConnection **) { return FMOD_ERR_UNSUPPORTED; }

// Frees nothing, which matches createDSP and createDSPByType: neither makes a unit.
FMOD_RESULT DSP::release() { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT DSP::getSystemObject(System **) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT DSP::setParameter(int, float) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT DSP::getParameter(int, float *, char *, int) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT DSP::getNumParameters(int *) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT DSP::setBypass(bool) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT DSP::getBypass(bool *) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT DSP::setActive(bool) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT DSP::getActive(bool *) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT DSP::disconnectAll(bool, bool) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT DSP::remove() { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT DSP::getDefaults(float *, float *, float *, int *) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT DSP::setDefaults(float, float, float, int) { return FMOD_ERR_UNSUPPORTED; }
// The pointer is not kept, so getUserData cannot give it back; ownership of the data stays with
// the caller.
FMOD_RESULT DSP::setUserData(void *) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT DSP::getUserData(void **) { return FMOD_ERR_UNSUPPORTED; }

}  // namespace FMOD
