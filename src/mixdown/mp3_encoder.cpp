// The MP3 encoder wrapper over libmp3lame.
#include "mixdown/mp3_encoder.hpp"

#include <lame/lame.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "mixdown/output_file.hpp"

namespace {

// The stream whose information tag waits for mpeWriteVBRHeader.
std::atomic<unsigned long> g_pendingTagStream{0};
// The chunk size of the last stream started (kept for callers of the
// classic interface; every call below works from its own stream).
std::atomic<unsigned long> g_lastChunkSize{0};

// Stream 0 becomes a null pointer, which the entry points taking a stream test for before they
// call LAME.
lame_global_flags *flagsOf(unsigned long stream) { return reinterpret_cast<lame_global_flags *>(stream); }

// LAME's preset numbers used by the preset table.
constexpr int kLameR3mix = 1000;
constexpr int kLameStandard = 1001;
constexpr int kLameExtreme = 1002;
constexpr int kLameInsane = 1003;
constexpr int kLameStandardFast = 1004;
constexpr int kLameExtremeFast = 1005;
constexpr int kLameMedium = 1006;
constexpr int kLameMediumFast = 1007;

// One row turns a caller's preset number into at most three LAME calls. To lame_set_preset, a
// value from 8 to 320 is an average bitrate and the values from 1000 up are named presets, so
// preset 4000 asks for 112 kbit/s on average while preset 6 asks for LAME's 1001.
struct PresetRow {
  int32_t preset;
  bool mono;        // lame_set_mode(MONO) before the preset
  int lamePreset;   // 0: none
  int lameQuality;  // -1: none
};

// What each quality preset asks of LAME. The thousands are the old
// bitrate-named presets (their number / 1000 is not the bitrate).
constexpr PresetRow kPresetTable[] = {
    {kMpePresetNormal, false, 0, -1},
    {kMpePresetLowQuality, false, 0, 9},
    {kMpePresetHighQuality, false, 0, 2},
    {kMpePresetVoice, true, 56, -1},
    {kMpePresetR3mix, false, kLameR3mix, -1},
    {kMpePresetVeryHighQuality, false, 0, 0},
    {kMpePresetStandard, false, kLameStandard, -1},
    {kMpePresetFastStandard, false, kLameStandardFast, -1},
    {kMpePresetExtreme, false, kLameExtreme, -1},
    {kMpePresetFastExtreme, false, kLameExtremeFast, -1},
    {kMpePresetInsane, false, kLameInsane, -1},
    {kMpePresetMedium, false, kLameMedium, -1},
    {kMpePresetFastMedium, false, kLameMediumFast, -1},
    {1000, true, 16, -1},
    {2000, true, 24, -1},
    {3000, true, 40, -1},
    {4000, false, 112, -1},
    {5000, true, 56, -1},
    {6000, false, 112, -1},
    {7000, false, 112, -1},
    {8000, false, 160, -1},
    {9000, false, 192, -1},
    {10000, false, 256, -1},
};

using LameRecord = decltype(MPE_CONFIG::format.lame);

// The working copy of a caller's record, always in the LAME-style layout.
MPE_CONFIG workingRecord(const MPE_CONFIG &config) {
  // Zeroed first, so fields beyond a shorter caller's structSize read as 0, which later steps
  // mostly take as "not set".
  MPE_CONFIG local{};
  if (config.configKind == kMpeConfigLame) {
    // A structure size beyond our record is cut to it: never read past what
    // the caller can own.
    const size_t size = std::min<size_t>(config.format.lame.structSize, sizeof local);
    std::memcpy(&local, &config, size);
    return local;
  }
  // The classic record is translated field by field, so the rest of set-up knows one layout.
  // Fields it lacks, such as the resample rate and the ABR bitrate, stay 0.
  const auto &classic = config.format.classic;
  LameRecord &lame = local.format.lame;
  local.configKind = kMpeConfigLame;
  lame.structVersion = 1;
  lame.structSize = sizeof local;
  lame.sampleRate = classic.sampleRate;
  lame.mode = classic.mode & 0x0F;
  lame.bitrate = classic.bitrate;
  lame.privateBit = classic.privateBit;
  lame.original = classic.original;
  lame.copyright = classic.copyright;
  lame.crc = classic.crcWord & 0x1;
  // Four bits hold presets 0 to 15, so the thousands and -1 can't be asked for here. A crcWord of
  // 0x3201, for example, gives CRC on, preset 2 and a VBR nibble of 3, hence VBR quality 2.
  lame.preset = (classic.crcWord >> 8) & 0x0F;
  const int vbrNibble = (classic.crcWord >> 12) & 0x0F;
  // The nibble is the quality plus one so that 0 can mean "no VBR". vbrMethod stays 0, which
  // applyModeAndRate maps to vbr_rh.
  if (vbrNibble != 0) {
    lame.writeVbrHeader = 1;
    lame.enableVbr = 1;
    lame.vbrQuality = vbrNibble - 1;
  }
  return local;
}

int clampMeanBitrate(int kbps) { return std::clamp(kbps, 8, 320); }

// Mode, VBR and bitrate of the presets up to 5; false for a bad mode.
bool applyModeAndRate(lame_global_flags *gf, const LameRecord &r) {
  // The channel count set here describes the input samples. chunkSizeOf and the encode calls read
  // it back, so it decides how the caller's buffers are split into frames.
  switch (r.mode) {
    case kMpeModeStereo:
      lame_set_mode(gf, STEREO);
      lame_set_num_channels(gf, 2);
      break;
    case kMpeModeJointStereo:
      lame_set_mode(gf, JOINT_STEREO);
      lame_set_num_channels(gf, 2);
      break;
    case kMpeModeDualChannel:
      lame_set_force_ms(gf, 1);
      lame_set_mode(gf, STEREO);
      lame_set_num_channels(gf, 2);
      break;
    case kMpeModeMono:
      lame_set_mode(gf, MONO);
      lame_set_num_channels(gf, 1);
      break;
    default:
      return false;
  }
  if (r.enableVbr) {
    lame_set_VBR_q(gf, r.vbrQuality);
    switch (r.vbrMethod) {
      case kMpeVbrDefault:
      case kMpeVbrOld:
        lame_set_VBR(gf, vbr_rh);
        break;
      case kMpeVbrNew:
      case kMpeVbrMtrh:
        lame_set_VBR(gf, vbr_mtrh);
        break;
      case kMpeVbrAbr:
        lame_set_VBR(gf, vbr_abr);
        break;
      case kMpeVbrNone:
        lame_set_VBR(gf, vbr_off);
        break;
      default:
        std::printf("VBR method not supported!\n");
        std::fflush(stdout);
        break;
    }
  } else {
    lame_set_VBR(gf, vbr_off);
  }
  lame_set_brate(gf, static_cast<int>(r.bitrate));
  // An ABR bitrate wins over whichever VBR method was chosen above, even with enableVbr off. It is
  // in bit/s and rounded to the nearest kbit/s: 128500 becomes (128500 + 500) / 1000 = 129, and
  // 400000 becomes 400, then 320 after the clamp.
  if (r.abrBitrate != 0) {
    lame_set_VBR(gf, vbr_abr);
    lame_set_VBR_mean_bitrate_kbps(gf, static_cast<int>((r.abrBitrate + 500) / 1000));
    lame_set_VBR_mean_bitrate_kbps(gf, clampMeanBitrate(lame_get_VBR_mean_bitrate_kbps(gf)));
  }
  return true;
}

// Applies the first row with this number. A number without a row makes no calls; that is the
// normal case for 11 and 12, which mpeInitStream has already handled.
void applyPreset(lame_global_flags *gf, int32_t preset) {
  for (const PresetRow &row : kPresetTable) {
    if (row.preset != preset) continue;
    // This sets the output mode and leaves the input channel count alone, so stereo input is still
    // read as two channels and mixed down by LAME.
    if (row.mono) lame_set_mode(gf, MONO);
    if (row.lamePreset != 0) lame_set_preset(gf, row.lamePreset);
    if (row.lameQuality >= 0) lame_set_quality(gf, row.lameQuality);
    return;
  }
}

// Samples per encode call: one MPEG frame per channel.
unsigned long chunkSizeOf(lame_global_flags *gf) {
  // LAME's version is 0 for MPEG-2, whose frames hold 576 samples per channel against 1152 for
  // MPEG-1. It is settled by lame_init_params, so sizes are asked for after that call. A stereo
  // MPEG-1 stream gets 1152 * 2 = 2304 samples.
  const unsigned long framesPerChunk = lame_get_version(gf) != 0 ? 1152 : 576;
  return framesPerChunk * static_cast<unsigned long>(std::max(1, lame_get_num_channels(gf)));
}

unsigned long outputCapacityOf(lame_global_flags *gf) {
  const unsigned long channels = static_cast<unsigned long>(std::max(1, lame_get_num_channels(gf)));
  // LAME's worst case for one call is 1.25 bytes per sample of one channel plus 7200. For MPEG-1
  // that is 1152 * 1.25 + 7200 = 8640 bytes, for mono and stereo alike.
  return static_cast<unsigned long>(static_cast<double>(chunkSizeOf(gf) / channels) * 1.25 + 7200);
}

// LAME's byte count or failure as a result code and output length.
int encoderResult(int lameResult, unsigned long *outputLength) {
  // Only negative values are failures. A result of 0 is normal: LAME has buffered the samples and
  // has no finished bytes to hand out yet.
  if (lameResult < 0) {
    if (outputLength) *outputLength = 0;
    return kMpeEncoderError;
  }
  if (outputLength) *outputLength = static_cast<unsigned long>(lameResult);
  return kMpeOk;
}

// The tag goes into the frame LAME reserved at the start of the stream, so the encoded data must
// already be flushed and written to the file. Mode "rb+" updates that file without truncating it.
// The stream is closed even when the file can't be opened, so the caller must not use it again
// after either result.
int writeTagAndClose(lame_global_flags *gf, const char *path) {
  FILE *file = openRegularOutputFile(path, "rb+");
  if (file) {
    lame_mp3_tags_fid(gf, file);
    std::fclose(file);
  }
  lame_close(gf);
  return file ? kMpeOk : kMpeBadArgument;
}

}  // namespace

extern "C" {

int mpeLoadEncoder() { return 1; }

int mpeInitStream(const MPE_CONFIG *config, unsigned long *chunkSize, unsigned long *outputCapacity,
                  unsigned long *stream) {
  if (!config || !chunkSize || !outputCapacity || !stream) return kMpeBadArgument;
  lame_global_flags *gf = lame_init();
  *stream = reinterpret_cast<unsigned long>(gf);
  if (!gf) return kMpeBadArgument;

  const MPE_CONFIG local = workingRecord(*config);
  const LameRecord &r = local.format.lame;

  lame_set_in_samplerate(gf, static_cast<int>(r.sampleRate));
  // Off until the record's own choice is applied near the end. If a bad mode ends set-up early,
  // mpeCloseStream then closes the stream at once instead of keeping it for a tag.
  lame_set_bWriteVbrTag(gf, 0);
  if (r.preset == kMpePresetAbr) {
    lame_set_preset(gf, clampMeanBitrate(static_cast<int>(r.abrBitrate / 1000)));
  }
  // A plain bitrate passed to lame_set_preset selects ABR, so VBR has to be switched off after it,
  // not before, to get a constant bitrate.
  if (r.preset == kMpePresetCbr) {
    lame_set_preset(gf, static_cast<int>(r.bitrate));
    lame_set_VBR(gf, vbr_off);
  }
  // Presets above 5 skip this step, so the record's mode is not checked for them and its VBR
  // fields are not applied. Preset -1 passes through here but gets no table row.
  if (r.preset <= kMpePresetVeryHighQuality) {
    if (!applyModeAndRate(gf, r)) return kMpeBadArgument;
  }
  if (r.preset != kMpePresetNone) applyPreset(gf, r.preset);

  if (r.resampleRate != 0) lame_set_out_samplerate(gf, static_cast<int>(r.resampleRate));
  // Repeated after the presets because those above 5 never went through applyModeAndRate; without
  // it their mono input would be read as two channels.
  if (r.mode == kMpeModeMono) {
    lame_set_mode(gf, MONO);
    lame_set_num_channels(gf, 1);
  }
  lame_set_strict_ISO(gf, r.strictIso != 0);
  if (r.copyright) lame_set_copyright(gf, 1);
  lame_set_original(gf, r.original != 0);
  lame_set_error_protection(gf, r.crc != 0);
  lame_set_extension(gf, r.privateBit != 0);
  if (r.bitrate != 0) lame_set_VBR_min_bitrate_kbps(gf, static_cast<int>(r.bitrate));
  if (r.maxBitrate != 0) lame_set_VBR_max_bitrate_kbps(gf, static_cast<int>(r.maxBitrate));
  if (r.noBitReservoir) {
    lame_set_disable_reservoir(gf, 1);
    std::printf("lame_set_padding_type:check deprecated!\n");
    std::fflush(stdout);
  }
  lame_set_bWriteVbrTag(gf, r.writeVbrHeader != 0);
  const unsigned int qualityLow = r.quality & 0xFFu;
  const unsigned int qualityHigh = (r.quality >> 8) & 0xFFu;
  // The check byte tells a chosen quality from an unset field: 0xFD02 means quality 2 and 0xFF00
  // quality 0, while a zeroed field fails the test. Coming after the presets, it replaces the
  // quality they chose.
  if (qualityHigh == (~qualityLow & 0xFFu)) lame_set_quality(gf, static_cast<int>(qualityLow));

  const int initResult = lame_init_params(gf);
  // The caller's chunkSize and outputCapacity are left unwritten on this path, so they must not be
  // used.
  if (initResult != 0) return initResult;

  *chunkSize = chunkSizeOf(gf);
  *outputCapacity = outputCapacityOf(gf);
  g_lastChunkSize.store(*chunkSize);
  return kMpeOk;
}

int mpeEncodeChunk(unsigned long stream, unsigned long sampleCount, const int16_t *samples, unsigned char *output,
                   unsigned long *outputLength) {
  lame_global_flags *gf = flagsOf(stream);
  // Null samples are accepted with a count of 0. The -1 goes through encoderResult so that the
  // output length is cleared as well.
  if (!gf || !output || (!samples && sampleCount != 0)) return encoderResult(-1, outputLength);
  const int channels = std::max(1, lame_get_num_channels(gf));
  // For stereo MPEG-1, a count of 3000 is cut to 2304, which makes 1152 frames. An odd sample left
  // over in a stereo buffer is dropped by the division.
  const unsigned long taken = std::min(sampleCount, chunkSizeOf(gf));
  const int frames = static_cast<int>(taken / static_cast<unsigned long>(channels));
  const int capacity = static_cast<int>(outputCapacityOf(gf));
  // LAME's buffers are not const in its interface; it only reads them.
  short *pcm = const_cast<short *>(samples);
  // The interleaved call expects pairs of samples, so mono goes through the two-pointer call with
  // the same buffer for both sides.
  const int result = channels == 1 ? lame_encode_buffer(gf, pcm, pcm, frames, output, capacity)
                                   : lame_encode_buffer_interleaved(gf, pcm, frames, output, capacity);
  return encoderResult(result, outputLength);
}

int mpeEncodeChunkFloatS16NI(unsigned long stream, unsigned long frames, const float *left, const float *right,
                             unsigned char *output, unsigned long *outputLength) {
  lame_global_flags *gf = flagsOf(stream);
  if (!gf || !output || (!left && frames != 0)) return encoderResult(-1, outputLength);
  const unsigned long channels = static_cast<unsigned long>(std::max(1, lame_get_num_channels(gf)));
  // The count here is per channel, unlike in mpeEncodeChunk, so the chunk size is divided by the
  // channels before it limits the call.
  const int taken = static_cast<int>(std::min(frames, chunkSizeOf(gf) / channels));
  const float *second = right ? right : left;
  const int result = lame_encode_buffer_float(gf, left, second, taken, output, static_cast<int>(outputCapacityOf(gf)));
  return encoderResult(result, outputLength);
}

int mpeDeinitStream(unsigned long stream, unsigned char *output, unsigned long *outputLength) {
  lame_global_flags *gf = flagsOf(stream);
  if (!gf || !output) return encoderResult(-1, outputLength);
  // Flushing leaves the stream open, because the information tag is built from it afterwards. The
  // caller writes these last bytes to the file before ending the stream.
  return encoderResult(lame_encode_flush(gf, output, static_cast<int>(outputCapacityOf(gf))), outputLength);
}

int mpeCloseStream(unsigned long stream) {
  lame_global_flags *gf = flagsOf(stream);
  if (!gf) return kMpeOk;
  if (lame_get_bWriteVbrTag(gf)) {
    // One pending stream at a time: the one it replaces would otherwise
    // never be closed, and every recording would leak an encoder.
    const unsigned long earlier = g_pendingTagStream.exchange(stream);
    // Closing the same stream twice must not free the one just stored, hence the comparison.
    if (earlier != 0 && earlier != stream) lame_close(flagsOf(earlier));
  } else {
    unsigned long expected = stream;
    // Clears the slot only if it holds this stream, so a later mpeWriteVBRHeader can't reach freed
    // memory and another stream's pending tag is kept.
    g_pendingTagStream.compare_exchange_strong(expected, 0);
    lame_close(gf);
  }
  return kMpeOk;
}

// Swapping in 0 hands the stream to one caller, so two calls can't both close it. With none
// pending, mpeWriteInfoTag receives 0 and answers kMpeBadArgument.
int mpeWriteVBRHeader(const char *path) { return mpeWriteInfoTag(g_pendingTagStream.exchange(0), path); }

int mpeWriteInfoTag(unsigned long stream, const char *path) {
  lame_global_flags *gf = flagsOf(stream);
  if (!gf) return kMpeBadArgument;
  if (!lame_get_bWriteVbrTag(gf)) return kMpeOk;
  // The stream is taken out of the slot before it is closed, in case mpeCloseStream had put it
  // there.
  unsigned long expected = stream;
  g_pendingTagStream.compare_exchange_strong(expected, 0);
  return writeTagAndClose(gf, path);
}

// Call this instead of mpeCloseStream, not after it: a stream with a tag would still be in the
// pending slot once closed here. The path is used only when the tag is on.
int mpeFinishStream(unsigned long stream, const char *path) {
  lame_global_flags *gf = flagsOf(stream);
  if (!gf) return kMpeBadArgument;
  if (lame_get_bWriteVbrTag(gf)) return writeTagAndClose(gf, path);
  lame_close(gf);
  return kMpeOk;
}

}  // extern "C"

MPE_CONFIG mixDownMp3Config(unsigned long sampleRate, int channels, unsigned long bitrateKbps) {
  // Zeroed fields matter here: enableVbr and abrBitrate at 0 make applyModeAndRate choose vbr_off,
  // and a zero quality fails its check byte, so LAME's default stands.
  MPE_CONFIG config{};
  config.configKind = kMpeConfigLame;
  LameRecord &r = config.format.lame;
  r.structVersion = 1;
  // The full size makes workingRecord copy the whole record; a smaller value would drop the fields
  // beyond it.
  r.structSize = kMpeLameRecordSize;
  r.sampleRate = sampleRate;
  r.mode = channels == 1 ? kMpeModeMono : kMpeModeJointStereo;
  r.bitrate = bitrateKbps;
  // A constant bitrate at the encoder's own quality: the r3mix preset (4)
  // would make the bitrate the DJ chose only the floor of a VBR stream.
  r.preset = kMpePresetNormal;
  r.mpegVersion = 1;
  r.original = 1;
  r.writeVbrHeader = 1;
  r.noBitReservoir = 1;
  return config;
}
