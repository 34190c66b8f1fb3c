// WAV, AIFF, FLAC, Ogg Vorbis and Ogg Opus on libsndfile.
//
// Integer sources are read as 32-bit and rounded to 16 bits; float, Vorbis
// and Opus sources are read as floats and rounded with saturation, so a
// 24-bit or float file never reaches the engine truncated or wrapped.
#include <sndfile.h>

#include <algorithm>
#include <vector>

#include "../pcm_convert.hpp"
#include "decoder_registry.hpp"

namespace soundlib {
namespace {

// These callbacks let libsndfile work on a ByteSource, which arrives as the user pointer given to
// sf_open_virtual.
sf_count_t vioLength(void *user) { return static_cast<ByteSource *>(user)->size(); }
sf_count_t vioSeek(sf_count_t offset, int whence, void *user) {
  return static_cast<ByteSource *>(user)->seek(offset, whence);
}
sf_count_t vioRead(void *dst, sf_count_t count, void *user) {
  if (count <= 0) return 0;
  return static_cast<sf_count_t>(static_cast<ByteSource *>(user)->read(dst, static_cast<size_t>(count)));
}
// Fills the write slot of the callback table; files are opened with SFM_READ, so there is nothing
// to store.
sf_count_t vioWrite(const void *, sf_count_t, void *) { return 0; }
sf_count_t vioTell(void *user) { return static_cast<ByteSource *>(user)->tell(); }

struct SourceKind {
  FMOD_SOUND_TYPE type;
  int bits;
  bool readAsFloat;
};

// The container part of the format picks the reported type and can refuse the file; the sample
// encoding then picks the bit depth and the way of reading, and refuses nothing.
bool describe(const SF_INFO &info, SourceKind &kind) {
  switch (info.format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
      kind.type = FMOD_SOUND_TYPE_WAV;
      break;
    case SF_FORMAT_AIFF:
      kind.type = FMOD_SOUND_TYPE_AIFF;
      break;
    case SF_FORMAT_FLAC:
      kind.type = FMOD_SOUND_TYPE_FLAC;
      break;
    case SF_FORMAT_OGG:
      kind.type = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS ? FMOD_SOUND_TYPE_OPUS : FMOD_SOUND_TYPE_OGGVORBIS;
      break;
    default:
      return false;  // MPEG goes to its own decoder; other containers are not offered
  }
  switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
      kind.bits = 8, kind.readAsFloat = false;
      break;
    case SF_FORMAT_PCM_16:
      kind.bits = 16, kind.readAsFloat = false;
      break;
    case SF_FORMAT_PCM_24:
      kind.bits = 24, kind.readAsFloat = false;
      break;
    case SF_FORMAT_PCM_32:
      kind.bits = 32, kind.readAsFloat = false;
      break;
    case SF_FORMAT_FLOAT:
      kind.bits = 32, kind.readAsFloat = true;
      break;
    case SF_FORMAT_DOUBLE:
      kind.bits = 64, kind.readAsFloat = true;
      break;
    // Lossy codecs have no bit depth of their own, so 16 is reported, while reading as float keeps
    // peaks above full scale for the saturating conversion.
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
      kind.bits = 16, kind.readAsFloat = true;
      break;
    default:
      // ADPCM, u-law, a-law and the like: libsndfile expands them to 16 bits.
      kind.bits = 16, kind.readAsFloat = false;
      break;
  }
  return true;
}

// Owns both the libsndfile handle and the source it reads from. The encoding chooses one of three
// read paths at construction, and that choice holds for the decoder's life.
class SndfileDecoder final : public Decoder {
 public:
  SndfileDecoder(std::unique_ptr<ByteSource> source, SNDFILE *file, const SF_INFO &sfinfo, const SourceKind &kind)
      : source_(std::move(source)),
        file_(file),
        readAsFloat_(kind.readAsFloat),
        readAsShort_((sfinfo.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16) {
    info_.channels = sfinfo.channels;
    info_.rate = sfinfo.samplerate;
    info_.sourceBits = kind.bits;
    info_.type = kind.type;
    // A missing or negative count becomes 0, and seek then clamps every target to the start.
    info_.frames = sfinfo.frames > 0 ? static_cast<uint64_t>(sfinfo.frames) : 0;
    info_.framesExact = true;
    scratchFrames_ = 4096;
    // Only the buffer of the chosen path is sized, at 4096 frames times the channels: 8192 values
    // for stereo.
    if (readAsFloat_)
      floatScratch_.resize(scratchFrames_ * static_cast<size_t>(sfinfo.channels));
    else
      intScratch_.resize(scratchFrames_ * static_cast<size_t>(sfinfo.channels));
  }
  // The handle is closed before the members are destroyed, so the source is still alive for
  // callbacks made during the close.
  ~SndfileDecoder() override { sf_close(file_); }

  // Needs room in out for frames times channels samples. An answer smaller than frames means the
  // data ended or a read failed.
  size_t read(int16_t *out, size_t frames) override {
    const size_t ch = static_cast<size_t>(info_.channels);
    size_t done = 0;
    while (done < frames) {
      // Limits each pass to what the scratch buffer holds: 10000 frames are read as 4096, 4096 and
      // 1808.
      size_t want = std::min(frames - done, scratchFrames_);
      sf_count_t got;
      if (readAsShort_) {
        // 16-bit data straight into place: read as 32 bits and rounded it
        // would come out the same, after a pass more over every sample.
        got = sf_readf_short(file_, out + done * ch, static_cast<sf_count_t>(want));
      } else if (readAsFloat_) {
        got = sf_readf_float(file_, floatScratch_.data(), static_cast<sf_count_t>(want));
        // An error count below zero is raised to 0 before the cast, which would otherwise turn it
        // into a huge loop bound.
        for (size_t i = 0; i < static_cast<size_t>(std::max<sf_count_t>(got, 0)) * ch; ++i)
          out[done * ch + i] = roundFloatToInt16(floatScratch_[i]);
      } else {
        got = sf_readf_int(file_, intScratch_.data(), static_cast<sf_count_t>(want));
        for (size_t i = 0; i < static_cast<size_t>(std::max<sf_count_t>(got, 0)) * ch; ++i)
          out[done * ch + i] = roundInt32ToInt16(intScratch_[i]);
      }
      if (got <= 0) break;
      done += static_cast<size_t>(got);
      // A short block marks the end, which saves a further call that would deliver nothing.
      if (static_cast<size_t>(got) < want) break;
    }
    return done;
  }

  bool seek(uint64_t frame) override {
    // A target past the end lands on the end, where the next read answers 0 frames.
    if (frame > info_.frames) frame = info_.frames;
    return sf_seek(file_, static_cast<sf_count_t>(frame), SEEK_SET) >= 0;
  }

 private:
  std::unique_ptr<ByteSource> source_;  // read by file_ through the virtual I/O
  SNDFILE *file_;
  bool readAsFloat_;
  bool readAsShort_;
  size_t scratchFrames_;
  std::vector<float> floatScratch_;
  std::vector<int> intScratch_;
};

}  // namespace

std::unique_ptr<Decoder> probeSndfile(std::unique_ptr<ByteSource> &source, const OpenOptions &, FMOD_RESULT &why) {
  why = FMOD_ERR_FORMAT;
  static SF_VIRTUAL_IO vio = {vioLength, vioSeek, vioRead, vioWrite, vioTell};
  source->seek(0, SEEK_SET);
  SF_INFO sfinfo{};
  SNDFILE *file = sf_open_virtual(&vio, SFM_READ, &sfinfo, source.get());
  if (!file) return nullptr;
  SourceKind kind{};
  if (!describe(sfinfo, kind) || sfinfo.channels < 1 || sfinfo.channels > 8 || sfinfo.samplerate < 1000 ||
      sfinfo.samplerate > 768000) {
    sf_close(file);
    return nullptr;
  }
  // An Ogg stream reaches libsndfile only when our own Vorbis and Opus
  // decoders refused it, so it is damaged; its length comes from a granule
  // position, which damage can make anything. No Vorbis or Opus stream
  // holds more than a few hundred frames per byte (Opus at 6 kbit/s: 64),
  // and seeking towards a length made up far beyond that decodes for
  // minutes under the caller's locks: such a stream is refused.
  constexpr sf_count_t kMaxOggFramesPerByte = 2000;
  if ((sfinfo.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG &&
      (sfinfo.frames < 0 || sfinfo.frames / kMaxOggFramesPerByte > std::max<int64_t>(source->size(), 1))) {
    sf_close(file);
    return nullptr;
  }
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  try {
    return std::make_unique<SndfileDecoder>(std::move(source), file, sfinfo, kind);
  } catch (const std::bad_alloc &) {
    sf_close(file);
    why = FMOD_ERR_MEMORY;
    return nullptr;
  }
}

}  // namespace soundlib
