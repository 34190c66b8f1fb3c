// CVTCore::ConvertFile: a file of any format the sound library reads,
// decoded on the silent system and written as WAV or MP3 by a mix-down
// writer of its own (no capture side, no writer thread).
//
// Each decoded block goes to the writer as it is: readData delivers
// interleaved 16-bit frames, which is what the writer takes. Only an MP3 of
// a source with more than two channels needs a copy (its down-mix).
//
// Threads: the calling Java thread; no control lock. The recorder of the
// mix-down is not touched, so a recording goes on meanwhile.
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "analysis/analysis_file.hpp"
#include "engine/debug_log.hpp"
#include "engine/errcheck.hpp"
#include "engine/vt_core.hpp"
#include "mixdown/mixdown.hpp"

namespace {

// Frames decoded and handed to the writer at a time: large enough that
// the per-call costs of decoder, encoder and stdio vanish, small enough
// that progress and the stop flag are seen every few milliseconds.
constexpr unsigned int kBlockFrames = 8192;

// Bytes of a destination name the conversion accepts, as its name buffer
// (255 bytes and a terminating zero) holds them.
constexpr size_t kDestinationBytes = 255;

// Whether both names are one existing file (the same inode): converting a
// file onto itself would truncate it before it was read.
bool sameFile(const char *a, const char *b) {
  struct stat sa {}, sb {};
  if (::stat(a, &sa) != 0 || ::stat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Folds interleaved frames of more than two channels into stereo: the even
// channels (front left, rear left, ...) into the left, the odd ones into the
// right, each side averaged so that nothing clips that did not before.
void foldToStereo(const int16_t *in, int channels, unsigned int frames, int16_t *out) {
  const int left = (channels + 1) / 2, right = channels / 2;
  for (unsigned int f = 0; f < frames; ++f, in += channels) {
    int sumLeft = 0, sumRight = 0;
    for (int c = 0; c < channels; c += 2) sumLeft += in[c];
    for (int c = 1; c < channels; c += 2) sumRight += in[c];
    out[2 * f] = static_cast<int16_t>(sumLeft / left);
    out[2 * f + 1] = static_cast<int16_t>(sumRight / right);
  }
}

}  // namespace

int CVTCore::ConvertFile(const char *source, const char *destination, JNIEnv *env, jobject progressObject,
                         int32_t *stopFlag, int format, int bitrate) {
  AnalysisSession session;
  if (!session.ok()) return kResultNotInitialised;
  debugMsg("\n==========\nConvertFile(%s, %s)\n==========\n", source ? source : "", destination ? destination : "");
  if (!source || !destination) return kResultBadArgument;
  // A name is never cut to fit: the shorter name would be another file's.
  if (std::strlen(destination) > kDestinationBytes) {
    debugMsg("ConvertFile: the destination name is longer than %u bytes\n", static_cast<unsigned>(kDestinationBytes));
    return kResultBadArgument;
  }

  AnalysisProgress progress(env, progressObject);
  AnalysisStop stop(stopFlag);
  AnalysisSound sound;
  const int opened = sound.open(source, true);
  if (opened != kResultOk) return opened;

  const AnalysisFormat sourceFormat = readAnalysisFormat(sound.get());
  if (sourceFormat.channels < 1) return kAnalysisUnsupportedFile;
  if (sameFile(source, destination)) {
    debugMsg("ConvertFile: the destination is the source itself\n");
    return kResultBadArgument;
  }
  ERRCHECK_HERE(sound.get()->seekData(0));

  // Only files: the writer's memory type (-1) would keep the whole song in
  // memory and answer 1 with nothing written.
  if (format != kMixDownWav && format != kMixDownMp3) {
    debugMsg("ConvertFile: format %d is neither WAV (1) nor MP3 (2)\n", format);
    return kMixDownUnsupported;
  }

  const int channels = sourceFormat.channels;
  // An MP3 holds one or two channels; a WAV every channel of the source.
  const bool fold = format == kMixDownMp3 && channels > 2;
  const int fileChannels = fold ? 2 : channels;
  // The decoder delivers 16-bit samples whatever the file held, so the file
  // says 16 bits (an 8-bit header over 16-bit data would be noise).
  auto writer = std::make_unique<CMixDown>();
  const int created = writer->openFile(destination, static_cast<unsigned int>(format),
                                       static_cast<unsigned int>(bitrate), true, fileChannels, 16, sourceFormat.rate);
  if (created != kResultOk) {
    debugMsg("ConvertFile: the destination was not created (%d)\n", created);
    return created;
  }

  const size_t blockSamples = static_cast<size_t>(kBlockFrames) * static_cast<size_t>(channels);
  std::unique_ptr<int16_t[]> block(new (std::nothrow) int16_t[blockSamples]);
  std::unique_ptr<int16_t[]> folded(fold ? new (std::nothrow) int16_t[kBlockFrames * 2] : nullptr);
  if (!block || (fold && !folded)) {
    writer->close();
    return kResultOutOfMemory;
  }
  const unsigned int frameBytes = static_cast<unsigned int>(channels) * sizeof(int16_t);
  const unsigned int blockBytes = kBlockFrames * frameBytes;

  int result = kResultOk;
  uint64_t done = 0;
  bool stopped = false;
  for (;;) {
    unsigned int got = 0;
    const FMOD_RESULT read = sound.get()->readData(block.get(), blockBytes, &got);
    if (read != FMOD_OK && read != FMOD_ERR_FILE_EOF) ERRCHECK_HERE(read);
    // The last block of a file is short: it is written like every other.
    const unsigned int frames = got / frameBytes;
    if (frames > 0) {
      const int16_t *pcm = block.get();
      if (fold) {
        foldToStereo(block.get(), channels, frames, folded.get());
        pcm = folded.get();
      }
      const int written = writer->writeToFileEx(pcm, frames);
      if (written != kResultOk) {
        // The disk is full or the encoder failed: what is written so far
        // is finished below, and the caller learns that the file is short.
        debugMsg("ConvertFile: writing failed (%d) after %llu frames\n", written,
                 static_cast<unsigned long long>(done));
        result = written;
        break;
      }
      done += frames;
      progress.report(done, sourceFormat.frames);
    }
    if (read != FMOD_OK || got < blockBytes) break;
    if (stop.requested()) {
      stopped = true;
      break;
    }
  }
  if (result == kResultOk && !stopped) progress.report(1, 1);
  // WAV: the header with the final sizes; MP3: the encoder flushed and the
  // information tag written, as a recording ends.
  const int finished = writer->close();
  if (result == kResultOk && finished != kResultOk) result = finished;
  return result;
}
