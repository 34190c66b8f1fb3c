#include "decoders/decoder_registry.hpp"

#include <algorithm>
#include <cctype>

namespace soundlib {

const std::vector<DecoderFamily> &builtinFamilies() {
  static const std::vector<DecoderFamily> families = {
      {"mpeg", "mp3|mp2|mp1|mpa|mpga", probeMpeg},
      // Ogg before libsndfile, which also reads Ogg but seeks it only roughly.
      {"vorbis", "ogg|oga", probeVorbis},
      {"opus", "opus|ogg", probeOpus},
      // libFLAC before libsndfile, which refuses widths other than 8, 16 and
      // 24 bits and stops at the first damaged frame.
      {"flac", "flac", probeFlac},
      {"sndfile", "wav|aiff|aif|aifc|flac|ogg|oga|opus", probeSndfile},
      // Modules and MIDI come after the formats with strong signatures:
      // libopenmpt also knows headerless old formats, which are only guessed at.
      {"midi", "mid|midi|kar|rmi", probeMidi},
      {"module", "mo3|it|xm|s3m|mtm|mod|umx|mptm|669|stm|ult|far|med|okt|dbm|psm|amf|dsm|mt2", probeModule},
  };
  return families;
}

std::string extensionOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a directory: "a.b/song" has no extension,
  // "a.b/song.MP3" gives "mp3".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

static bool listsExtension(const char *list, const std::string &ext) {
  if (ext.empty()) return false;
  // Bars at both ends force whole-word matches: "mp" is not found in "|mp3|mp2|".
  std::string all = std::string("|") + list + "|";
  return all.find("|" + ext + "|") != std::string::npos;
}

std::unique_ptr<Decoder> openDecoder(std::unique_ptr<ByteSource> source, const OpenOptions &options,
                                     const std::vector<DecoderFamily> &families, FMOD_RESULT &why) {
  why = FMOD_ERR_FORMAT;
  if (source->size() == 0) return nullptr;

  std::vector<const DecoderFamily *> order;
  for (const auto &f : families)
    if (listsExtension(f.extensions, options.extension)) order.push_back(&f);
  for (const auto &f : families)
    if (!listsExtension(f.extensions, options.extension)) order.push_back(&f);

  for (const DecoderFamily *family : order) {
    FMOD_RESULT familyWhy = FMOD_ERR_FORMAT;
    auto decoder = family->contextProbe ? family->contextProbe(family->context, source, options, familyWhy)
                                        : family->probe(source, options, familyWhy);
    if (decoder) {
      const PcmInfo &info = decoder->info();
      // The probe has already taken the source, so unusable channels or rate end the search
      // instead of moving on.
      if (info.channels >= 1 && info.rate > 0) return decoder;
      why = FMOD_ERR_FORMAT;
      return nullptr;
    }
    if (!source) {  // a probe that consumed the source cannot be followed by another
      why = familyWhy;
      return nullptr;
    }
    // A specific code survives later plain format refusals; if several families give one, the last
    // stands.
    if (familyWhy != FMOD_ERR_FORMAT) why = familyWhy;
  }
  return nullptr;
}

}  // namespace soundlib
