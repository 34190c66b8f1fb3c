// The library's side of FMOD::Sound.
//
// A sound holds its PCM in one of four ways:
//   Stream     - a decoder over the file, decoding on demand (FMOD_CREATESTREAM);
//   Memory     - the whole sound decoded into memory at creation (neither flag);
//   Compressed - the encoded bytes in memory, decoded while read
//                (FMOD_CREATECOMPRESSEDSAMPLE);
//   User       - a user stream whose PCM comes from the creator's read
//                callback (FMOD_OPENUSER).
// Every way delivers interleaved signed 16-bit PCM, except user streams,
// which deliver the format their creator declared.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cdda/cd_drives.hpp"
#include "decoder.hpp"
#include "fmod.hpp"

namespace soundlib {

class SystemImpl;

class SoundImpl final : public FMOD::Sound {
 public:
  enum class Storage { Stream, Memory, Compressed, User };

  // Opens `name` (or sets up a user stream) with `mode`. On success `*out`
  // is a new sound registered with `system`.
  static FMOD_RESULT create(SystemImpl *system, const char *name, FMOD_MODE mode, const FMOD_CREATESOUNDEXINFO *exinfo,
                            SoundImpl **out);

  static SoundImpl *from(FMOD::Sound *sound) { return static_cast<SoundImpl *>(sound); }
  static SoundImpl *from(FMOD_SOUND *sound) { return static_cast<SoundImpl *>(reinterpret_cast<FMOD::Sound *>(sound)); }
  FMOD_SOUND *asC() { return reinterpret_cast<FMOD_SOUND *>(static_cast<FMOD::Sound *>(this)); }

  SystemImpl *system() const { return system_; }
  Storage storage() const { return storage_; }
  const PcmInfo &info() const { return info_; }
  FMOD_SOUND_FORMAT format() const { return format_; }
  int bytesPerFrame() const { return bytesPerFrame_; }
  FMOD_MODE mode() const { return mode_.load(std::memory_order_relaxed); }
  void setModeBits(FMOD_MODE mode) { mode_.store(mode, std::memory_order_relaxed); }
  void *userData() const { return userData_.load(std::memory_order_relaxed); }
  void setUserDataValue(void *data) { userData_.store(data, std::memory_order_relaxed); }

  // Memory storage: the decoded sound, shared and immutable once created, so
  // a mixer may read it without a lock.
  const std::shared_ptr<const std::vector<int16_t>> &memoryPcm() const { return memoryPcm_; }

  // Stream and compressed storage: reads and seeks go through these, under
  // the sound's own decoder lock (the stream thread and readData may meet).
  size_t decodeFrames(int16_t *out, size_t frames);
  bool seekFrames(uint64_t frame);

  // Audio CDs: the drive's sound holds one sub-sound per audio track and
  // owns them; releasing a sub-sound leaves it to its parent.
  SoundImpl *parent() const { return parent_; }
  const std::vector<std::unique_ptr<SoundImpl>> &subSounds() const { return subSounds_; }
  FMOD_RESULT doGetNumTags(int *numtags, int *numtagsupdated);
  FMOD_RESULT doGetTag(const char *name, int index, FMOD_TAG *tag);

  // User streams.
  FMOD_SOUND_PCMREADCALLBACK userReadCallback() const { return userRead_; }
  FMOD_SOUND_PCMSETPOSCALLBACK userSetPositionCallback() const { return userSetPosition_; }
  unsigned int userDecodeBufferFrames() const { return userDecodeFrames_; }
  unsigned int userLengthBytes() const { return userLengthBytes_; }
  // A cut asked for by the read callback now running (soundlib_streams.h):
  // the stream thread clears it before each callback and takes it after.
  // 0 for none, else the fade's frames + 1.
  void requestCut(uint32_t fadeFramesPlusOne) { cutRequest_.store(fadeFramesPlusOne, std::memory_order_relaxed); }
  uint32_t takeCutRequest() { return cutRequest_.exchange(0, std::memory_order_relaxed); }
  // Plays through the stream thread (files streamed or held compressed,
  // user streams) rather than straight from memory.
  bool playsAsStream() const { return storage_ != Storage::Memory; }

  // FMOD::Sound operations.
  FMOD_RESULT doGetFormat(FMOD_SOUND_TYPE *type, FMOD_SOUND_FORMAT *format, int *channels, int *bits);
  FMOD_RESULT doGetLength(unsigned int *length, FMOD_TIMEUNIT unit);
  FMOD_RESULT doReadData(void *buffer, unsigned int lenbytes, unsigned int *read);
  FMOD_RESULT doSeekData(unsigned int pcm);

  ~SoundImpl();

 private:
  SoundImpl(SystemImpl *system, FMOD_MODE mode) : system_(system), mode_(mode) {}
  FMOD_RESULT openFile(const char *name, FMOD_MODE mode);
  FMOD_RESULT openUser(const FMOD_CREATESOUNDEXINFO &exinfo);
  FMOD_RESULT openDisc(const CdDrive &drive);
  size_t readPcmBytes(unsigned char *dst, size_t bytes);

  SystemImpl *system_;  // non-owning; the system outlives its sounds
  Storage storage_ = Storage::Stream;
  PcmInfo info_{};
  FMOD_SOUND_FORMAT format_ = FMOD_SOUND_FORMAT_PCM16;
  int bytesPerFrame_ = 0;
  std::atomic<FMOD_MODE> mode_;
  std::atomic<void *> userData_{nullptr};
  uint64_t rawBytes_ = 0;

  std::mutex decoderLock_;
  std::unique_ptr<Decoder> decoder_;
  std::shared_ptr<const std::vector<int16_t>> memoryPcm_;

  SoundImpl *parent_ = nullptr;
  std::vector<std::unique_ptr<SoundImpl>> subSounds_;
  struct Tag {
    FMOD_TAG tag{};
    std::string name;
    std::vector<uint8_t> data;
  };
  std::vector<Tag> tags_;  // data pointers stay valid until the sound is released

  FMOD_SOUND_PCMREADCALLBACK userRead_ = nullptr;
  FMOD_SOUND_PCMSETPOSCALLBACK userSetPosition_ = nullptr;
  unsigned int userDecodeFrames_ = 0;
  unsigned int userLengthBytes_ = 0;
  // Written by a read callback, read by the thread that called it; atomic
  // only because readData may run a callback on another thread meanwhile.
  std::atomic<uint32_t> cutRequest_{0};

  // readData's cursor, in frames, and the tail of a frame that a caller's
  // byte count cut in two.
  uint64_t readCursor_ = 0;
  unsigned char carry_[64] = {};
  size_t carryBytes_ = 0, carryOffset_ = 0;
};

}  // namespace soundlib
