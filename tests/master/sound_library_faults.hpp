// Faults of the sound library that the virtual devices cannot produce, for
// tests: the test executable defines these calls itself (it exports its
// symbols, so the engine library's calls bind here) and passes every call
// it does not fail on to the real library.
#pragma once

#include "fmod.hpp"

namespace soundfaults {
// System::getMasterChannelGroup fails for this system; null: for none.
void refuseMasterGroupOf(FMOD::System *system);
// System::createSound answers "no disc in the drive" for names starting
// with this prefix.
inline constexpr const char *kDrivePrefixWithoutDisc = "/dev/deckengine-test-cdrom";
}  // namespace soundfaults
