// The MP3 encoder wrapper: a small stream-style interface over libmp3lame,
// configured by one record (MPE_CONFIG). The mix-down writer is its caller;
// file conversion reaches it through that writer.
//
// A stream is LAME's global-flags object carried as an unsigned long (0 =
// none). It lives from mpeInitStream to lame_close, which happens in
// mpeCloseStream for a stream without information tag, and in
// mpeWriteInfoTag / mpeWriteVBRHeader / mpeFinishStream for one with it.
//
// Threads: any control or writer thread. A stream is used by one thread at a
// time; nothing here runs on an audio thread (every call may allocate).
//
// Result codes: kMpeOk (0); kMpeBadArgument (2: bad mode, missing stream,
// file not openable for the tag); kMpeEncoderError (5: an encode or flush
// call failed, output length 0); any other value is lame_init_params's own.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kMpeOk = 0;
constexpr int kMpeBadArgument = 2;
constexpr int kMpeEncoderError = 5;

// Config kind of the LAME-style record; any other kind is the classic record.
constexpr uint32_t kMpeConfigLame = 256;
// The structure size callers put into a LAME-style record.
constexpr uint32_t kMpeLameRecordSize = 332;

// Modes of both records.
enum MpeMode : int32_t {
  kMpeModeStereo = 0,
  kMpeModeJointStereo = 1,
  kMpeModeDualChannel = 2,
  kMpeModeMono = 3,
};

// VBR methods of the LAME-style record.
enum MpeVbrMethod : int {
  kMpeVbrNone = -1,
  kMpeVbrDefault = 0,
  kMpeVbrOld = 1,
  kMpeVbrNew = 2,
  kMpeVbrMtrh = 3,
  kMpeVbrAbr = 4,
};

// Quality presets (the preset field); the LAME calls each makes are in
// mp3_encoder.cpp. 11 and 12 are the ABR and CBR presets.
enum MpePreset : int32_t {
  kMpePresetNone = -1,
  kMpePresetNormal = 0,
  kMpePresetLowQuality = 1,
  kMpePresetHighQuality = 2,
  kMpePresetVoice = 3,
  kMpePresetR3mix = 4,
  kMpePresetVeryHighQuality = 5,
  kMpePresetStandard = 6,
  kMpePresetFastStandard = 7,
  kMpePresetExtreme = 8,
  kMpePresetFastExtreme = 9,
  kMpePresetInsane = 10,
  kMpePresetAbr = 11,
  kMpePresetCbr = 12,
  kMpePresetMedium = 13,
  kMpePresetFastMedium = 14,
};

// The record has one layout in both builds: its words are 32 bits wide
// whatever the width of long, so the 332 bytes callers put into structSize
// are the size of the record in the 32-bit and the 64-bit engine alike.
struct MPE_CONFIG {
  uint32_t configKind;  // kMpeConfigLame, or the classic record
  union {
    // The classic record.
    struct {
      uint32_t sampleRate;
      unsigned char mode;  // low nibble: MpeMode
      uint16_t bitrate;    // kbit/s
      int32_t privateBit;
      // Bit 0: the CRC flag; bits 8-11: preset; bits 12-15: VBR quality + 1
      // (non-zero turns on VBR and the information tag).
      int32_t crcWord;
      int32_t copyright;
      int32_t original;
    } classic;
    // The LAME-style record.
    struct {
      uint32_t structVersion;
      uint32_t structSize;    // bytes of the whole record to use
      uint32_t sampleRate;    // input rate, Hz
      uint32_t resampleRate;  // output rate, Hz; 0: the encoder decides
      int32_t mode;           // MpeMode
      uint32_t bitrate;       // kbit/s; the minimum for VBR
      uint32_t maxBitrate;    // kbit/s; 0: none
      int32_t preset;         // MpePreset or one of the 1000..10000 presets
      uint32_t mpegVersion;   // carried, not used
      uint32_t psychoModel;   // carried, not used
      uint32_t emphasis;      // carried, not used
      int32_t privateBit;
      int32_t crc;
      int32_t copyright;
      int32_t original;
      int32_t writeVbrHeader;  // write an information tag
      int32_t enableVbr;
      int32_t vbrQuality;   // 0-9
      uint32_t abrBitrate;  // bit/s; 0: none
      int32_t vbrMethod;    // MpeVbrMethod
      int32_t noBitReservoir;
      int32_t strictIso;
      // Applied only when the high byte is the complement of the low byte,
      // which is then LAME's quality 0-9.
      uint16_t quality;
      unsigned char reserved[255 - 4 * sizeof(uint32_t) - sizeof(uint16_t)];
    } lame;
  } format;
};
static_assert(sizeof(MPE_CONFIG) == kMpeLameRecordSize, "the record callers fill is 332 bytes in every build");
static_assert(offsetof(MPE_CONFIG, format.lame.quality) == 92);

extern "C" {

// 1: the encoder is built into the engine.
int mpeLoadEncoder();

// Starts a stream. chunkSize: samples (all channels counted) to pass per
// encode call; outputCapacity: bytes the output buffer of each call needs.
// The stream is handed back even when set-up fails after lame_init; the
// caller then ends it with mpeCloseStream.
int mpeInitStream(const MPE_CONFIG *config, unsigned long *chunkSize, unsigned long *outputCapacity,
                  unsigned long *stream);

// Encodes interleaved 16-bit samples (for a one-channel stream, plain mono
// samples). At most one chunk is encoded: samples beyond the stream's chunk
// size are not taken, since the output buffer is sized for one chunk.
int mpeEncodeChunk(unsigned long stream, unsigned long sampleCount, const int16_t *samples, unsigned char *output,
                   unsigned long *outputLength);

// The same for float samples in the 16-bit range, one array per channel.
int mpeEncodeChunkFloatS16NI(unsigned long stream, unsigned long frames, const float *left, const float *right,
                             unsigned char *output, unsigned long *outputLength);

// Flushes what the encoder still holds; the output needs the output capacity.
int mpeDeinitStream(unsigned long stream, unsigned char *output, unsigned long *outputLength);

// Ends a stream without information tag; a stream with one is kept as the
// pending tag stream for mpeWriteVBRHeader (an earlier pending stream is
// closed first). Answers 0.
int mpeCloseStream(unsigned long stream);

// Writes the pending stream's information tag into the file at path.
int mpeWriteVBRHeader(const char *path);

// Writes the stream's information tag into the finished file at path and
// closes the stream; a stream without tag is left as it is (answers 0).
int mpeWriteInfoTag(unsigned long stream, const char *path);

// Ends a stream whatever its tag setting: the tag (when on) is written into
// the file at path, then the stream is closed. Safe to use while other
// threads use the wrapper, since it never touches the pending tag stream.
int mpeFinishStream(unsigned long stream, const char *path);

}  // extern "C"

// The record the mix-down fills for an MP3 file: joint stereo (mono for one
// channel), a constant bitrate in kbit/s, original bit, information tag and
// no bit reservoir.
MPE_CONFIG mixDownMp3Config(unsigned long sampleRate, int channels, unsigned long bitrateKbps);
