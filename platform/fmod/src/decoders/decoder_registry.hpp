// Chooses the decoder for a file by probing its content. Each family is one
// decoder class behind a probe function; the file name's extension only
// decides which family is asked first.
//
// Families: MPEG audio (mpeg_decoder.cpp), native FLAC (flac_decoder.cpp), Ogg Vorbis and Ogg Opus
// (ogg_decoders.cpp), libsndfile's containers (sndfile_decoder.cpp), tracker modules (module_decoder.cpp), MIDI
// (midi_decoder.cpp), and those that codec plug-ins bring
// (plugins/plugin_decoder.cpp).
#pragma once

#include <string>
#include <vector>

#include "decoder.hpp"

namespace soundlib {

std::unique_ptr<Decoder> probeMpeg(std::unique_ptr<ByteSource> &source, const OpenOptions &options, FMOD_RESULT &why);
std::unique_ptr<Decoder> probeFlac(std::unique_ptr<ByteSource> &source, const OpenOptions &options, FMOD_RESULT &why);
std::unique_ptr<Decoder> probeSndfile(std::unique_ptr<ByteSource> &source, const OpenOptions &options,
                                      FMOD_RESULT &why);
std::unique_ptr<Decoder> probeVorbis(std::unique_ptr<ByteSource> &source, const OpenOptions &options,
                                     FMOD_RESULT &why);
std::unique_ptr<Decoder> probeOpus(std::unique_ptr<ByteSource> &source, const OpenOptions &options, FMOD_RESULT &why);
std::unique_ptr<Decoder> probeModule(std::unique_ptr<ByteSource> &source, const OpenOptions &options,
                                     FMOD_RESULT &why);
std::unique_ptr<Decoder> probeMidi(std::unique_ptr<ByteSource> &source, const OpenOptions &options, FMOD_RESULT &why);

// A probe that needs to know which family it serves (a codec plug-in's).
using ContextDecoderProbe = std::unique_ptr<Decoder> (*)(const void *context, std::unique_ptr<ByteSource> &source,
                                                         const OpenOptions &options, FMOD_RESULT &why);

struct DecoderFamily {
  const char *name;
  const char *extensions;  // '|'-separated, lower case
  DecoderProbe probe;      // null for a family with a context probe
  ContextDecoderProbe contextProbe = nullptr;
  const void *context = nullptr;  // non-owning; a loaded plug-in, which stays loaded for the process's life
};

// The built-in families, in default probe order.
const std::vector<DecoderFamily> &builtinFamilies();

// Lower-case extension of a path, without the dot ("" when there is none).
std::string extensionOf(const std::string &path);

// Probes `families` (those whose extensions list the file's first, then the
// rest in order) until one accepts the source. On failure answers null with
// `why` set: FMOD_ERR_FORMAT when no family knows the content, or a more
// specific code from the family that came closest.
std::unique_ptr<Decoder> openDecoder(std::unique_ptr<ByteSource> source, const OpenOptions &options,
                                     const std::vector<DecoderFamily> &families, FMOD_RESULT &why);

}  // namespace soundlib
