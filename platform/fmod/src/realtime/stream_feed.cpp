// Runs on the stream thread (service, readSource, seekSource) except
// start(), which a control thread calls under the feed lock.
#include "stream_feed.hpp"

#include <algorithm>
#include <cstring>

#include "pcm_convert.hpp"
#include "sound_impl.hpp"

namespace soundlib {
namespace {

// Turns a sound's source into float frames in a ring, with markers queued where the source
// position jumps or ends. start() sizes and resets the feed and clears the retired flag last;
// after that service() first serves a pending seek, then reads chunks while there is room,
// handling wraps, the end and cuts on the way. User sounds are read through their callbacks,
// others through the decoder. producerPos_ counts source frames while markers carry ring frames,
// so a marker is pushed before the audio it applies to is written.
float sampleToFloat(const unsigned char *p, FMOD_SOUND_FORMAT format) {
  switch (format) {
    case FMOD_SOUND_FORMAT_PCM8:
      return static_cast<float>(static_cast<int8_t>(p[0])) / 128.0f;
    case FMOD_SOUND_FORMAT_PCM16: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return static_cast<float>(v) / 32768.0f;
    }
    case FMOD_SOUND_FORMAT_PCM24: {
      // The three bytes go to the top of the word so that the shift back extends the sign: FF FF
      // FF gives 0xFFFFFF00, then -1.
      int32_t v = (static_cast<int32_t>(p[2]) << 24 | static_cast<int32_t>(p[1]) << 16 | static_cast<int32_t>(p[0]) << 8) >> 8;
      return static_cast<float>(v) / 8388608.0f;
    }
    case FMOD_SOUND_FORMAT_PCM32: {
      int32_t v;
      std::memcpy(&v, p, 4);
      return static_cast<float>(static_cast<double>(v) / 2147483648.0);
    }
    case FMOD_SOUND_FORMAT_PCMFLOAT: {
      float v;
      std::memcpy(&v, p, 4);
      return v;
    }
    default:
      return 0.0f;
  }
}

}  // namespace

void StreamFeed::start(SoundImpl *sound, size_t ringFrames, size_t chunkFrames, uint64_t startFrame) {
  sound_ = sound;
  channels_ = sound->info().channels;
  chunkFrames_ = chunkFrames;
  // 3000 ring frames give a target of 4096 and a low mark of 2048; a user stream's ring then needs
  // 8192.
  fillFrames_ = 1;
  while (fillFrames_ < ringFrames) fillFrames_ <<= 1;
  // Only a user stream's callback can ask for a cut: only its ring needs
  // the reserve.
  const size_t capacity = sound->storage() == SoundImpl::Storage::User ? 2 * fillFrames_ : fillFrames_;
  // A ring left by an earlier play may be larger than needed, so the fill is limited by
  // fillFrames_, not by the capacity.
  if (ring.capacity() < capacity || ring.channels() != channels_) ring.allocate(capacity, channels_);
  ring.reset();
  markers.reset();
  lowMark_ = fillFrames_ / 2;
  readsRequested_.store(0, std::memory_order_relaxed);
  readsAnswered_.store(0, std::memory_order_relaxed);
  cutFrom_ = 0;
  readCut_ = 0;
  const size_t samples = chunkFrames * static_cast<size_t>(channels_);
  raw_.assign(chunkFrames * static_cast<size_t>(sound->bytesPerFrame()), 0);
  pcm16_.assign(samples, 0);
  floats_.assign(samples, 0.0f);
  seekSerial_.store(0, std::memory_order_relaxed);
  servedSerial_ = 0;
  endedPublished_.store(false, std::memory_order_relaxed);
  producerPos_ = startFrame;
  const PcmInfo &info = sound->info();
  bool endless = sound->storage() == SoundImpl::Storage::User && sound->userLengthBytes() == 0xFFFFFFFFu;
  lengthKnown_ = !endless && info.framesExact;
  length_ = info.frames;
  ended_ = false;
  emptyReads_ = 0;
  if (startFrame != 0 || sound->storage() != SoundImpl::Storage::User) seekSource(startFrame);
  // Comes last, with release: a thread that sees the feed live through retired() also sees the
  // fields set above.
  retired_.store(false, std::memory_order_release);
}

void StreamFeed::seekSource(uint64_t frame) {
  if (sound_->storage() == SoundImpl::Storage::User) {
    if (auto setPosition = sound_->userSetPositionCallback())
      setPosition(sound_->asC(), 0, static_cast<unsigned int>(frame), FMOD_TIMEUNIT_PCM);
  } else {
    sound_->seekFrames(frame);
  }
}

// Returns the frames put into `dst`. A user stream gives the full count or, at end of file, 0; the
// decoder may give fewer, which service() takes as the end of the source.
size_t StreamFeed::readSource(float *dst, size_t frames) {
  const size_t ch = static_cast<size_t>(channels_);
  if (sound_->storage() == SoundImpl::Storage::User) {
    const size_t bpf = static_cast<size_t>(sound_->bytesPerFrame());
    const size_t bytes = frames * bpf;
    // Whatever the callback leaves unwritten plays as silence.
    std::memset(raw_.data(), 0, bytes);
    (void)sound_->takeCutRequest();  // one left by a read outside the stream thread
    FMOD_RESULT r = sound_->userReadCallback()(sound_->asC(), raw_.data(), static_cast<unsigned int>(bytes));
    readCut_ = sound_->takeCutRequest();
    if (r == FMOD_ERR_FILE_EOF) return 0;
    // Any other failure delivers the (zeroed) buffer: a stream never stalls.
    const size_t sampleBytes = bpf / ch;
    const FMOD_SOUND_FORMAT format = sound_->format();
    if (format == FMOD_SOUND_FORMAT_PCM16) {
      pcm16ToFloat(raw_.data(), dst, frames * ch);  // the usual format
      return frames;
    }
    for (size_t i = 0; i < frames * ch; ++i) dst[i] = sampleToFloat(&raw_[i * sampleBytes], format);
    return frames;
  }
  size_t got = sound_->decodeFrames(pcm16_.data(), frames);
  pcm16ToFloat(reinterpret_cast<const unsigned char *>(pcm16_.data()), dst, got * ch);
  return got;
}

bool StreamFeed::roomForChunkProducer() const {
  // Applies to requested reads too: a chunk is read only when the ring can take it whole.
  if (ring.freeFrames() < chunkFrames_) return false;
  // With a target of 4096 and chunks of 1024, read 6000 and written 10000 make a fill of 4000 and
  // no room; a cut at 9000 makes it 1000, and reading goes on.
  const uint64_t from = std::max(ring.readForProducer(), cutFrom_);
  const uint64_t written = ring.written();
  const uint64_t fill = written > from ? written - from : 0;
  return fill + chunkFrames_ <= fillFrames_ ||
         readsRequested_.load(std::memory_order_acquire) != readsAnswered_.load(std::memory_order_relaxed);
}

bool StreamFeed::service(int maxChunks) {
  if (retired() || !sound_) return false;
  bool worked = false;
  int chunks = 0;

  uint64_t wanted = seekSerial_.load(std::memory_order_acquire);
  if (wanted != servedSerial_) {
    // Nothing has been changed yet, so the seek stays pending and the next service() tries it
    // again.
    if (markers.full()) return false;
    uint64_t target = seekTarget_.load(std::memory_order_relaxed);
    seekSource(target);
    producerPos_ = target;
    ended_ = false;
    emptyReads_ = 0;
    markers.push({ring.written(), target, wanted, FeedMarker::Seek});
    servedSerial_ = wanted;
    endedPublished_.store(false, std::memory_order_release);
    worked = true;
  }

  while (!ended_ && !retired() && chunks < maxChunks && roomForChunkProducer()) {
    const bool looping = loopOn_.load(std::memory_order_acquire) && loopCount_.load(std::memory_order_relaxed) != 0;
    uint64_t loopEnd = loopEnd_.load(std::memory_order_relaxed);
    if (lengthKnown_ && length_ > 0) loopEnd = std::min(loopEnd, length_ - 1);
    // The loop end is inclusive: with an end of 999 the wrap comes at position 1000, and a read at
    // 900 is shortened to 100 frames to land exactly there.
    const bool atLoopEnd = looping && producerPos_ == loopEnd + 1;
    const bool atEnd = lengthKnown_ && producerPos_ >= length_;
    if (atLoopEnd || (atEnd && looping)) {
      if (markers.full()) break;
      uint64_t start = loopStart_.load(std::memory_order_relaxed);
      // Counts down when the wrap is produced, before it is heard. A negative count is left as it
      // is and loops without end.
      consumeLoop();
      seekSource(start);
      producerPos_ = start;
      markers.push({ring.written(), start, 0, FeedMarker::Wrap});
      worked = true;
      // A wrap does not use up `maxChunks`: even with a limit of 1 the same call goes on to read
      // from the loop start.
      continue;
    }
    if (atEnd) {
      if (markers.full()) break;
      markers.push({ring.written(), producerPos_, 0, FeedMarker::End});
      ended_ = true;
      endedPublished_.store(true, std::memory_order_release);
      worked = true;
      break;
    }
    size_t frames = chunkFrames_;
    if (looping && producerPos_ <= loopEnd) frames = static_cast<size_t>(std::min<uint64_t>(frames, loopEnd + 1 - producerPos_));
    if (lengthKnown_) frames = static_cast<size_t>(std::min<uint64_t>(frames, length_ - producerPos_));
    // Any read answers the requests made before its callback runs (which
    // sees whatever their callers changed before asking); one made
    // meanwhile gets a read of its own.
    const uint64_t asked = readsRequested_.load(std::memory_order_acquire);
    size_t got = readSource(floats_.data(), frames);
    ++chunks;
    if (got > 0 && readCut_ != 0 && !markers.full()) {
      // The audio just read replaces what the ring holds beyond the fade;
      // the fade never waits for more than this read.
      const uint32_t fade = static_cast<uint32_t>(std::min<size_t>(readCut_ - 1, got));
      // Pushed before the write, while written() is still the ring frame of the first new frame.
      // readCut_ is the fade plus one: 4097 with 1024 frames read gives a fade of 1024, and 1
      // gives none.
      markers.push({ring.written(), producerPos_, 0, FeedMarker::Cut, fade});
      cutFrom_ = ring.written();
    }
    readCut_ = 0;
    if (got > 0) {
      ring.write(floats_.data(), got);
      producerPos_ += got;
      emptyReads_ = 0;
    }
    // If 3 requests were seen before the callback and a fourth came during it, 3 is stored and the
    // difference makes roomForChunkProducer() allow another read.
    readsAnswered_.store(asked, std::memory_order_release);
    worked = true;
    if (got < frames) {
      // The source ended before its announced length: its real end is here.
      length_ = producerPos_;
      // The next pass now finds the end by position, and wraps or pushes the End marker there.
      lengthKnown_ = true;
      if (got == 0 && ++emptyReads_ >= 2) {
        // Nothing comes even after a wrap: end rather than spin.
        if (markers.full()) break;
        markers.push({ring.written(), producerPos_, 0, FeedMarker::End});
        ended_ = true;
        endedPublished_.store(true, std::memory_order_release);
      }
    }
  }
  return worked;
}

}  // namespace soundlib
