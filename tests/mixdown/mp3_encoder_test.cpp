// The MP3 encoder wrapper: how each record becomes LAME settings, the
// stream sizes callers depend on, and a gapless round trip through our own
// decoder.
#include <gtest/gtest.h>
#include <lame/lame.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>

#include "encoded_audio.hpp"
#include "mixdown/mp3_encoder.hpp"
#include "test_audio.hpp"

namespace {

// The wrapper's stream handle is LAME's own settings pointer held in an unsigned long. The tests
// cast it back to ask LAME directly which settings arrived, so this works only while the stream is
// open.
lame_global_flags *flags(unsigned long stream) { return reinterpret_cast<lame_global_flags *>(stream); }

// Builds the LAME-style record from a value-initialised one, so a row names only the settings it
// is about and adds further ones through with().
MPE_CONFIG lameRecord(unsigned long rate, long mode, unsigned long kbps, long preset) {
  MPE_CONFIG c{};
  c.configKind = kMpeConfigLame;
  c.format.lame.structVersion = 1;
  // The full size makes every field of the record count; a smaller one cuts off the fields behind
  // it, which one row of the table uses.
  c.format.lame.structSize = kMpeLameRecordSize;
  c.format.lame.sampleRate = rate;
  c.format.lame.mode = mode;
  c.format.lame.bitrate = kbps;
  c.format.lame.preset = preset;
  return c;
}

// Builds the older record layout, chosen by configKind 0. It has no separate fields here for
// quality or VBR: crcWord packs them with the CRC flag.
MPE_CONFIG classicRecord(unsigned long rate, unsigned char mode, uint16_t kbps, int32_t crcWord) {
  MPE_CONFIG c{};
  c.configKind = 0;
  c.format.classic.sampleRate = rate;
  c.format.classic.mode = mode;
  c.format.classic.bitrate = kbps;
  c.format.classic.crcWord = crcWord;
  return c;
}

// One case of the set-up table: a record, the result expected from mpeInitStream and, where that
// is 0, the sizes and the LAME settings it must lead to.
struct InitRow {
  const char *what;
  MPE_CONFIG config;
  int result;
  unsigned long chunk;     // checked when result is 0
  unsigned long capacity;  // checked when result is 0
  // Gets the settings of the open stream after set-up; null where there is nothing to check.
  std::function<void(lame_global_flags *)> check;
  // Compared exactly, so a row that leaves this empty demands that set-up prints nothing.
  const char *printed = "";  // expected on standard output
};

// Takes the record by value: rows can start from the same stereo record without changing it for
// one another.
MPE_CONFIG with(MPE_CONFIG c, const std::function<void(decltype(MPE_CONFIG::format.lame) &)> &change) {
  change(c.format.lame);
  return c;
}

// The chunk counts samples of all input channels: 1152 per channel for MPEG-1, so 2304 in stereo,
// and 576 for MPEG-2, so 1152 in stereo. The capacity is LAME's worst case of 1.25 * samples per
// channel + 7200 bytes: 1440 + 7200 = 8640, or 720 + 7200 = 7920. A quality word counts only if
// its high byte is the complement of its low byte: 0xFD02 sets quality 2, while 0xFE02 and 0x0000
// change nothing.
std::vector<InitRow> initRows() {
  const auto stereo = lameRecord(44100, kMpeModeJointStereo, 128, kMpePresetNormal);
  return {
      {"stereo MPEG-1", stereo, 0, 2304, 8640,
       [](lame_global_flags *g) {
         // LAME answers 1 for MPEG-1 and 0 for MPEG-2.
         EXPECT_EQ(lame_get_version(g), 1);
         EXPECT_EQ(lame_get_VBR(g), vbr_off);
         EXPECT_EQ(lame_get_brate(g), 128);
         EXPECT_EQ(lame_get_mode(g), JOINT_STEREO);
       }},
      {"mono MPEG-1", lameRecord(44100, kMpeModeMono, 64, kMpePresetNormal), 0, 1152, 8640,
       [](lame_global_flags *g) { EXPECT_EQ(lame_get_num_channels(g), 1); }},
      {"stereo MPEG-2", lameRecord(22050, kMpeModeStereo, 64, kMpePresetNormal), 0, 1152, 7920,
       [](lame_global_flags *g) {
         EXPECT_EQ(lame_get_version(g), 0);
         EXPECT_EQ(lame_get_mode(g), STEREO);
       }},
      {"dual channel", lameRecord(44100, kMpeModeDualChannel, 128, kMpePresetNormal), 0, 2304, 8640,
       [](lame_global_flags *g) { EXPECT_EQ(lame_get_mode(g), STEREO); }},
      {"mode 4", lameRecord(44100, 4, 128, kMpePresetNormal), kMpeBadArgument, 0, 0, nullptr},
      {"structure size beyond the record is cut",
       with(stereo, [](auto &r) { r.structSize = 1u << 20; }), 0, 2304, 8640,
       [](lame_global_flags *g) { EXPECT_EQ(lame_get_brate(g), 128); }},
      {"structure size short of a field leaves it out",
       with(stereo,
            [](auto &r) {
              r.noBitReservoir = 1;
              // offsetof counts from the start of MPE_CONFIG, so the record ends right where
              // noBitReservoir begins. The 1 set above must then not reach LAME, and the reservoir
              // stays on.
              r.structSize = offsetof(MPE_CONFIG, format.lame.noBitReservoir);
            }),
       0, 2304, 8640, [](lame_global_flags *g) { EXPECT_EQ(lame_get_disable_reservoir(g), 0); }},
      {"quality word 0x0000 ignored", with(stereo, [](auto &r) { r.quality = 0x0000; }), 0, 2304, 8640,
       [](lame_global_flags *g) { EXPECT_NE(lame_get_quality(g), 0); }},
      {"quality word 0xFE02 (no complement) ignored", with(stereo, [](auto &r) { r.quality = 0xFE02; }), 0, 2304,
       8640, [](lame_global_flags *g) { EXPECT_NE(lame_get_quality(g), 2); }},
      {"quality word 0xFD02 applied", with(stereo, [](auto &r) { r.quality = 0xFD02; }), 0, 2304, 8640,
       [](lame_global_flags *g) { EXPECT_EQ(lame_get_quality(g), 2); }},
      {"ABR 400000 bit/s", with(stereo, [](auto &r) { r.abrBitrate = 400000; }), 0, 2304, 8640,
       [](lame_global_flags *g) {
         EXPECT_EQ(lame_get_VBR(g), vbr_abr);
         // The record gives bit/s, LAME takes kbit/s: 400000 becomes 400 and is held to the top
         // rate of 320. The next row shows the lower end, where 5 is raised to 8.
         EXPECT_EQ(lame_get_VBR_mean_bitrate_kbps(g), 320);
       }},
      {"ABR 5000 bit/s", with(lameRecord(44100, kMpeModeJointStereo, 0, kMpePresetNormal),
                              [](auto &r) { r.abrBitrate = 5000; }),
       // So low a rate makes the encoder resample to MPEG-2: half the chunk.
       0, 1152, 7920, [](lame_global_flags *g) { EXPECT_EQ(lame_get_VBR_mean_bitrate_kbps(g), 8); }},
      {"VBR new method", with(stereo,
                              [](auto &r) {
                                r.enableVbr = 1;
                                r.vbrQuality = 4;
                                r.vbrMethod = kMpeVbrNew;
                              }),
       0, 2304, 8640,
       [](lame_global_flags *g) {
         // vbr_mtrh is LAME's name for its newer VBR routine; the old method further down maps to
         // vbr_rh.
         EXPECT_EQ(lame_get_VBR(g), vbr_mtrh);
         EXPECT_EQ(lame_get_VBR_q(g), 4);
       }},
      {"VBR old method", with(stereo,
                              [](auto &r) {
                                r.enableVbr = 1;
                                r.vbrMethod = kMpeVbrOld;
                              }),
       0, 2304, 8640, [](lame_global_flags *g) { EXPECT_EQ(lame_get_VBR(g), vbr_rh); }},
      {"unknown VBR method", with(stereo,
                                  [](auto &r) {
                                    r.enableVbr = 1;
                                    // A number that is no known method does not fail the set-up:
                                    // the result is still 0, VBR stays off and only the printed
                                    // message tells of it.
                                    r.vbrMethod = 7;
                                  }),
       0, 2304, 8640, [](lame_global_flags *g) { EXPECT_EQ(lame_get_VBR(g), vbr_off); },
       "VBR method not supported!\n"},
      {"header bits, tag, reservoir", with(stereo,
                                           [](auto &r) {
                                             r.crc = 1;
                                             r.copyright = 1;
                                             r.original = 1;
                                             r.privateBit = 1;
                                             r.writeVbrHeader = 1;
                                             r.noBitReservoir = 1;
                                           }),
       0, 2304, 8640,
       [](lame_global_flags *g) {
         EXPECT_EQ(lame_get_error_protection(g), 1);
         EXPECT_EQ(lame_get_copyright(g), 1);
         EXPECT_EQ(lame_get_original(g), 1);
         // LAME calls the private bit of the frame header the extension bit.
         EXPECT_EQ(lame_get_extension(g), 1);
         EXPECT_EQ(lame_get_bWriteVbrTag(g), 1);
         EXPECT_EQ(lame_get_disable_reservoir(g), 1);
       },
       "lame_set_padding_type:check deprecated!\n"},
      {"resample and VBR bounds", with(stereo,
                                       [](auto &r) {
                                         r.resampleRate = 32000;
                                         r.maxBitrate = 256;
                                       }),
       0, 2304, 8640,
       [](lame_global_flags *g) {
         // 32000 Hz is still an MPEG-1 rate, so unlike the rows that drop to MPEG-2 this one keeps
         // the chunk of 2304.
         EXPECT_EQ(lame_get_out_samplerate(g), 32000);
         // The lower bound is the record's plain bitrate, 128 from the shared stereo record;
         // maxBitrate gives the upper one. Both are set although the row does not enable VBR.
         EXPECT_EQ(lame_get_VBR_min_bitrate_kbps(g), 128);
         EXPECT_EQ(lame_get_VBR_max_bitrate_kbps(g), 256);
       }},
      {"preset 1 (low quality)", lameRecord(44100, kMpeModeJointStereo, 128, kMpePresetLowQuality), 0, 2304, 8640,
       [](lame_global_flags *g) { EXPECT_EQ(lame_get_quality(g), 9); }},
      {"preset 3 (voice) is mono", lameRecord(44100, kMpeModeJointStereo, 128, kMpePresetVoice), 0, 2304, 8640,
       [](lame_global_flags *g) { EXPECT_EQ(lame_get_mode(g), MONO); }},
      {"preset 4 (r3mix) is VBR", lameRecord(44100, kMpeModeJointStereo, 128, kMpePresetR3mix), 0, 2304, 8640,
       [](lame_global_flags *g) { EXPECT_NE(lame_get_VBR(g), vbr_off); }},
      {"preset 12 (CBR) at the bitrate", lameRecord(44100, kMpeModeJointStereo, 192, kMpePresetCbr), 0, 2304, 8640,
       [](lame_global_flags *g) {
         EXPECT_EQ(lame_get_VBR(g), vbr_off);
         // This preset takes its rate from the bitrate field, whereas the ABR preset in the next
         // row takes it from abrBitrate.
         EXPECT_EQ(lame_get_brate(g), 192);
       }},
      {"preset 11 (ABR) from the ABR bitrate", with(lameRecord(44100, kMpeModeJointStereo, 0, kMpePresetAbr),
                                                    [](auto &r) { r.abrBitrate = 160000; }),
       0, 2304, 8640,
       [](lame_global_flags *g) {
         EXPECT_EQ(lame_get_VBR(g), vbr_abr);
         // The plain bitrate is 0 in this row, so 160 can only come from abrBitrate, 160000 /
         // 1000.
         EXPECT_EQ(lame_get_VBR_mean_bitrate_kbps(g), 160);
       }},
      // Two input channels encoded as one at 16 kbit/s, resampled to MPEG-2.
      {"preset 1000 is mono", lameRecord(44100, kMpeModeJointStereo, 0, 1000), 0, 1152, 7920,
       [](lame_global_flags *g) { EXPECT_EQ(lame_get_mode(g), MONO); }},
      {"preset 8000", lameRecord(44100, kMpeModeJointStereo, 0, 8000), 0, 2304, 8640,
       [](lame_global_flags *g) { EXPECT_EQ(lame_get_VBR_mean_bitrate_kbps(g), 160); }},
      {"preset -1 skips the preset table", lameRecord(44100, kMpeModeJointStereo, 128, kMpePresetNone), 0, 2304, 8640,
       [](lame_global_flags *g) { EXPECT_EQ(lame_get_brate(g), 128); }},
      // The classic record: CRC in bit 0, preset 2 in bits 8-11, VBR quality
      // 3 (+1) in bits 12-15 turns on VBR and the information tag.
      {"classic record CRC word", classicRecord(44100, 0x11, 128, 0x4201), 0, 2304, 8640,
       [](lame_global_flags *g) {
         EXPECT_EQ(lame_get_mode(g), JOINT_STEREO);  // mode & 0x0F
         EXPECT_EQ(lame_get_error_protection(g), 1);
         // The preset nibble of 0x4201 is 2 and arrives as LAME's quality.
         EXPECT_EQ(lame_get_quality(g), 2);
         EXPECT_NE(lame_get_VBR(g), vbr_off);
         // The top nibble is stored one higher than the quality, here 4 for 3, which leaves 0 free
         // to mean no VBR, as the next row checks.
         EXPECT_EQ(lame_get_VBR_q(g), 3);
         EXPECT_EQ(lame_get_bWriteVbrTag(g), 1);
       }},
      {"classic record without VBR nibble", classicRecord(48000, kMpeModeMono, 96, 0x0000), 0, 1152, 8640,
       [](lame_global_flags *g) {
         EXPECT_EQ(lame_get_VBR(g), vbr_off);
         EXPECT_EQ(lame_get_bWriteVbrTag(g), 0);
         EXPECT_EQ(lame_get_error_protection(g), 0);
       }},
  };
}

// Runs each row through set-up, one encoded chunk where set-up succeeds, and release. Standard
// output is captured around the set-up call alone, so messages from later calls do not count
// against the row.
TEST(Mp3Encoder, InitStreamTable) {
  for (const InitRow &row : initRows()) {
    SCOPED_TRACE(row.what);
    // On the heap, so that reading past the record would be caught.
    auto config = std::make_unique<MPE_CONFIG>(row.config);
    unsigned long chunk = 0, capacity = 0, stream = 0;
    testing::internal::CaptureStdout();
    const int result = mpeInitStream(config.get(), &chunk, &capacity, &stream);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, row.result);
    // The caller owns the stream in either case, which is why the release at the end of the loop
    // also runs for rows that are meant to fail.
    EXPECT_NE(stream, 0u) << "the stream is handed back even when set-up fails";
    EXPECT_EQ(printed, row.printed);
    if (row.result == 0) {
      EXPECT_EQ(chunk, row.chunk);
      EXPECT_EQ(capacity, row.capacity);
      if (row.check) row.check(flags(stream));
      // One full chunk of silence encodes within the capacity.
      std::vector<int16_t> silence(chunk);
      std::vector<unsigned char> out(capacity);
      unsigned long length = 99;
      EXPECT_EQ(mpeEncodeChunk(stream, chunk, silence.data(), out.data(), &length), 0);
      EXPECT_LE(length, capacity);
    }
    lame_set_bWriteVbrTag(flags(stream), 0);  // so that mpeCloseStream releases it now
    EXPECT_EQ(mpeCloseStream(stream), 0);
  }
}

TEST(Mp3Encoder, MissingStreamsAndBuffers) {
  // Starts at a value other than 0, to show that a call without a stream still clears the length.
  // A caller that writes length bytes after a failure then writes nothing.
  unsigned long length = 7;
  unsigned char out[16];
  int16_t pcm[4] = {};
  EXPECT_EQ(mpeEncodeChunk(0, 4, pcm, out, &length), kMpeEncoderError);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(mpeDeinitStream(0, out, &length), kMpeEncoderError);
  EXPECT_EQ(mpeWriteInfoTag(0, "/nonexistent"), kMpeBadArgument);
  // Closing stream 0 counts as success, unlike encoding or flushing it.
  EXPECT_EQ(mpeCloseStream(0), 0);
  EXPECT_EQ(mpeInitStream(nullptr, nullptr, nullptr, nullptr), kMpeBadArgument);
  EXPECT_EQ(mpeLoadEncoder(), 1);
}

// Encodes interleaved samples chunk by chunk into a file the way the
// mix-down writer does; answers the stream, still open.
unsigned long encodeToFile(const MPE_CONFIG &config, const std::vector<int16_t> &pcm, const std::string &path,
                           bool flush = true) {
  unsigned long chunk = 0, capacity = 0, stream = 0;
  EXPECT_EQ(mpeInitStream(&config, &chunk, &capacity, &stream), 0);
  // Can only be sized after set-up, which reports the capacity; the same buffer serves each chunk
  // and the flush.
  std::vector<unsigned char> out(capacity);
  FILE *file = std::fopen(path.c_str(), "wb+");
  EXPECT_NE(file, nullptr);
  if (!file) return stream;
  for (size_t at = 0; at < pcm.size(); at += chunk) {
    // Counts samples of both channels together. The last chunk may be short: 441123 stereo frames
    // are 882246 samples, that is 382 chunks of 2304 and one of 2118.
    const unsigned long n = static_cast<unsigned long>(std::min<size_t>(chunk, pcm.size() - at));
    unsigned long length = 0;
    EXPECT_EQ(mpeEncodeChunk(stream, n, pcm.data() + at, out.data(), &length), 0);
    std::fwrite(out.data(), 1, length, file);
  }
  // LAME holds back samples between calls; flushing writes the frames still inside it, and without
  // them the end of the signal would be missing from the file.
  if (flush) {
    unsigned long length = 0;
    EXPECT_EQ(mpeDeinitStream(stream, out.data(), &length), 0);
    std::fwrite(out.data(), 1, length, file);
  }
  // Closing pushes the buffered bytes out, which has to happen before a caller hands the path on
  // to have the tag written.
  std::fclose(file);
  return stream;
}

// A signal with energy across the audible range: tones from 60 Hz to 14 kHz
// over a quiet noise floor, different on each channel.
std::vector<int16_t> broadbandSignal(size_t frames, int rate) {
  const double freqs[] = {60, 220, 1000, 3150, 7000, 11000, 14000};
  // The fixed seed gives the same signal on each run, so the limits in the tests do not meet a new
  // noise pattern every time.
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0.0, 0.0003);
  std::vector<int16_t> pcm(frames * 2);
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < 2; ++c) {
      double v = noise(rng);
      // Seven tones at 0.08 add up to 0.56 at most, which leaves the 16-bit conversion room from
      // clipping. The right channel is 1 % higher, 1010 Hz against 1000 Hz, so swapped channels
      // would spoil the correlation.
      for (double f : freqs) v += 0.08 * std::sin(2 * M_PI * f * (c ? 1.01 : 1.0) * double(i) / rate);
      pcm[i * 2 + static_cast<size_t>(c)] = static_cast<int16_t>(std::lround(v * 32767));
    }
  return pcm;
}

TEST(Mp3Encoder, RoundTripIsGaplessAt128) {
  testaudio::TempDir dir;
  const std::string path = dir.file("roundtrip.mp3");
  constexpr int kRate = 44100;
  // 441123 / 1152 is about 382.9, so the last frame is partly padding. The decoded length can be
  // right only if that padding and the encoder's delay are both taken off.
  constexpr size_t kFrames = 10 * kRate + 123;  // not a whole number of MPEG frames
  const auto source = broadbandSignal(kFrames, kRate);
  // Swallows what set-up prints; the text is checked in the table test, not here.
  testing::internal::CaptureStdout();
  const unsigned long stream = encodeToFile(mixDownMp3Config(kRate, 2, 128), source, path);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(mpeCloseStream(stream), 0);  // keeps it pending: it writes a tag
  // Takes no stream, only the path: it works on the one left pending by the close above, so the
  // order of the two calls matters. Decoding comes after it, since the exact length depends on the
  // tag.
  EXPECT_EQ(mpeWriteVBRHeader(path.c_str()), 0);

  const auto bitrates = encoded::frameBitrates(path);
  // The walk stops at the first bytes that are no frame header, so this count also shows that the
  // frames follow one another without a gap.
  ASSERT_GT(bitrates.size(), 380u);  // 10 s are 383 frames and the tag
  for (int kbps : bitrates) ASSERT_EQ(kbps, 128);

  const encoded::Decoded decoded = encoded::decodeAccurate(path);
  EXPECT_EQ(decoded.channels, 2);
  EXPECT_EQ(decoded.rate, 44100.0f);
  EXPECT_EQ(decoded.lengthFrames, kFrames);
  ASSERT_EQ(decoded.frames(), kFrames) << "the info tag's delay and padding make it gapless";

  const auto src = encoded::toFloat(source), dec = encoded::toFloat(decoded.pcm);
  // Sample-aligned: the decoder removed exactly the encoder's delay.
  EXPECT_GT(encoded::correlation(src, dec), 0.98);
  for (int c = 0; c < 2; ++c) {
    const auto a = encoded::thirdOctaveLevels(src, 2, c, kRate), b = encoded::thirdOctaveLevels(dec, 2, c, kRate);
    const double peak = *std::max_element(a.begin(), a.end());
    for (size_t band = 0; band < a.size(); ++band) {
      // Bands more than 40 dB below the loudest are not compared; a lossy encoder need not keep
      // the level of such faint content.
      if (a[band] < peak - 40.0) continue;
      // 1.5 dB: a 128 kbit/s encoding keeps the level of every band that
      // carries a tone; a lost or smeared band is off by far more.
      EXPECT_NEAR(b[band], a[band], 1.5) << "channel " << c << " band " << band;
    }
  }
}

TEST(Mp3Encoder, MonoStreamTakesOneChunkOf2304Samples) {
  testaudio::TempDir dir;
  const std::string path = dir.file("mono.mp3");
  // 2304 mono samples are two chunks of 1152, though in stereo the same number would be just one.
  const auto pcm = testaudio::tones(2304, 1);
  const MPE_CONFIG config = mixDownMp3Config(44100, 1, 64);
  unsigned long chunk = 0, capacity = 0, stream = 0;
  testing::internal::CaptureStdout();
  ASSERT_EQ(mpeInitStream(&config, &chunk, &capacity, &stream), 0);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(chunk, 1152u);
  std::vector<unsigned char> out(capacity);
  FILE *file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  unsigned long length = 0;
  // One call with two chunks' worth: only the first chunk is taken, since
  // the caller's output buffer is sized for one.
  ASSERT_EQ(mpeEncodeChunk(stream, 2304, pcm.data(), out.data(), &length), 0);
  std::fwrite(out.data(), 1, length, file);
  ASSERT_EQ(mpeDeinitStream(stream, out.data(), &length), 0);
  std::fwrite(out.data(), 1, length, file);
  std::fclose(file);
  // Gets the stream and the path in one call, in place of the separate close and tag calls of the
  // round-trip test. The file is closed first, so that all its bytes are in place.
  EXPECT_EQ(mpeFinishStream(stream, path.c_str()), 0);
  const encoded::Decoded decoded = encoded::decodeAccurate(path);
  EXPECT_EQ(decoded.channels, 1);
  // 1152 and not 2304: the second half of the input was dropped, and the tag's length agrees with
  // what was really encoded.
  EXPECT_EQ(decoded.frames(), 1152u);
}

TEST(Mp3Encoder, FloatSamplesEncodeLikeIntegers) {
  testaudio::TempDir dir;
  const std::string path = dir.file("float.mp3");
  const auto pcm = testaudio::tones(44100, 2);
  const MPE_CONFIG config = mixDownMp3Config(44100, 2, 128);
  unsigned long chunk = 0, capacity = 0, stream = 0;
  testing::internal::CaptureStdout();
  ASSERT_EQ(mpeInitStream(&config, &chunk, &capacity, &stream), 0);
  testing::internal::GetCapturedStdout();
  std::vector<unsigned char> out(capacity);
  FILE *file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  // The chunk counts both channels, but the float call takes one buffer per channel, so each holds
  // half: 2304 / 2 = 1152. One second then takes 39 calls, the last with 324 frames.
  const size_t frames = pcm.size() / 2, perCall = chunk / 2;
  std::vector<float> left(perCall), right(perCall);
  for (size_t at = 0; at < frames; at += perCall) {
    const size_t n = std::min(perCall, frames - at);
    // The values are copied without scaling: this call expects floats in the 16-bit range, not
    // between -1 and 1.
    for (size_t i = 0; i < n; ++i) left[i] = pcm[(at + i) * 2], right[i] = pcm[(at + i) * 2 + 1];
    unsigned long length = 0;
    // n is the number of samples per channel here, whereas mpeEncodeChunk counts those of all
    // channels.
    ASSERT_EQ(mpeEncodeChunkFloatS16NI(stream, n, left.data(), right.data(), out.data(), &length), 0);
    std::fwrite(out.data(), 1, length, file);
  }
  unsigned long length = 0;
  ASSERT_EQ(mpeDeinitStream(stream, out.data(), &length), 0);
  std::fwrite(out.data(), 1, length, file);
  std::fclose(file);
  EXPECT_EQ(mpeFinishStream(stream, path.c_str()), 0);
  const encoded::Decoded decoded = encoded::decodeAccurate(path);
  ASSERT_EQ(decoded.frames(), frames);
  // Compared with the integer source itself, so a wrong alignment or mixed-up channels would show;
  // a pure change of level would not.
  EXPECT_GT(encoded::correlation(encoded::toFloat(pcm), encoded::toFloat(decoded.pcm)), 0.98);
}

// Two recordings closed before one tag is written: the earlier pending
// stream is closed (the sanitizer build would report it leaked otherwise)
// and the tag written is the later recording's.
TEST(Mp3Encoder, LaterPendingStreamReplacesAndClosesTheEarlier) {
  testaudio::TempDir dir;
  const std::string first = dir.file("first.mp3"), second = dir.file("second.mp3");
  testing::internal::CaptureStdout();
  const unsigned long a = encodeToFile(mixDownMp3Config(44100, 2, 128), testaudio::tones(44100, 2), first);
  // Half as long as the first, so that the decoded length tells whose tag was written.
  const unsigned long b = encodeToFile(mixDownMp3Config(44100, 2, 128), testaudio::tones(22050, 2), second);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(mpeCloseStream(a), 0);
  // Only one stream can be pending: this close puts b in the place of a, which is released at that
  // moment.
  EXPECT_EQ(mpeCloseStream(b), 0);
  EXPECT_EQ(mpeWriteVBRHeader(second.c_str()), 0);
  EXPECT_EQ(encoded::decodeAccurate(second).frames(), 22050u);
  // Nothing is pending any more.
  EXPECT_EQ(mpeWriteVBRHeader(first.c_str()), kMpeBadArgument);
}

TEST(Mp3Encoder, InfoTagIntoAMissingFileStillClosesTheStream) {
  testing::internal::CaptureStdout();
  const MPE_CONFIG config = mixDownMp3Config(44100, 2, 128);
  unsigned long chunk = 0, capacity = 0, stream = 0;
  ASSERT_EQ(mpeInitStream(&config, &chunk, &capacity, &stream), 0);
  testing::internal::GetCapturedStdout();
  // There is no close after this call, because the stream is gone even when the tag cannot be
  // written; closing it again would use a freed handle.
  EXPECT_EQ(mpeWriteInfoTag(stream, "/nonexistent/folder/x.mp3"), kMpeBadArgument);
}

}  // namespace
