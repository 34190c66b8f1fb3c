// The decoder class behind every codec plug-in: it hands the plug-in our
// byte source through the plug-in interface and checks what comes back, so
// that a plug-in's mistake cannot make the library write past a buffer or
// report a shape that the rest of the library cannot handle.
#include "plugin_decoder.hpp"

#include <algorithm>

namespace soundlib {
namespace {

size_t ioRead(void *handle, void *dst, size_t count) { return static_cast<ByteSource *>(handle)->read(dst, count); }
int64_t ioSeek(void *handle, int64_t offset, int whence) {
  return static_cast<ByteSource *>(handle)->seek(offset, whence);
}
int64_t ioSize(void *handle) { return static_cast<ByteSource *>(handle)->size(); }

bool plausible(const de_codec_info &info) {
  return info.channels >= 1 && info.channels <= 8 && info.rate >= 1000 && info.rate <= 768000 &&
         info.source_bits > 0 && info.source_bits <= 64;
}

class PluginDecoder final : public Decoder {
 public:
  PluginDecoder(const de_codec_plugin &api, std::unique_ptr<ByteSource> source)
      : api_(api), source_(std::move(source)), io_{source_.get(), ioRead, ioSeek, ioSize} {}
  ~PluginDecoder() override {
    if (state_) api_.close(state_);
  }

  // Answers FMOD_OK, or why the plug-in would not take the bytes.
  FMOD_RESULT start(const OpenOptions &options) {
    source_->seek(0, SEEK_SET);
    de_codec_info info{};
    int result = DE_CODEC_NOT_MINE;
    state_ = api_.open(&io_, options.extension.c_str(), options.accurateLength ? 1 : 0, &info, &result);
    if (!state_) return result == DE_CODEC_NO_MEMORY ? FMOD_ERR_MEMORY : FMOD_ERR_FORMAT;
    if (!plausible(info)) return FMOD_ERR_FORMAT;
    info_.channels = info.channels;
    info_.rate = info.rate;
    info_.sourceBits = info.source_bits;
    info_.type = static_cast<FMOD_SOUND_TYPE>(info.sound_type);
    info_.frames = info.frames;
    info_.framesExact = info.frames_exact != 0;
    return FMOD_OK;
  }

  std::unique_ptr<ByteSource> releaseSourceForRetry() {
    if (state_) api_.close(state_);
    state_ = nullptr;
    source_->seek(0, SEEK_SET);
    return std::move(source_);
  }

  size_t read(int16_t *out, size_t frames) override { return std::min(api_.read(state_, out, frames), frames); }
  bool seek(uint64_t frame) override { return api_.seek(state_, std::min(frame, info_.frames)) != 0; }

 private:
  const de_codec_plugin &api_;
  std::unique_ptr<ByteSource> source_;  // read by the plug-in through io_
  de_codec_io io_;                      // the plug-in keeps its address until close
  void *state_ = nullptr;
};

std::unique_ptr<Decoder> probeWithPlugin(const void *context, std::unique_ptr<ByteSource> &source,
                                         const OpenOptions &options, FMOD_RESULT &why) {
  const de_codec_plugin &api = *static_cast<const LoadedPlugin *>(context)->api;
  std::unique_ptr<PluginDecoder> decoder;
  try {
    decoder = std::make_unique<PluginDecoder>(api, std::move(source));
  } catch (const std::bad_alloc &) {
    why = FMOD_ERR_MEMORY;
    return nullptr;
  }
  why = decoder->start(options);
  if (why == FMOD_OK) return decoder;
  source = decoder->releaseSourceForRetry();
  return nullptr;
}

}  // namespace

DecoderFamily pluginFamily(const LoadedPlugin &plugin) {
  return DecoderFamily{plugin.name.c_str(), plugin.extensions.c_str(), nullptr, probeWithPlugin, &plugin};
}

bool isPluginFamily(const DecoderFamily &family, const LoadedPlugin &plugin) {
  return family.contextProbe == probeWithPlugin && family.context == &plugin;
}

}  // namespace soundlib
