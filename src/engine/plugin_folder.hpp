// Where codec plug-ins are loaded from: the folder "plugins" beside the
// engine library itself. Never the process's working directory: whoever can
// write there would get to run code inside the application.
#pragma once

#include <string>

#include "fmod.hpp"

// "<folder of libdeckengine>/plugins" as an absolute path, or empty when the
// library's own location cannot be found.
const std::string &enginePluginFolder();

// Points the system at the plug-in folder and loads the AAC codec plug-in
// with priority 9999. Answers the load's result (FMOD_ERR_PLUGIN_MISSING
// when the folder is unknown; nothing is then loaded from anywhere else).
FMOD_RESULT loadCodecPlugins(FMOD::System *system);
