#include "system_impl.hpp"

#include "sound_impl.hpp"

namespace soundlib {

SystemImpl::SystemImpl() : families_(builtinFamilies()) {}

SystemImpl::~SystemImpl() {
  // Releasing a system frees every sound it still holds.
  std::set<SoundImpl *> left;
  {
    std::lock_guard<std::mutex> guard(soundsLock_);
    left.swap(sounds_);
  }
  for (SoundImpl *sound : left) delete sound;
}

void SystemImpl::registerSound(SoundImpl *sound) {
  std::lock_guard<std::mutex> guard(soundsLock_);
  sounds_.insert(sound);
}

void SystemImpl::releaseSound(SoundImpl *sound) {
  {
    std::lock_guard<std::mutex> guard(soundsLock_);
    if (sounds_.erase(sound) == 0) return;  // not ours, or released twice
  }
  delete sound;
}

}  // namespace soundlib

// ------------------------------------------------------ FMOD::System facade
using soundlib::SoundImpl;
using soundlib::SystemImpl;

extern "C" FMOD_RESULT FMOD_System_Create(FMOD::System **system) {
  if (!system) return FMOD_ERR_INVALID_PARAM;
  try {
    *system = new SystemImpl();
  } catch (const std::bad_alloc &) {
    *system = nullptr;
    return FMOD_ERR_MEMORY;
  }
  return FMOD_OK;
}

namespace FMOD {

FMOD_RESULT System::release() {
  delete SystemImpl::from(this);
  return FMOD_OK;
}

FMOD_RESULT System::getVersion(unsigned int *version) {
  if (!version) return FMOD_ERR_INVALID_PARAM;
  *version = FMOD_VERSION;
  return FMOD_OK;
}

FMOD_RESULT System::setOutput(FMOD_OUTPUTTYPE output) {
  SystemImpl *self = SystemImpl::from(this);
  if (self->initialized) return FMOD_ERR_INITIALIZED;
  self->output = output;
  return FMOD_OK;
}

FMOD_RESULT System::getOutput(FMOD_OUTPUTTYPE *output) {
  if (!output) return FMOD_ERR_INVALID_PARAM;
  *output = SystemImpl::from(this)->output;
  return FMOD_OK;
}

FMOD_RESULT System::setPluginPath(const char *path) {
  if (!path) return FMOD_ERR_INVALID_PARAM;
  SystemImpl::from(this)->pluginPath = path;
  return FMOD_OK;
}

FMOD_RESULT System::setStreamBufferSize(unsigned int filebuffersize, FMOD_TIMEUNIT filebuffersizetype) {
  if (filebuffersize == 0 || (filebuffersizetype != FMOD_TIMEUNIT_MS && filebuffersizetype != FMOD_TIMEUNIT_PCM &&
                              filebuffersizetype != FMOD_TIMEUNIT_PCMBYTES && filebuffersizetype != FMOD_TIMEUNIT_RAWBYTES))
    return FMOD_ERR_INVALID_PARAM;
  SystemImpl *self = SystemImpl::from(this);
  self->streamBufferSize = filebuffersize;
  self->streamBufferUnit = filebuffersizetype;
  return FMOD_OK;
}

FMOD_RESULT System::getStreamBufferSize(unsigned int *filebuffersize, FMOD_TIMEUNIT *filebuffersizetype) {
  SystemImpl *self = SystemImpl::from(this);
  if (filebuffersize) *filebuffersize = self->streamBufferSize;
  if (filebuffersizetype) *filebuffersizetype = self->streamBufferUnit;
  return FMOD_OK;
}

FMOD_RESULT System::createSound(const char *name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO *exinfo,
                                Sound **sound) {
  if (!sound) return FMOD_ERR_INVALID_PARAM;
  *sound = nullptr;
  SoundImpl *created = nullptr;
  FMOD_RESULT result = SoundImpl::create(SystemImpl::from(this), name_or_data, mode, exinfo, &created);
  if (result == FMOD_OK) *sound = created;
  return result;
}

FMOD_RESULT System::createStream(const char *name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO *exinfo,
                                 Sound **sound) {
  return createSound(name_or_data, mode | FMOD_CREATESTREAM, exinfo, sound);
}

FMOD_RESULT System::setUserData(void *userdata) {
  SystemImpl::from(this)->userData = userdata;
  return FMOD_OK;
}

FMOD_RESULT System::getUserData(void **userdata) {
  if (!userdata) return FMOD_ERR_INVALID_PARAM;
  *userdata = SystemImpl::from(this)->userData;
  return FMOD_OK;
}

}  // namespace FMOD
