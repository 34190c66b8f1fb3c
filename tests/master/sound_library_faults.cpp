/*
 * Defines two FMOD::System methods in the test executable, so that calls land here first. Each
 * checks for its fault and answers an error code, or else looks up the real function by its
 * mangled name and forwards the arguments unchanged. An atomic pointer selects the refused system,
 * a name prefix the refused drive.
 */
#include "sound_library_faults.hpp"

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

std::atomic<FMOD::System *> g_refusedMasterGroup{nullptr};

template <typename F>
F realFunction(const char *symbol) {
  // RTLD_NEXT skips this executable's own definition; a default lookup would find that one again
  // and recurse without end.
  void *address = dlsym(RTLD_NEXT, symbol);
  if (!address) throw std::logic_error(std::string("the sound library's ") + symbol + " is not found");
  return reinterpret_cast<F>(address);
}

}  // namespace

void soundfaults::refuseMasterGroupOf(FMOD::System *system) { g_refusedMasterGroup.store(system); }

FMOD_RESULT FMOD::System::getMasterChannelGroup(ChannelGroup **channelgroup) {
  if (this == g_refusedMasterGroup.load()) return FMOD_ERR_INVALID_HANDLE;
  using Real = FMOD_RESULT (*)(FMOD::System *, ChannelGroup **);
  static const Real real = realFunction<Real>("_ZN4FMOD6System21getMasterChannelGroupEPPNS_12ChannelGroupE");
  return real(this, channelgroup);
}

FMOD_RESULT FMOD::System::createSound(const char *name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO *exinfo,
                                      Sound **sound) {
  const size_t prefix = std::strlen(soundfaults::kDrivePrefixWithoutDisc);
  // A null name goes on to the real library.
  if (name_or_data && std::strncmp(name_or_data, soundfaults::kDrivePrefixWithoutDisc, prefix) == 0) {
    if (sound) *sound = nullptr;
    return FMOD_ERR_CDDA_NODISC;
  }
  using Real = FMOD_RESULT (*)(FMOD::System *, const char *, FMOD_MODE, FMOD_CREATESOUNDEXINFO *, Sound **);
  static const Real real =
      realFunction<Real>("_ZN4FMOD6System11createSoundEPKcjP22FMOD_CREATESOUNDEXINFOPPNS_5SoundE");
  return real(this, name_or_data, mode, exinfo, sound);
}
