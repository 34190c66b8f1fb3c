/*
 * Opens a sound from a file, a CD drive or a user callback, then serves its PCM, length, format
 * and tags through the FMOD::Sound methods at the end. SoundImpl::create picks one open method,
 * which sets the storage form, the format and the frame size that later calls divide by, and
 * registers the sound only once that succeeded. Reads run from doReadData through readPcmBytes to
 * the decoded memory, the decoder or the callback. They share readCursor_ and the carry_ buffer
 * with doSeekData, which resets both. decoderLock_ keeps decoder reads, decoder seeks and tag
 * access apart.
 */
#include "sound_impl.hpp"
#include "soundlib_realtime_check.h"

#include <algorithm>
#include <cstring>

#include "byte_source.hpp"
#include "cdda/cd_disc.hpp"
#include "cdda/cd_track_decoder.hpp"
#include "decoders/decoder_registry.hpp"
#include "system_impl.hpp"

namespace soundlib {
namespace {

// Frames asked of the decoder per step in decodeWhole. For stereo the scratch buffer is 65536 * 2
// samples of 2 bytes, 256 KiB.
constexpr size_t kDecodeChunkFrames = 65536;

// Zero marks a format that has no fixed sample size here. openUser relies on it to refuse such
// formats before the value becomes a divisor.
int bytesPerSample(FMOD_SOUND_FORMAT format) {
  switch (format) {
    case FMOD_SOUND_FORMAT_PCM8:
      return 1;
    case FMOD_SOUND_FORMAT_PCM16:
      return 2;
    case FMOD_SOUND_FORMAT_PCM24:
      return 3;
    case FMOD_SOUND_FORMAT_PCM32:
    case FMOD_SOUND_FORMAT_PCMFLOAT:
      return 4;
    default:
      return 0;
  }
}

int bitsOf(FMOD_SOUND_FORMAT format) { return bytesPerSample(format) * 8; }

// Decodes a whole sound into memory. Grows with what the decoder really
// delivers, so a header that promises more than the file holds costs nothing.
std::shared_ptr<const std::vector<int16_t>> decodeWhole(Decoder &decoder, FMOD_RESULT &why) {
  const size_t ch = static_cast<size_t>(decoder.info().channels);
  auto pcm = std::make_shared<std::vector<int16_t>>();
  try {
    // Trust the length only up to an hour of audio for the first reservation.
    uint64_t hint = std::min<uint64_t>(decoder.info().frames, 3600ull * 48000ull);
    // Only a reservation: the vector stays empty and still grows past it when the decoder delivers
    // more than the hint.
    pcm->reserve(static_cast<size_t>(hint) * ch);
    std::vector<int16_t> chunk(kDecodeChunkFrames * ch);
    for (size_t got; (got = decoder.read(chunk.data(), kDecodeChunkFrames)) > 0;)
      pcm->insert(pcm->end(), chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(got * ch));
    // The hint or the vector's growth can leave spare capacity, which would otherwise stay held as
    // long as the sound lives.
    pcm->shrink_to_fit();
  } catch (const std::bad_alloc &) {
    why = FMOD_ERR_MEMORY;
    return nullptr;
  }
  // An empty vector still counts as success: a decoder that delivers nothing gives a sound of zero
  // frames. Null is kept for failed allocation, the one case that sets `why`.
  return pcm;
}

}  // namespace

// The unique_ptr owns the half-built sound, so each early return destroys it and leaves *out null.
// The caller gets a pointer only after the open method succeeded and the system has registered the
// sound.
FMOD_RESULT SoundImpl::create(SystemImpl *system, const char *name, FMOD_MODE mode,
                              const FMOD_CREATESOUNDEXINFO *exinfo, SoundImpl **out) {
  if (!out) return FMOD_ERR_INVALID_PARAM;
  *out = nullptr;
  std::unique_ptr<SoundImpl> sound;
  try {
    sound.reset(new SoundImpl(system, mode));
  } catch (const std::bad_alloc &) {
    return FMOD_ERR_MEMORY;
  }
  // A cbsize of 0 is accepted as not filled in; another value must match this build's structure
  // size, since the fields are read at this layout's offsets.
  if (exinfo && exinfo->cbsize != 0 && exinfo->cbsize != static_cast<int>(sizeof(FMOD_CREATESOUNDEXINFO)))
    return FMOD_ERR_INVALID_PARAM;
  if (exinfo && exinfo->userdata) sound->setUserDataValue(exinfo->userdata);

  FMOD_RESULT result;
  if (mode & FMOD_OPENUSER) {
    if (!exinfo) return FMOD_ERR_INVALID_PARAM;
    result = sound->openUser(*exinfo);
  } else {
    if (!name) return FMOD_ERR_INVALID_PARAM;
    CdDrive drive;
    // The drive test comes first, so a name that findCdDrive recognises is never tried as a file
    // path. In the user branch above, the name is ignored altogether.
    result = findCdDrive(name, drive) ? sound->openDisc(drive) : sound->openFile(name, mode);
  }
  if (result != FMOD_OK) return result;
  // Registered while the unique_ptr still owns the sound; ownership is given up only on the next
  // line.
  system->registerSound(sound.get());
  *out = sound.release();
  return FMOD_OK;
}

SoundImpl::~SoundImpl() = default;

// Takes the format from the caller, as there is no decoder to ask. The checks guarantee a frame of
// at least one byte, which the division below and the ones in readPcmBytes and doReadData depend
// on. Nothing is read yet; the callback first runs when data is wanted.
FMOD_RESULT SoundImpl::openUser(const FMOD_CREATESOUNDEXINFO &exinfo) {
  int sampleBytes = bytesPerSample(exinfo.format);
  if (exinfo.numchannels < 1 || exinfo.numchannels > 8 || exinfo.defaultfrequency <= 0 || sampleBytes == 0 ||
      !exinfo.pcmreadcallback)
    return FMOD_ERR_INVALID_PARAM;
  storage_ = Storage::User;
  format_ = exinfo.format;
  bytesPerFrame_ = sampleBytes * exinfo.numchannels;
  info_.channels = exinfo.numchannels;
  info_.rate = exinfo.defaultfrequency;
  info_.sourceBits = bitsOf(exinfo.format);
  info_.type = FMOD_SOUND_TYPE_USER;
  userLengthBytes_ = exinfo.length;
  // Rounds down to whole frames: a length of 10 bytes in 16-bit stereo (4 bytes a frame) gives 2
  // frames, and the last 2 bytes are not counted.
  info_.frames = exinfo.length / static_cast<unsigned>(bytesPerFrame_);
  info_.framesExact = true;
  userRead_ = exinfo.pcmreadcallback;
  userSetPosition_ = exinfo.pcmsetposcallback;
  userDecodeFrames_ = exinfo.decodebuffersize;
  rawBytes_ = exinfo.length;
  return FMOD_OK;
}

// FMOD_CREATESTREAM wins over FMOD_CREATECOMPRESSEDSAMPLE when both are set, and with neither the
// sound is decoded whole. All three forms go through openDecoder and deliver 16-bit PCM, whatever
// the file's own sample size.
FMOD_RESULT SoundImpl::openFile(const char *name, FMOD_MODE mode) {
  FMOD_RESULT why = FMOD_OK;
  std::unique_ptr<ByteSource> source = FileByteSource::open(name, why);
  if (!source) return why;
  // Must be taken here, because the source is moved into the decoder or replaced below.
  rawBytes_ = static_cast<uint64_t>(source->size());

  OpenOptions options;
  options.extension = extensionOf(name);
  options.accurateLength = (mode & (FMOD_ACCURATETIME | FMOD_MPEGSEARCH)) != 0;

  if (mode & FMOD_CREATESTREAM) {
    storage_ = Storage::Stream;
  } else if (mode & FMOD_CREATECOMPRESSEDSAMPLE) {
    storage_ = Storage::Compressed;
    auto bytes = readWholeFile(*source, why);
    if (!bytes) return why;
    // The decoder now reads the copy in memory, so the file source is dropped here, while decoding
    // itself still happens at each read.
    source = std::make_unique<MemoryByteSource>(std::move(bytes));
  } else {
    storage_ = Storage::Memory;
    options.accurateLength = true;  // decoded whole: the length is what was decoded
  }

  decoder_ = openDecoder(std::move(source), options, system_->decoderFamilies(), why);
  if (!decoder_) return why;
  info_ = decoder_->info();
  format_ = FMOD_SOUND_FORMAT_PCM16;
  bytesPerFrame_ = 2 * info_.channels;

  if (storage_ == Storage::Memory) {
    memoryPcm_ = decodeWhole(*decoder_, why);
    // The decoder has served its purpose once the PCM is in memory. From here on a Memory sound
    // has no decoder, so reads and seeks must use memoryPcm_ and readCursor_.
    decoder_.reset();
    if (!memoryPcm_) return why;
    // The decoded amount replaces the length the decoder announced: 88200 samples in stereo are
    // 44100 frames, even if the header promised more.
    info_.frames = memoryPcm_->size() / static_cast<size_t>(info_.channels);
    info_.framesExact = true;
  }
  return FMOD_OK;
}

// Builds a parent without a decoder and one child per audio track. Reading the parent therefore
// yields no frames, since decodeFrames returns 0 without a decoder, and seeking it fails.
FMOD_RESULT SoundImpl::openDisc(const CdDrive &drive) {
  FMOD_RESULT why = FMOD_OK;
  std::shared_ptr<CdDisc> disc = CdDisc::open(drive, why);
  if (!disc) return why;
  // The drive's own sound plays nothing; its tracks are its sub-sounds.
  storage_ = Storage::Stream;
  info_.channels = 2;
  info_.rate = kCdRate;
  info_.type = FMOD_SOUND_TYPE_CDDA;
  info_.frames = 0;
  format_ = FMOD_SOUND_FORMAT_PCM16;
  bytesPerFrame_ = 4;
  try {
    for (const CdTrack &track : disc->tracks()) {
      // Added before the audio test, so the parent's raw size includes data tracks, although they
      // get no sub-sound.
      rawBytes_ += static_cast<uint64_t>(track.sectors) * kCdSectorBytes;
      // Sub-sound indexes count audio tracks only: on a disc whose first track is data, index 0 is
      // the second track.
      if (!track.audio) continue;
      std::unique_ptr<SoundImpl> sub(new SoundImpl(system_, mode()));
      sub->parent_ = this;
      sub->decoder_ = makeCdTrackDecoder(disc, track);
      sub->info_ = sub->decoder_->info();
      sub->bytesPerFrame_ = 4;
      sub->rawBytes_ = static_cast<uint64_t>(track.sectors) * kCdSectorBytes;
      subSounds_.push_back(std::move(sub));
    }
    if (disc->hasToc()) {
      Tag toc;
      toc.name = "CDTOC";
      const auto *bytes = reinterpret_cast<const uint8_t *>(&disc->toc());
      toc.data.assign(bytes, bytes + sizeof(FMOD_CDTOC));
      toc.tag.type = FMOD_TAGTYPE_FMOD;
      toc.tag.datatype = FMOD_TAGDATATYPE_CDTOC;
      toc.tag.updated = true;
      tags_.push_back(std::move(toc));
      // The pointers are set only after the tag has reached its place in tags_. Moving a Tag can
      // move a short name's characters, which a string may keep inside itself, so pointers taken
      // earlier could dangle. A tag added later needs this loop run again, as the vector may
      // reallocate.
      for (Tag &tag : tags_) {
        tag.tag.name = tag.name.data();
        tag.tag.data = tag.data.data();
        tag.tag.datalen = static_cast<unsigned int>(tag.data.size());
      }
    }
  } catch (const std::bad_alloc &) {
    return FMOD_ERR_MEMORY;
  }
  return FMOD_OK;
}

FMOD_RESULT SoundImpl::doGetNumTags(int *numtags, int *numtagsupdated) {
  std::lock_guard<std::mutex> guard(decoderLock_);
  if (numtags) *numtags = static_cast<int>(tags_.size());
  if (numtagsupdated)
    *numtagsupdated = static_cast<int>(std::count_if(tags_.begin(), tags_.end(), [](const Tag &t) { return t.tag.updated; }));
  return FMOD_OK;
}

// Index -1 hands out the next tag that changed since it was last handed out
// this way; an index from 0 reads a tag without touching that mark. A name
// narrows either to the tags of that name.
FMOD_RESULT SoundImpl::doGetTag(const char *name, int index, FMOD_TAG *tag) {
  if (!tag) return FMOD_ERR_INVALID_PARAM;
  std::memset(tag, 0, sizeof *tag);
  std::lock_guard<std::mutex> guard(decoderLock_);
  int seen = 0;
  for (Tag &t : tags_) {
    if (name && t.name != name) continue;
    // `seen` advances only for tags that passed the name filter, so index 1 with a name means the
    // second tag of that name. With a negative index it is not used.
    if (index < 0 ? t.tag.updated : seen++ == index) {
      *tag = t.tag;
      // Cleared after the copy, so the caller still sees `updated` set. Repeated calls with -1
      // thus walk through the changed tags and end in FMOD_ERR_TAGNOTFOUND. The name and data
      // pointers handed out still point into tags_, so they last no longer than the sound.
      if (index < 0) t.tag.updated = false;
      return FMOD_OK;
    }
  }
  return FMOD_ERR_TAGNOTFOUND;
}

// Any thread; on the stream thread, for a playing stream or a user
// stream's callback reading its song.
size_t SoundImpl::decodeFrames(int16_t *out, size_t frames) {
  // Locking is deferred so that the allowance object lives only while the lock is being taken; it
  // is gone again before the decoder runs. The lock itself is held until the read returns.
  std::unique_lock<std::mutex> guard(decoderLock_, std::defer_lock);
  {
    soundlib_rt::Allow shared(soundlib_rt::Allowance::DecoderLock);
    guard.lock();
  }
  return decoder_ ? decoder_->read(out, frames) : 0;
}

// Takes the same lock as decodeFrames, so a seek cannot fall into the middle of a read. False
// means that the decoder refused or that there is none.
bool SoundImpl::seekFrames(uint64_t frame) {
  std::unique_lock<std::mutex> guard(decoderLock_, std::defer_lock);
  {
    soundlib_rt::Allow shared(soundlib_rt::Allowance::DecoderLock);
    guard.lock();
  }
  return decoder_ && decoder_->seek(frame);
}

FMOD_RESULT SoundImpl::doGetFormat(FMOD_SOUND_TYPE *type, FMOD_SOUND_FORMAT *format, int *channels, int *bits) {
  if (type) *type = info_.type;
  if (format) *format = format_;
  if (channels) *channels = info_.channels;
  if (bits) *bits = bitsOf(format_);
  return FMOD_OK;
}

FMOD_RESULT SoundImpl::doGetLength(unsigned int *length, FMOD_TIMEUNIT unit) {
  if (!length) return FMOD_ERR_INVALID_PARAM;
  uint64_t value;
  switch (unit) {
    case FMOD_TIMEUNIT_MS:
      // Multiplies before dividing to keep the fraction of a second: 66150 frames at 44100 Hz give
      // 1500 ms, where dividing first would give 1000. The 64-bit result is capped below to fit
      // the caller's 32-bit value.
      value = info_.rate > 0 ? info_.frames * 1000ull / static_cast<uint64_t>(info_.rate) : 0;
      break;
    case FMOD_TIMEUNIT_PCM:
      value = info_.frames;
      break;
    case FMOD_TIMEUNIT_PCMBYTES:
      value = info_.frames * static_cast<uint64_t>(bytesPerFrame_);
      break;
    case FMOD_TIMEUNIT_RAWBYTES:
      value = rawBytes_;
      break;
    default:
      return FMOD_ERR_INVALID_PARAM;
  }
  *length = static_cast<unsigned int>(std::min<uint64_t>(value, 0xFFFFFFFFull));
  return FMOD_OK;
}

// Fills `dst` with up to `bytes` bytes of whole frames from the sound's PCM.
size_t SoundImpl::readPcmBytes(unsigned char *dst, size_t bytes) {
  const size_t frameBytes = static_cast<size_t>(bytesPerFrame_);
  size_t frames = bytes / frameBytes;
  size_t got = 0;
  switch (storage_) {
    case Storage::Memory: {
      const size_t ch = static_cast<size_t>(info_.channels);
      uint64_t total = memoryPcm_->size() / ch;
      // Keeps the unsigned subtraction below from wrapping round if the cursor lies beyond the
      // end.
      if (readCursor_ < total) {
        got = static_cast<size_t>(std::min<uint64_t>(frames, total - readCursor_));
        std::memcpy(dst, memoryPcm_->data() + readCursor_ * ch, got * frameBytes);
      }
      break;
    }
    case Storage::Stream:
    case Storage::Compressed:
      if (reinterpret_cast<uintptr_t>(dst) % alignof(int16_t) == 0) {
        got = decodeFrames(reinterpret_cast<int16_t *>(dst), frames);
      } else {
        // A byte count that split a frame earlier leaves the caller's
        // buffer at an odd address: decode aside and copy.
        int16_t aside[4096];
        // Whole frames that fit the 8192-byte buffer: 2048 for 16-bit stereo.
        const size_t perChunk = sizeof aside / frameBytes;
        while (got < frames) {
          size_t n = decodeFrames(aside, std::min(perChunk, frames - got));
          std::memcpy(dst + got * frameBytes, aside, n * frameBytes);
          got += n;
          // Zero frames is the end of the data; without this exit the loop would never finish on a
          // sound shorter than the request.
          if (n == 0) break;
        }
      }
      break;
    case Storage::User: {
      // A user stream delivers what its callback gives; its end is its length.
      size_t want = frames * frameBytes;
      if (userLengthBytes_ != 0xFFFFFFFFu) {
        uint64_t left = readCursor_ * frameBytes < userLengthBytes_ ? userLengthBytes_ - readCursor_ * frameBytes : 0;
        // Cuts the remainder to whole frames. With a length of 10 bytes and 4-byte frames, a
        // cursor at frame 1 leaves 6 bytes and asks for 4; at frame 2 the 2 left become 0 and the
        // callback is not called.
        want = static_cast<size_t>(std::min<uint64_t>(want, left - left % frameBytes));
      }
      // The callback reports no byte count, so FMOD_OK counts as the full request, and another
      // result as nothing read, leaving the cursor in place.
      if (want > 0 && userRead_(asC(), dst, static_cast<unsigned int>(want)) == FMOD_OK) got = want / frameBytes;
      break;
    }
  }
  readCursor_ += got;
  return got * frameBytes;
}

// Serves byte counts that need not match frames, in three steps: leftover bytes, whole frames,
// then part of one more frame. With 4-byte frames a first read of 10 takes 8 bytes directly,
// decodes one frame into carry_ and hands out 2 of its bytes. The next read of 10 starts with the
// other 2 and takes 8 directly.
FMOD_RESULT SoundImpl::doReadData(void *buffer, unsigned int lenbytes, unsigned int *read) {
  if (read) *read = 0;
  if (!buffer) return FMOD_ERR_INVALID_PARAM;
  unsigned char *dst = static_cast<unsigned char *>(buffer);
  size_t done = 0;
  const size_t frameBytes = static_cast<size_t>(bytesPerFrame_);

  // First the rest of a frame an earlier call cut in two.
  size_t fromCarry = std::min(static_cast<size_t>(lenbytes), carryBytes_);
  std::memcpy(dst, carry_ + carryOffset_, fromCarry);
  carryOffset_ += fromCarry, carryBytes_ -= fromCarry, done += fromCarry;

  size_t whole = ((lenbytes - done) / frameBytes) * frameBytes;
  if (whole > 0) done += readPcmBytes(dst + done, whole);

  // A byte count that ends inside a frame: decode that frame aside.
  bool atEnd = done < fromCarry + whole;
  // Getting here with bytes still wanted means the carry was used up above, so refilling carry_
  // overwrites nothing unread.
  if (!atEnd && done < lenbytes && frameBytes <= sizeof carry_) {
    size_t got = readPcmBytes(carry_, frameBytes);
    if (got == frameBytes) {
      size_t part = lenbytes - done;
      std::memcpy(dst + done, carry_, part);
      carryOffset_ = part, carryBytes_ = frameBytes - part, done += part;
    } else {
      atEnd = true;
    }
  }
  if (read) *read = static_cast<unsigned int>(done);
  // A short read returns FMOD_ERR_FILE_EOF even when some bytes were delivered, so callers must
  // look at *read before dropping the buffer.
  return done < lenbytes ? FMOD_ERR_FILE_EOF : FMOD_OK;
}

FMOD_RESULT SoundImpl::doSeekData(unsigned int pcm) {
  // Leftover bytes belong to the old position; kept, they would come out ahead of the audio at the
  // new one.
  carryBytes_ = carryOffset_ = 0;
  uint64_t target = pcm;
  if (info_.framesExact && target > info_.frames) target = info_.frames;
  switch (storage_) {
    case Storage::Memory:
      readCursor_ = target;
      return FMOD_OK;
    case Storage::Stream:
    case Storage::Compressed:
      // On failure readCursor_ keeps its old value, but the carried bytes are already gone.
      if (!seekFrames(target)) return FMOD_ERR_FILE_COULDNOTSEEK;
      readCursor_ = target;
      return FMOD_OK;
    case Storage::User:
      if (userSetPosition_) userSetPosition_(asC(), 0, pcm, FMOD_TIMEUNIT_PCM);
      readCursor_ = target;
      return FMOD_OK;
  }
  return FMOD_ERR_INTERNAL;
}

}  // namespace soundlib

// ------------------------------------------------------- FMOD::Sound facade
using soundlib::SoundImpl;

namespace FMOD {

FMOD_RESULT Sound::release() {
  SoundImpl *self = SoundImpl::from(this);
  self->system()->releaseSound(self);
  return FMOD_OK;
}

FMOD_RESULT Sound::getSystemObject(System **system) {
  if (!system) return FMOD_ERR_INVALID_PARAM;
  *system = SoundImpl::from(this)->system();
  return FMOD_OK;
}

FMOD_RESULT Sound::getFormat(FMOD_SOUND_TYPE *type, FMOD_SOUND_FORMAT *format, int *channels, int *bits) {
  return SoundImpl::from(this)->doGetFormat(type, format, channels, bits);
}

// Only the frequency comes from the sound; volume, pan and priority are the same fixed values for
// all sounds.
FMOD_RESULT Sound::getDefaults(float *frequency, float *volume, float *pan, int *priority) {
  if (frequency) *frequency = static_cast<float>(SoundImpl::from(this)->info().rate);
  if (volume) *volume = 1.0f;
  if (pan) *pan = 0.0f;
  if (priority) *priority = 128;
  return FMOD_OK;
}

FMOD_RESULT Sound::getLength(unsigned int *length, FMOD_TIMEUNIT lengthtype) {
  return SoundImpl::from(this)->doGetLength(length, lengthtype);
}

FMOD_RESULT Sound::getNumSubSounds(int *numsubsounds) {
  if (!numsubsounds) return FMOD_ERR_INVALID_PARAM;
  *numsubsounds = static_cast<int>(SoundImpl::from(this)->subSounds().size());
  return FMOD_OK;
}

// The pointer stays owned by the parent's list, so it is valid only while the parent exists. A bad
// index leaves *subsound null.
FMOD_RESULT Sound::getSubSound(int index, Sound **subsound) {
  if (!subsound) return FMOD_ERR_INVALID_PARAM;
  *subsound = nullptr;
  const auto &subs = SoundImpl::from(this)->subSounds();
  if (index < 0 || static_cast<size_t>(index) >= subs.size()) return FMOD_ERR_INVALID_PARAM;
  *subsound = subs[static_cast<size_t>(index)].get();
  return FMOD_OK;
}

FMOD_RESULT Sound::getSubSoundParent(Sound **parentsound) {
  if (!parentsound) return FMOD_ERR_INVALID_PARAM;
  *parentsound = SoundImpl::from(this)->parent();
  return FMOD_OK;
}

FMOD_RESULT Sound::getNumTags(int *numtags, int *numtagsupdated) {
  return SoundImpl::from(this)->doGetNumTags(numtags, numtagsupdated);
}

FMOD_RESULT Sound::getTag(const char *name, int index, FMOD_TAG *tag) {
  return SoundImpl::from(this)->doGetTag(name, index, tag);
}

FMOD_RESULT Sound::readData(void *buffer, unsigned int lenbytes, unsigned int *read) {
  return SoundImpl::from(this)->doReadData(buffer, lenbytes, read);
}

FMOD_RESULT Sound::seekData(unsigned int pcm) { return SoundImpl::from(this)->doSeekData(pcm); }

FMOD_RESULT Sound::setMode(FMOD_MODE mode) {
  SoundImpl *self = SoundImpl::from(this);
  // Only the loop behaviour may change after creation.
  constexpr FMOD_MODE loopBits = FMOD_LOOP_OFF | FMOD_LOOP_NORMAL | FMOD_LOOP_BIDI;
  // Clears the three loop bits and takes them from the caller; other bits passed in are dropped.
  // On a sound made with FMOD_CREATESTREAM, passing just FMOD_LOOP_NORMAL turns looping on and
  // keeps the stream bit.
  self->setModeBits((self->mode() & ~loopBits) | (mode & loopBits));
  return FMOD_OK;
}

FMOD_RESULT Sound::getMode(FMOD_MODE *mode) {
  if (!mode) return FMOD_ERR_INVALID_PARAM;
  *mode = SoundImpl::from(this)->mode();
  return FMOD_OK;
}

FMOD_RESULT Sound::setUserData(void *userdata) {
  SoundImpl::from(this)->setUserDataValue(userdata);
  return FMOD_OK;
}

FMOD_RESULT Sound::getUserData(void **userdata) {
  if (!userdata) return FMOD_ERR_INVALID_PARAM;
  *userdata = SoundImpl::from(this)->userData();
  return FMOD_OK;
}

}  // namespace FMOD
