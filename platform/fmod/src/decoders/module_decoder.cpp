// Tracker modules (mod, s3m, xm, it, mtm, umx, mo3 and the other formats
// libopenmpt knows) on libopenmpt.
//
// A module is rendered at 44.1 kHz stereo and plays once through: the
// song's own loop-back at its end is not followed, so the song length is the
// sound's length. The length is libopenmpt's duration of the song rounded to
// whole frames, and reads stop exactly there, so what is delivered always
// matches the length that was reported. Seeks go by time: libopenmpt jumps
// to the row that holds a point just before the target (with the playing
// samples synchronised), then the decoder renders the rest of the way to
// the exact frame.
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "../pcm_convert.hpp"
#include "decoder_registry.hpp"
#include "synthesis_limits.hpp"

namespace soundlib {
namespace {

constexpr int kModuleRate = 44100;
constexpr size_t kScratchFrames = 1024;
constexpr uint64_t kSeekLeadFrames = 512;

size_t streamRead(void *stream, void *dst, size_t bytes) { return static_cast<ByteSource *>(stream)->read(dst, bytes); }

int streamSeek(void *stream, int64_t offset, int whence) {
  int w = whence == OPENMPT_STREAM_SEEK_CUR ? SEEK_CUR : whence == OPENMPT_STREAM_SEEK_END ? SEEK_END : SEEK_SET;
  return static_cast<ByteSource *>(stream)->seek(offset, w) < 0 ? -1 : 0;
}

int64_t streamTell(void *stream) { return static_cast<ByteSource *>(stream)->tell(); }

FMOD_SOUND_TYPE typeOf(const char *moduleType) {
  if (!moduleType) return FMOD_SOUND_TYPE_MODULE;
  if (!std::strcmp(moduleType, "mod")) return FMOD_SOUND_TYPE_MOD;
  if (!std::strcmp(moduleType, "s3m")) return FMOD_SOUND_TYPE_S3M;
  if (!std::strcmp(moduleType, "xm")) return FMOD_SOUND_TYPE_XM;
  if (!std::strcmp(moduleType, "it")) return FMOD_SOUND_TYPE_IT;
  return FMOD_SOUND_TYPE_MODULE;
}

// Only the start of the file is looked at, so that a file of another kind
// is turned away without libopenmpt reading (and caching) all of it.
bool headerLooksLikeModule(ByteSource &source) {
  std::vector<unsigned char> head(openmpt_probe_file_header_get_recommended_size());
  source.seek(0, SEEK_SET);
  size_t got = 0;
  for (size_t n; got < head.size() && (n = source.read(head.data() + got, head.size() - got)) > 0;) got += n;
  source.seek(0, SEEK_SET);
  int verdict = openmpt_probe_file_header(OPENMPT_PROBE_FILE_HEADER_FLAGS_DEFAULT, head.data(), got,
                                          static_cast<uint64_t>(std::max<int64_t>(source.size(), 0)),
                                          openmpt_log_func_silent, nullptr, openmpt_error_func_ignore, nullptr,
                                          nullptr, nullptr);
  // "Want more data" only happens for files shorter than the probe size;
  // the loader then has the last word.
  return verdict == OPENMPT_PROBE_FILE_HEADER_RESULT_SUCCESS || verdict == OPENMPT_PROBE_FILE_HEADER_RESULT_WANTMOREDATA;
}

class ModuleDecoder final : public Decoder {
 public:
  ModuleDecoder(std::unique_ptr<ByteSource> source, openmpt_module *module)
      : source_(std::move(source)), module_(module), scratch_(kScratchFrames * 2), skip_(kScratchFrames * 2) {}
  ~ModuleDecoder() override { openmpt_module_destroy(module_); }

  bool start() {
    openmpt_module_set_repeat_count(module_, 0);
    openmpt_module_ctl_set_text(module_, "play.at_end", "stop");
    openmpt_module_ctl_set_boolean(module_, "seek.sync_samples", 1);
    double seconds = openmpt_module_get_duration_seconds(module_);
    if (!std::isfinite(seconds) || seconds < 0) return false;
    double frames = std::min(std::round(seconds * kModuleRate), static_cast<double>(kMaxSynthesisedFrames));

    info_.channels = 2;
    info_.rate = kModuleRate;
    info_.sourceBits = 16;
    // The inner format for containers (a umx holding an s3m says "s3m").
    const char *moduleType = openmpt_module_get_metadata(module_, "type");
    info_.type = typeOf(moduleType);
    openmpt_free_string(moduleType);
    info_.frames = static_cast<uint64_t>(frames);
    info_.framesExact = true;
    return true;
  }

  size_t read(int16_t *out, size_t frames) override {
    frames = static_cast<size_t>(std::min<uint64_t>(frames, info_.frames - std::min(position_, info_.frames)));
    size_t done = render(out, frames);
    // libopenmpt's duration and its renderer can part by a frame or so at the
    // very end; the reported length wins, so the tail is completed with silence.
    if (done < frames) {
      std::fill(out + done * 2, out + frames * 2, int16_t{0});
      position_ += frames - done;
      done = frames;
    }
    return done;
  }

  bool seek(uint64_t frame) override {
    frame = std::min(frame, info_.frames);
    // Aim a little before the target: libopenmpt fades voices in where it
    // lands, and that fade must fall in the frames rendered and dropped.
    uint64_t aim = frame > kSeekLeadFrames ? frame - kSeekLeadFrames : 0;
    double landed = openmpt_module_set_position_seconds(module_, static_cast<double>(aim) / kModuleRate);
    if (!std::isfinite(landed) || landed < 0) return false;
    auto landedFrame = static_cast<uint64_t>(std::llround(landed * kModuleRate));
    if (landedFrame > aim) {
      // libopenmpt landed past the aim (it never should): render from the top instead.
      if (openmpt_module_set_position_seconds(module_, 0.0) < 0) return false;
      landedFrame = 0;
    }
    position_ = landedFrame;
    // Render the rest of the way inside the row.
    while (position_ < frame) {
      size_t step = static_cast<size_t>(std::min<uint64_t>(frame - position_, kScratchFrames));
      if (render(skip_.data(), step) == 0) {
        position_ = frame;  // the song ended inside the gap: reads answer silence up to the length
        break;
      }
    }
    return true;
  }

 private:
  // Renders up to `frames` frames; answers the frames libopenmpt delivered.
  size_t render(int16_t *out, size_t frames) {
    size_t done = 0;
    while (done < frames) {
      size_t want = std::min(frames - done, kScratchFrames);
      size_t got = openmpt_module_read_interleaved_float_stereo(module_, kModuleRate, want, scratch_.data());
      for (size_t i = 0; i < got * 2; ++i) out[done * 2 + i] = roundFloatToInt16(scratch_[i]);
      done += got;
      position_ += got;
      if (got < want) break;
    }
    return done;
  }

  std::unique_ptr<ByteSource> source_;  // read by module_ while it loads
  openmpt_module *module_;
  std::vector<float> scratch_;
  std::vector<int16_t> skip_;
  uint64_t position_ = 0;
};

}  // namespace

std::unique_ptr<Decoder> probeModule(std::unique_ptr<ByteSource> &source, const OpenOptions &, FMOD_RESULT &why) {
  why = FMOD_ERR_FORMAT;
  if (!headerLooksLikeModule(*source)) return nullptr;

  openmpt_stream_callbacks callbacks{streamRead, streamSeek, streamTell};
  int error = OPENMPT_ERROR_OK;
  openmpt_module *module = openmpt_module_create2(callbacks, source.get(), openmpt_log_func_silent, nullptr,
                                                  openmpt_error_func_ignore, nullptr, &error, nullptr, nullptr);
  if (!module) {
    source->seek(0, SEEK_SET);
    if (error == OPENMPT_ERROR_OUT_OF_MEMORY) why = FMOD_ERR_MEMORY;
    return nullptr;
  }
  std::unique_ptr<ModuleDecoder> decoder;
  try {
    decoder = std::make_unique<ModuleDecoder>(std::move(source), module);
  } catch (const std::bad_alloc &) {
    openmpt_module_destroy(module);
    why = FMOD_ERR_MEMORY;
    return nullptr;
  }
  if (decoder->start()) return decoder;
  // A module that loaded but has no playable song: nothing else will want these bytes.
  return nullptr;
}

}  // namespace soundlib
