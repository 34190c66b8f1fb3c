#include "mixdown/mixdown_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "engine/debug_log.hpp"
#include "mixdown/mp3_encoder.hpp"
#include "mixdown/output_file.hpp"

namespace {

constexpr int kOk = 1;

// Stores the low byte first whatever the host's byte order, as RIFF requires: 0x1234 becomes 34
// 12.
void putLe16(unsigned char *at, uint32_t v) {
  at[0] = static_cast<unsigned char>(v);
  at[1] = static_cast<unsigned char>(v >> 8);
}

void putLe32(unsigned char *at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

bool writeAll(FILE *file, const void *data, size_t bytes) { return std::fwrite(data, 1, bytes, file) == bytes; }

// Output files are unbuffered: a byte that fwrite counts is then a byte the
// kernel took, so that the header never claims what a full disk refused,
// and closing has nothing left to lose. (The writer hands over a whole
// mixer block per call, so this costs one system call per block.)
FILE *createOutput(const char *path, const char *mode) {
  FILE *file = openRegularOutputFile(path, mode);
  if (file) std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

int startWav(MIXDOWN_FILE *file, const std::string &path, bool mustBeNew) {
  file->file = createOutput(path.c_str(), mustBeNew ? "wbx" : "wb");
  if (!file->file) return kMixDownCannotCreate;
  file->path = path;
  file->dataBytes = 0;
  return writeWavHeader(file);
}

// A write that the disk refused: the file is cut back to its last whole
// frame and its header made to say so, then nothing more is written.
int wavWriteFailed(MIXDOWN_FILE *file) {
  const int error = errno;
  const size_t frameBytes = static_cast<size_t>(std::max(1, file->channels)) * sizeof(int16_t);
  struct stat st {};
  uint64_t data = file->dataBytes;
  const bool sized = fstat(fileno(file->file), &st) == 0;
  if (sized) data = std::min(data, st.st_size > 44 ? static_cast<uint64_t>(st.st_size) - 44 : 0);
  data = data / frameBytes * frameBytes;
  // A partial frame at the end goes; the header describes whole frames
  // even where the file cannot be cut.
  if (sized && ftruncate(fileno(file->file), static_cast<off_t>(44 + data)) != 0) {
  }
  file->dataBytes = data;
  const int header = writeWavHeader(file);
  file->failure = kMixDownWriteFailed;
  debugMsg("MixDown: writing %s failed (%s) after %llu bytes; the recording stops there%s\n", file->path.c_str(),
           std::strerror(error), static_cast<unsigned long long>(data),
           header == kOk ? "" : " (and its header could not be rewritten)");
  return kMixDownShortWrite;
}

// A WAV recording at the RIFF limit goes on in the next numbered file, so
// that no header ever wraps. A name that is taken is never overwritten: the
// next free number is used, and the log says which.
int continueInNextWav(MIXDOWN_FILE *file) {
  const std::string full = file->path;
  const int finished = writeWavHeader(file);
  const bool closed = std::fclose(file->file) == 0;
  file->file = nullptr;
  if (finished != kOk || !closed) {
    file->failure = kMixDownWriteFailed;
    debugMsg("MixDown: %s could not be finished at the RIFF limit\n", file->path.c_str());
    return kMixDownShortWrite;
  }
  constexpr int kNamesTried = 10000;
  for (int tries = 0; tries < kNamesTried; ++tries) {
    ++file->fileNumber;
    const std::string next = numberedFileName(file->basePath, file->fileNumber);
    const int started = startWav(file, next, true);
    if (started == kOk) {
      debugMsg("MixDown: %s is full, continuing in %s\n", full.c_str(), next.c_str());
      return kOk;
    }
    if (file->file) {  // created, but its header did not go in
      wavWriteFailed(file);
      return kMixDownShortWrite;
    }
    if (errno != EEXIST) break;
    debugMsg("MixDown: %s exists and is kept; trying the next number\n", next.c_str());
  }
  file->failure = kMixDownCannotCreate;
  debugMsg("MixDown: no file could be created to continue %s; the recording stops\n", file->basePath.c_str());
  return kMixDownCannotCreate;
}

int writeWav(MIXDOWN_FILE *file, const int16_t *samples, unsigned int frames) {
  const size_t frameBytes = static_cast<size_t>(file->channels) * sizeof(int16_t);
  while (frames > 0) {
    if (!file->file) return kMixDownShortWrite;
    uint64_t room = (file->maxDataBytes - file->dataBytes) / frameBytes;
    if (room == 0) {
      const int next = continueInNextWav(file);
      if (next != kOk) return next;
      continue;
    }
    const unsigned int now = static_cast<unsigned int>(std::min<uint64_t>(room, frames));
    const size_t bytes = now * frameBytes;
    const size_t written = std::fwrite(samples, 1, bytes, file->file);
    file->dataBytes += written;
    if (written != bytes) return wavWriteFailed(file);
    samples += static_cast<size_t>(now) * static_cast<size_t>(file->channels);
    frames -= now;
  }
  return kOk;
}

int writeMp3(MIXDOWN_FILE *file, const int16_t *samples, unsigned int frames) {
  if (!file->encoderAvailable || file->encoderStream == 0 || !file->encoderOutput) return kOk;
  unsigned long remaining = static_cast<unsigned long>(frames) * static_cast<unsigned long>(file->channels);
  while (remaining > 0) {
    const unsigned long piece = std::min(remaining, file->encoderChunkSize);
    unsigned long length = 0;
    if (mpeEncodeChunk(file->encoderStream, piece, samples, file->encoderOutput.get(), &length) != kMpeOk) {
      debugMsg("MixDown: the MP3 encoder failed\n");
      return kMixDownEncoderError;
    }
    if (length > 0) {
      if (!file->file || !writeAll(file->file, file->encoderOutput.get(), length)) {
        file->failure = kMixDownWriteFailed;
        debugMsg("MixDown: writing %s failed (%s); the recording stops there\n", file->path.c_str(),
                 std::strerror(errno));
        return kMixDownShortWrite;
      }
      file->dataBytes += length;
    }
    samples += piece;
    remaining -= piece;
  }
  return kOk;
}

int writeMemory(MIXDOWN_FILE *file, const int16_t *samples, unsigned int frames) {
  const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(file->channels);
  std::vector<float> block(count);
  // The two factors together divide by 131072, so -32768 becomes -0.25 and 16384 becomes 0.125.
  for (size_t i = 0; i < count; ++i) block[i] = static_cast<float>(samples[i]) * (1.0f / 65536.0f) * 0.5f;
  file->memoryBlocks.push_back(std::move(block));
  return kOk;
}

int finishMp3(MIXDOWN_FILE *file) {
  if (file->encoderStream != 0 && file->failure == 0) {
    // The encoder holds the last frame or two until it is flushed.
    unsigned long length = 0;
    if (file->encoderOutput && mpeDeinitStream(file->encoderStream, file->encoderOutput.get(), &length) == kMpeOk) {
      if (length > 0 && !writeAll(file->file, file->encoderOutput.get(), length)) file->failure = kMixDownWriteFailed;
      file->dataBytes += length;
    }
  }
  if (std::fclose(file->file) != 0 && file->failure == 0) file->failure = kMixDownWriteFailed;
  file->file = nullptr;
  if (file->encoderStream != 0) {
    // The tag goes into the closed file: its length and the encoder's delay
    // and padding make the recording gapless and its length right. A file
    // cut short gets none: the tag would claim the frames it lacks.
    mpeFinishStream(file->encoderStream, file->failure == 0 ? file->path.c_str() : nullptr);
    file->encoderStream = 0;
  }
  return file->failure == 0 ? kOk : file->failure;
}

}  // namespace

std::string numberedFileName(const std::string &path, int number) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot counts only within the last path component and not as its first character. With number
  // 3, "a.b/mix" becomes "a.b/mix-3" and ".wav" becomes ".wav-3".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
                            dot != (slash == std::string::npos ? 0 : slash + 1);
  const std::string stem = hasExtension ? path.substr(0, dot) : path;
  const std::string extension = hasExtension ? path.substr(dot) : "";
  return stem + "-" + std::to_string(number) + extension;
}

int writeWavHeader(MIXDOWN_FILE *file) {
  if (!file || !file->file) return kMixDownNullFile;
  const uint32_t data = static_cast<uint32_t>(std::min<uint64_t>(file->dataBytes, kWavMaxDataBytes));
  const int channels = file->channels;
  const int bits = file->bits;
  unsigned char header[44];
  std::memcpy(header, "RIFF", 4);
  putLe32(header + 4, data + 36);
  std::memcpy(header + 8, "WAVE", 4);
  std::memcpy(header + 12, "fmt ", 4);
  putLe32(header + 16, 16);
  putLe16(header + 20, 1);
  putLe16(header + 22, static_cast<uint32_t>(channels));
  putLe32(header + 24, static_cast<uint32_t>(file->sampleRate));
  putLe32(header + 28, static_cast<uint32_t>(static_cast<double>(file->sampleRate) * channels * bits * 0.125));
  putLe16(header + 32, static_cast<uint32_t>(channels * bits / 8));
  putLe16(header + 34, static_cast<uint32_t>(bits));
  std::memcpy(header + 36, "data", 4);
  putLe32(header + 40, data);
  bool ok = std::fflush(file->file) == 0 && std::fseek(file->file, 0, SEEK_SET) == 0;
  ok = ok && writeAll(file->file, header, 12) && writeAll(file->file, header + 12, 24) &&
       writeAll(file->file, header + 36, 8);
  ok = std::fseek(file->file, 0, SEEK_END) == 0 && ok;
  return ok ? kOk : kMixDownShortWrite;
}

int openMixDownFile(MIXDOWN_FILE *file, const char *path, int type, unsigned int bitrate) {
  if (!file) return kMixDownNullFile;
  // A file still open from an earlier recording is finished, not dropped.
  if (file->file || file->encoderStream != 0 || !file->memoryBlocks.empty()) finishMixDownFile(file);
  file->dataBytes = 0;
  file->fileNumber = 1;
  file->failure = 0;
  file->basePath = path ? path : "";
  int result = kOk;
  switch (type) {
    case kMixDownWav:
      // The samples written are 16-bit whatever the mixer's format (above 16
      // bits, and an 8-bit header would mislabel 16-bit data).
      file->bits = 16;
      result = path ? startWav(file, file->basePath, false) : kMixDownCannotCreate;
      if (result == kMixDownCannotCreate) return result;
      if (result != kOk) {
        // Not even the header went in (a full disk): no recording here.
        std::fclose(file->file);
        file->file = nullptr;
        std::remove(path);
        return kMixDownWriteFailed;
      }
      break;
    case kMixDownMp3: {
      if (!file->encoderAvailable) {
        result = kMixDownUnsupported;
        break;
      }
      file->file = createOutput(path, "wb+");
      if (!file->file) return kMixDownCannotCreate;
      file->path = file->basePath;
      const MPE_CONFIG config =
          mixDownMp3Config(static_cast<unsigned long>(file->sampleRate), file->channels, bitrate);
      unsigned long stream = 0;
      if (mpeInitStream(&config, &file->encoderChunkSize, &file->encoderCapacity, &stream) != kMpeOk) {
        // Nothing can be written: leave no empty file and no encoder behind.
        mpeCloseStream(stream);
        std::fclose(file->file);
        file->file = nullptr;
        std::remove(path);
        result = kMixDownUnsupported;
        break;
      }
      file->encoderStream = stream;
      file->encoderOutput.reset(new (std::nothrow) unsigned char[file->encoderCapacity]);
      if (!file->encoderOutput) {
        std::printf("CMixDown::openFile memory error!\n");
        std::fflush(stdout);
        mpeFinishStream(stream, nullptr);
        file->encoderStream = 0;
        std::fclose(file->file);
        file->file = nullptr;
        return kMixDownEncoderBufferMemory;
      }
      break;
    }
    case kMixDownMemory:
      break;
    default:
      result = kMixDownUnsupported;
      break;
  }
  file->type = type;
  return result;
}

int writeMixDownFrames(MIXDOWN_FILE *file, const int16_t *samples, unsigned int frames) {
  if (!file) return kMixDownNullFile;
  if (file->failure != 0) return kMixDownShortWrite;
  if (frames == 0 || file->channels <= 0) return kOk;
  switch (file->type) {
    case kMixDownWav:
      return writeWav(file, samples, frames);
    case kMixDownMp3:
      return writeMp3(file, samples, frames);
    case kMixDownMemory:
      return writeMemory(file, samples, frames);
    default:
      return kOk;
  }
}

int finishMixDownFile(MIXDOWN_FILE *file) {
  if (!file) return kMixDownNullFile;
  int result = kOk;
  if (file->type == kMixDownMp3 && (file->file || file->encoderStream != 0)) {
    result = file->file ? finishMp3(file) : kOk;
    if (file->encoderStream != 0) mpeFinishStream(file->encoderStream, nullptr), file->encoderStream = 0;
  } else if (file->file) {
    if (file->type == kMixDownWav && file->dataBytes > 0 && writeWavHeader(file) != kOk)
      file->failure = kMixDownWriteFailed;
    if (std::fclose(file->file) != 0 && file->failure == 0) file->failure = kMixDownWriteFailed;
    if (file->failure != 0) result = file->failure;
  } else if (file->failure != 0) {
    result = file->failure;  // a continuation file that could not be made
  }
  file->file = nullptr;
  file->encoderOutput.reset();
  file->dataBytes = 0;
  file->failure = 0;  // told once
  file->memoryBlocks = std::vector<std::vector<float>>();
  return result;
}
