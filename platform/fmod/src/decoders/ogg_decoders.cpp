// Ogg Vorbis on libvorbisfile and Ogg Opus on libopusfile.
//
// Both libraries seek sample-exactly (they bisect for the page before the
// target and decode forward from it), so a cue point in an Ogg file lands
// on the sample asked for. Both deliver floats, rounded to 16 bits with
// saturation like the other lossy formats. Opus always decodes at 48 kHz.
#include <opusfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "../pcm_convert.hpp"
#include "decoder_registry.hpp"

namespace soundlib {
namespace {

// Accepts only streams whose every link has the first link's channel count
// (and, for Vorbis, rate): the engine sees one shape per sound.
constexpr int kMaxChannels = 8;

// Damaged files can send the libraries' page searches round in circles,
// under the caller's locks (a sampler slot played under "global"). Every
// library call gets a budget of I/O calls, far above what a sound file
// needs; once it is spent, reads fail and seeks fail, which the libraries
// answer with an error of their own, and the decoder answers "no more
// audio" or a failed seek from then on.
struct BudgetedSource {
  ByteSource *source;  // non-owning; the decoder's, for the decoder's life
  long callsLeft = 0;
  bool spent = false;

  bool take() {
    if (callsLeft > 0) {
      --callsLeft;
      return true;
    }
    spent = true;
    return false;
  }
  // The calls a library call may make: an open may read the whole file
  // twice over (links are found by bisection, lengths from each link's
  // end), a read or a seek a few pages.
  long openBudget() const { return 4 * (source->size() / 2048) + 20000; }
  static constexpr long kCallBudget = 20000;
};

// Consecutive holes (OV_HOLE, OP_HOLE) a read skips before it gives up.
constexpr int kMaxHoles = 64;

// ---- Vorbis ------------------------------------------------------------------

size_t vorbisRead(void *dst, size_t size, size_t count, void *user) {
  auto *budget = static_cast<BudgetedSource *>(user);
  if (size == 0) return 0;
  if (!budget->take()) {
    errno = EIO;
    return 0;
  }
  return budget->source->read(dst, size * count) / size;
}
int vorbisSeek(void *user, ogg_int64_t offset, int whence) {
  auto *budget = static_cast<BudgetedSource *>(user);
  if (!budget->take()) return -1;
  return budget->source->seek(offset, whence) < 0 ? -1 : 0;
}
long vorbisTell(void *user) { return static_cast<long>(static_cast<BudgetedSource *>(user)->source->tell()); }

class VorbisDecoder final : public Decoder {
 public:
  explicit VorbisDecoder(std::unique_ptr<ByteSource> source) : source_(std::move(source)), budget_{source_.get()} {}
  ~VorbisDecoder() override {
    if (opened_) ov_clear(&file_);
  }

  bool start() {
    const ov_callbacks callbacks = {vorbisRead, vorbisSeek, nullptr, vorbisTell};
    source_->seek(0, SEEK_SET);
    budget_.callsLeft = budget_.openBudget();
    if (ov_open_callbacks(&budget_, &file_, nullptr, 0, callbacks) != 0) return false;
    opened_ = true;
    if (budget_.spent) return false;
    const vorbis_info *first = ov_info(&file_, 0);
    if (!first || first->channels < 1 || first->channels > kMaxChannels || first->rate < 1000 ||
        first->rate > 768000 || !ov_seekable(&file_))
      return false;
    for (long link = 1; link < ov_streams(&file_); ++link) {
      const vorbis_info *other = ov_info(&file_, static_cast<int>(link));
      if (!other || other->channels != first->channels || other->rate != first->rate) return false;
    }
    const ogg_int64_t total = ov_pcm_total(&file_, -1);
    if (budget_.spent) return false;
    info_.channels = first->channels;
    info_.rate = static_cast<int>(first->rate);
    info_.sourceBits = 16;
    info_.type = FMOD_SOUND_TYPE_OGGVORBIS;
    info_.frames = total > 0 ? static_cast<uint64_t>(total) : 0;
    info_.framesExact = true;
    return true;
  }

  std::unique_ptr<ByteSource> releaseSource() {
    if (opened_) ov_clear(&file_);
    opened_ = false;
    return std::move(source_);
  }

  size_t read(int16_t *out, size_t frames) override {
    if (budget_.spent) return 0;
    const size_t ch = static_cast<size_t>(info_.channels);
    size_t done = 0;
    int holes = 0;
    while (done < frames) {
      float **pcm = nullptr;
      int link = 0;
      const int want = static_cast<int>(std::min<size_t>(frames - done, 4096));
      budget_.callsLeft = BudgetedSource::kCallBudget;
      const long got = ov_read_float(&file_, &pcm, want, &link);
      if (got == OV_HOLE && ++holes < kMaxHoles) continue;  // a gap in the data: skip on
      if (got <= 0 || budget_.spent) break;
      holes = 0;
      for (long f = 0; f < got; ++f)
        for (size_t c = 0; c < ch; ++c) out[(done + static_cast<size_t>(f)) * ch + c] = roundFloatToInt16(pcm[c][f]);
      done += static_cast<size_t>(got);
    }
    return done;
  }

  // The page search is libvorbisfile's; the way from the page to the frame
  // is decoded here, counted, so that no stream can keep it going round
  // (ov_pcm_seek's own discard loop never ends on some damaged files).
  bool seek(uint64_t frame) override {
    if (budget_.spent) return false;
    if (frame > info_.frames) frame = info_.frames;
    budget_.callsLeft = BudgetedSource::kCallBudget;
    if (ov_pcm_seek_page(&file_, static_cast<ogg_int64_t>(frame)) != 0 || budget_.spent) return false;
    const ogg_int64_t at = ov_pcm_tell(&file_);
    if (at < 0 || static_cast<uint64_t>(at) > frame) return false;
    uint64_t skip = frame - static_cast<uint64_t>(at);
    int holes = 0;
    while (skip > 0) {
      float **pcm = nullptr;
      int link = 0;
      budget_.callsLeft = BudgetedSource::kCallBudget;
      const long got = ov_read_float(&file_, &pcm, static_cast<int>(std::min<uint64_t>(skip, 4096)), &link);
      if (got == OV_HOLE && ++holes < kMaxHoles) continue;
      if (got <= 0 || budget_.spent) return got == 0;  // the end comes first: the frame is past it
      holes = 0;
      skip -= static_cast<uint64_t>(got);
    }
    return true;
  }

 private:
  std::unique_ptr<ByteSource> source_;  // read by file_ through budget_ and the callbacks
  BudgetedSource budget_;
  OggVorbis_File file_{};
  bool opened_ = false;
};

// ---- Opus --------------------------------------------------------------------

int opusRead(void *user, unsigned char *dst, int count) {
  auto *budget = static_cast<BudgetedSource *>(user);
  if (count <= 0) return 0;
  if (!budget->take()) return -1;
  return static_cast<int>(budget->source->read(dst, static_cast<size_t>(count)));
}
int opusSeek(void *user, opus_int64 offset, int whence) {
  auto *budget = static_cast<BudgetedSource *>(user);
  if (!budget->take()) return -1;
  return budget->source->seek(offset, whence) < 0 ? -1 : 0;
}
opus_int64 opusTell(void *user) { return static_cast<BudgetedSource *>(user)->source->tell(); }

class OpusDecoder final : public Decoder {
 public:
  explicit OpusDecoder(std::unique_ptr<ByteSource> source) : source_(std::move(source)), budget_{source_.get()} {}
  ~OpusDecoder() override {
    if (file_) op_free(file_);
  }

  bool start() {
    const OpusFileCallbacks callbacks = {opusRead, opusSeek, opusTell, nullptr};
    source_->seek(0, SEEK_SET);
    int error = 0;
    budget_.callsLeft = budget_.openBudget();
    file_ = op_open_callbacks(&budget_, &callbacks, nullptr, 0, &error);
    if (!file_ || !op_seekable(file_) || budget_.spent) return false;
    const int channels = op_channel_count(file_, 0);
    if (channels < 1 || channels > kMaxChannels) return false;
    for (int link = 1; link < op_link_count(file_); ++link)
      if (op_channel_count(file_, link) != channels) return false;
    const ogg_int64_t total = op_pcm_total(file_, -1);
    info_.channels = channels;
    info_.rate = 48000;
    info_.sourceBits = 16;
    info_.type = FMOD_SOUND_TYPE_OPUS;
    info_.frames = total > 0 ? static_cast<uint64_t>(total) : 0;
    info_.framesExact = true;
    scratch_.resize(static_cast<size_t>(kScratchFrames) * static_cast<size_t>(channels));
    return true;
  }

  std::unique_ptr<ByteSource> releaseSource() {
    if (file_) op_free(file_);
    file_ = nullptr;
    return std::move(source_);
  }

  size_t read(int16_t *out, size_t frames) override {
    const size_t ch = static_cast<size_t>(info_.channels);
    // After a seek into the last page the library does not always trim the
    // end again; the length it reported is the end.
    frames = std::min<uint64_t>(frames, info_.frames - std::min(position_, info_.frames));
    if (budget_.spent) return 0;
    size_t done = 0;
    int holes = 0;
    while (done < frames) {
      const size_t want = std::min<size_t>(frames - done, kScratchFrames);
      budget_.callsLeft = BudgetedSource::kCallBudget;
      const int got = op_read_float(file_, scratch_.data(), static_cast<int>(want * ch), nullptr);
      if (got == OP_HOLE && ++holes < kMaxHoles) continue;
      if (got <= 0 || budget_.spent) break;
      holes = 0;
      const size_t samples = static_cast<size_t>(got) * ch;
      for (size_t i = 0; i < samples; ++i) out[done * ch + i] = roundFloatToInt16(scratch_[i]);
      done += static_cast<size_t>(got);
    }
    position_ += done;
    return done;
  }

  // The library's own seek lands on the sample, but into the last packets it
  // delivers wrong audio and no end. Seeking a stretch earlier and decoding
  // forward to the target is exact everywhere, and the longer run-in lets
  // the decoder's memory settle closer to a straight decode.
  bool seek(uint64_t frame) override {
    if (frame > info_.frames) frame = info_.frames;
    if (budget_.spent) return false;
    const uint64_t start = frame > kSeekRunIn ? frame - kSeekRunIn : 0;
    budget_.callsLeft = BudgetedSource::kCallBudget;
    if (op_pcm_seek(file_, static_cast<ogg_int64_t>(start)) != 0 || budget_.spent) return false;
    const size_t ch = static_cast<size_t>(info_.channels);
    uint64_t skip = frame - start;
    int holes = 0;
    while (skip > 0) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(skip, kScratchFrames));
      budget_.callsLeft = BudgetedSource::kCallBudget;
      const int got = op_read_float(file_, scratch_.data(), static_cast<int>(want * ch), nullptr);
      if (got == OP_HOLE && ++holes < kMaxHoles) continue;
      if (got <= 0 || budget_.spent) break;
      holes = 0;
      skip -= static_cast<uint64_t>(got);
    }
    position_ = frame;
    return true;
  }

 private:
  // 120 ms at 48 kHz: the longest Opus packet, so one call decodes whole packets.
  static constexpr int kScratchFrames = 5760;
  // Two of the 80 ms the format asks a decoder to run in after a seek.
  static constexpr uint64_t kSeekRunIn = 7680;
  std::unique_ptr<ByteSource> source_;  // read by file_ through budget_ and the callbacks
  BudgetedSource budget_;
  OggOpusFile *file_ = nullptr;
  std::vector<float> scratch_;
  uint64_t position_ = 0;  // the next frame read delivers
};

template <typename DecoderType>
std::unique_ptr<Decoder> probeWith(std::unique_ptr<ByteSource> &source, FMOD_RESULT &why) {
  why = FMOD_ERR_FORMAT;
  auto decoder = std::make_unique<DecoderType>(std::move(source));
  if (decoder->start()) return decoder;
  // Hand the source back for the next probe.
  source = decoder->releaseSource();
  return nullptr;
}

}  // namespace

std::unique_ptr<Decoder> probeVorbis(std::unique_ptr<ByteSource> &source, const OpenOptions &, FMOD_RESULT &why) {
  return probeWith<VorbisDecoder>(source, why);
}

std::unique_ptr<Decoder> probeOpus(std::unique_ptr<ByteSource> &source, const OpenOptions &, FMOD_RESULT &why) {
  return probeWith<OpusDecoder>(source, why);
}

}  // namespace soundlib
