// The plug-in's only exported symbol: the entry the sound library looks
// for before it loads the file, answering the decoder calls below.
extern "C" {
#include <libavutil/log.h>
}

#include <new>

#include "aac_decoder.hpp"

namespace {

void *openAac(const de_codec_io *io, const char *, int accurateLength, de_codec_info *info, int *result) {
  codec_aac::AacDecoder *decoder = new (std::nothrow) codec_aac::AacDecoder(io);
  if (!decoder) {
    *result = DE_CODEC_NO_MEMORY;
    return nullptr;
  }
  try {
    *result = decoder->open(accurateLength != 0, *info);
  } catch (const std::bad_alloc &) {
    *result = DE_CODEC_NO_MEMORY;
  }
  if (*result == DE_CODEC_OK) return decoder;
  delete decoder;
  return nullptr;
}

size_t readAac(void *state, int16_t *out, size_t frames) {
  try {
    return static_cast<codec_aac::AacDecoder *>(state)->read(out, frames);
  } catch (const std::bad_alloc &) {
    return 0;
  }
}

int seekAac(void *state, uint64_t frame) {
  try {
    return static_cast<codec_aac::AacDecoder *>(state)->seek(frame) ? 1 : 0;
  } catch (const std::bad_alloc &) {
    return 0;
  }
}

void closeAac(void *state) { delete static_cast<codec_aac::AacDecoder *>(state); }

const de_codec_plugin kPlugin = {
    DECKENGINE_CODEC_MAGIC, DECKENGINE_CODEC_ABI_VERSION, sizeof(de_codec_plugin),
    "aac",                  "m4a|aac|mp4|m4b",           openAac, readAac, seekAac, closeAac,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const de_codec_plugin *deckengine_codec_plugin_entry(void) {
  // FFmpeg reports every damaged frame on standard error; the library
  // answers with result codes instead.
  av_log_set_level(AV_LOG_QUIET);
  return &kPlugin;
}
