// Codec plug-ins: shared objects in the system's plug-in path that add a
// decoder family. Not built yet: every load answers FMOD_ERR_PLUGIN_MISSING,
// so plug-in formats are refused with FMOD_ERR_FORMAT.
#include "fmod.hpp"

namespace FMOD {

FMOD_RESULT System::loadPlugin(const char *, unsigned int *handle, unsigned int) {
  if (handle) *handle = 0;
  return FMOD_ERR_PLUGIN_MISSING;
}

}  // namespace FMOD
