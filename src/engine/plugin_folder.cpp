#include "engine/plugin_folder.hpp"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "build_names.h"
#include "engine/errcheck.hpp"

namespace {

std::string findPluginFolder() {
  Dl_info info{};
  // Any symbol of ours names the file the library was loaded from.
  if (dladdr(reinterpret_cast<const void *>(&enginePluginFolder), &info) == 0 || !info.dli_fname) return {};
  // The loader may have been given a relative path; resolve it now, once, so
  // that a later change of working directory cannot redirect the load.
  char resolved[PATH_MAX];
  if (!realpath(info.dli_fname, resolved)) return {};
  return (std::filesystem::path(resolved).parent_path() / "plugins").string();
}

}  // namespace

const std::string &enginePluginFolder() {
  static const std::string folder = findPluginFolder();
  return folder;
}

FMOD_RESULT loadCodecPlugins(FMOD::System *system) {
  const std::string &folder = enginePluginFolder();
  if (folder.empty()) return FMOD_ERR_PLUGIN_MISSING;
  ERRCHECK_HERE(system->setPluginPath(folder.c_str()));
  // A missing plug-in is an ordinary situation (it only drops the AAC file
  // types), so its result is the caller's to judge, not an error report.
  return system->loadPlugin(DECKENGINE_AAC_PLUGIN_NAME, nullptr, 9999);
}
