// MIXDOWN_FILE: the output file of a recording or a conversion, WAV (16-bit
// PCM with a 44-byte header), MP3 (through the encoder wrapper) or memory.
//
// Threads: one thread at a time (the mix-down writer thread while it runs,
// otherwise the control thread that opens or closes the file); the owner
// serialises them. Nothing here runs on an audio thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class CMixDown;

// File types of openFile.
enum MixDownFileType : int {
  kMixDownMemory = -1,
  kMixDownWav = 1,
  kMixDownMp3 = 2,
};

// Results of the file operations (besides kResultOk).
enum MixDownResult : int {
  kMixDownNullFile = -28,
  kMixDownCannotCreate = -29,
  kMixDownUnsupported = -16,
  kMixDownShortWrite = 19,
  kMixDownEncoderBufferMemory = 44,
  kMixDownEncoderError = 66,
  // A recording or conversion that could not be written whole (disk full,
  // file-size limit, I/O error): it stopped there, and its file holds a
  // header that matches what it holds.
  kMixDownWriteFailed = -32,
  // Frames of a recording were lost: the capture pool ran dry while the
  // writer was held up for longer than the pool holds.
  kMixDownFramesLost = -33,
  // Refused while a recording runs (set-up would pull the capture units
  // from under it).
  kMixDownRecording = -34,
};

// The largest data chunk a RIFF header can describe: its size fields are
// 32 bits and the RIFF size counts 36 header bytes besides the data.
constexpr uint64_t kWavMaxDataBytes = 0xFFFFFFFFull - 36;

struct MIXDOWN_FILE {
  FILE *file = nullptr;
  // Bytes written after the header of the current file. 64 bits: a 16-bit
  // stereo recording passes 2 GiB after 3.4 hours.
  uint64_t dataBytes = 0;
  int channels = 0;
  int bits = 0;
  float sampleRate = 0;
  int type = 0;  // MixDownFileType, or the unsupported type asked for

  // The MP3 encoder stream and its sizes (type 2).
  unsigned long encoderStream = 0;
  unsigned long encoderCapacity = 0;
  std::unique_ptr<unsigned char[]> encoderOutput;
  unsigned long encoderChunkSize = 0;
  int encoderAvailable = 0;  // mpeLoadEncoder's answer

  // Type -1: written frames kept as floats.
  std::vector<std::vector<float>> memoryBlocks;

  // Where the current file is, and the name the recording was asked for: a
  // WAV recording that reaches maxDataBytes continues into "name-2.wav",
  // "name-3.wav", ... (numbered from the second file on).
  std::string path;
  std::string basePath;
  int fileNumber = 1;
  uint64_t maxDataBytes = kWavMaxDataBytes;

  // The first failure of writing this file (kMixDownWriteFailed, or the
  // creation result of a continuation file); 0 while all went well. Once
  // set, nothing more is written and finishing answers it.
  int failure = 0;

  CMixDown *owner = nullptr;  // non-owning; the recorder that writes this file
};

// Writes the 44-byte header for the file's current data size at offset 0
// (then returns to the end). 1, or -28 for a null file record or no file.
int writeWavHeader(MIXDOWN_FILE *file);

// Opens `path` as a WAV (type 1), MP3 (type 2, `bitrate` kbit/s) or memory
// (type -1) output with the channels, bits and rate already in the record.
// 1; -29 when the file cannot be created; -16 for another type, no encoder
// or an encoder that does not start; 44 when the encoder buffer cannot be
// allocated. The type is recorded except after -29 and 44.
int openMixDownFile(MIXDOWN_FILE *file, const char *path, int type, unsigned int bitrate);

// Appends `frames` interleaved 16-bit frames of the file's channel count.
// 1; 66 on an encoder error; 19 on a short write (the file is then cut to
// its last whole frame, its header made to match, and `failure` set); -28
// for a null record.
int writeMixDownFrames(MIXDOWN_FILE *file, const int16_t *samples, unsigned int frames);

// Finishes the file: a WAV header with the final sizes, or the MP3 encoder
// flushed, its last bytes written and its information tag added. Closes it.
// 1; kMixDownWriteFailed when a write, the flush or the close failed (or the
// failure recorded earlier). The memory blocks are freed.
int finishMixDownFile(MIXDOWN_FILE *file);

// A file name with a number before its extension: "a/mix.wav", 3 -> "a/mix-3.wav".
std::string numberedFileName(const std::string &path, int number);
