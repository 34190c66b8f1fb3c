// A codec plug-in once loaded, and the decoder family it adds to a system.
#pragma once

#include <string>

#include "../decoders/decoder_registry.hpp"
#include "codec_plugin_abi.h"

namespace soundlib {

// Lives for the rest of the process: sounds and systems keep pointers into
// it, and its code stays mapped.
struct LoadedPlugin {
  const de_codec_plugin *api = nullptr;  // non-owning; inside the plug-in's image
  std::string name;
  std::string extensions;
  unsigned int handle = 0;  // what loadPlugin hands out
};

// The family a loaded plug-in adds: its extensions, probed through its open call.
DecoderFamily pluginFamily(const LoadedPlugin &plugin);

// Whether `family` is the one `plugin` adds.
bool isPluginFamily(const DecoderFamily &family, const LoadedPlugin &plugin);

}  // namespace soundlib
