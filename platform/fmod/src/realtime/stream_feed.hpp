// The road of a playing stream's PCM from the stream thread to the mixer.
//
// One feed per channel slot, reused from play to play. The stream thread
// (producer) decodes or calls the user stream's read callback, converts to
// float and writes the ring; the mixer (consumer) reads it. Seeks and loop
// wraps are served by the producer, which tells the consumer where the
// position jumps with a marker at the frame number where the jump happens.
// A cut (soundlib_streams.h) is a marker too, but the consumer acts on it
// as soon as it sees it, ahead of its read point: the audio queued before
// it is replaced, not played out.
// Neither side waits for the other: a consumer that finds too little plays
// silence for the rest.
//
// The ring is filled to its fill target (the ring size the system chose);
// a user stream's ring has as much again in reserve, so that the audio of a
// cut finds room however full the ring is, and the ring then fills with a
// whole target's worth of the new audio while the old still waits there.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "spsc_ring.hpp"

namespace soundlib {

class SoundImpl;

struct FeedMarker {
  enum Kind : uint8_t { Seek, Wrap, End, Cut };
  uint64_t atFrame = 0;   // ring frame number from which the marker applies
  uint64_t position = 0;  // source frame of that ring frame (Seek, Wrap, Cut)
  uint64_t seekSerial = 0;
  Kind kind = Seek;
  uint32_t fadeFrames = 0;  // Cut: frames over which the replaced audio fades out
};

class StreamFeed {
 public:
  // Control thread, under the system's feed lock, while the stream thread
  // does not service this feed. Allocates. `ringFrames` is the fill target
  // (rounded up to a power of two).
  void start(SoundImpl *sound, size_t ringFrames, size_t chunkFrames, uint64_t startFrame);
  // Stops all further callbacks and reads; under the feed lock.
  void retire() { retired_.store(true, std::memory_order_release); }
  bool retired() const { return retired_.load(std::memory_order_acquire); }
  // Under the feed lock: forgets the sound (it is being released).
  void forgetSound() {
    retire();
    sound_ = nullptr;
  }
  SoundImpl *sound() const { return sound_; }

  // Any thread: requests. Loop points are inclusive source frames.
  void requestSeek(uint64_t frame, uint64_t serial) {
    seekTarget_.store(frame, std::memory_order_relaxed);
    seekSerial_.store(serial, std::memory_order_release);
  }
  void setLoop(bool enabled, uint64_t start, uint64_t end, int count) {
    loopStart_.store(start, std::memory_order_relaxed);
    loopEnd_.store(end, std::memory_order_relaxed);
    loopCount_.store(count, std::memory_order_relaxed);
    loopOn_.store(enabled, std::memory_order_release);
  }
  int loopCount() const { return loopCount_.load(std::memory_order_relaxed); }
  // One wrap done (by either side): counts a finite loop count down.
  void consumeLoop() {
    int count = loopCount_.load(std::memory_order_relaxed);
    while (count > 0 && !loopCount_.compare_exchange_weak(count, count - 1)) {
    }
  }
  // Any thread: the next service reads a chunk even though the ring holds
  // its fill target (from the reserve), and calls the read callback at once
  // rather than when the mixer has taken a chunk. A read for any reason
  // answers the request.
  void requestRead() { readsRequested_.fetch_add(1, std::memory_order_acq_rel); }
  // Any thread: whether the producer has reached the end of the source
  // (no more frames will come until a seek).
  bool producerEnded() const { return endedPublished_.load(std::memory_order_acquire); }

  // Stream thread: tops the ring up, reading at most `maxChunks` chunks
  // from the source. Answers whether it did anything.
  bool service(int maxChunks);
  // Stream thread: whether the ring holds less than its mark while more
  // is to come (the source has not ended).
  bool belowMark() const {
    return !retired() && sound_ && !ended_ && ring.capacity() - ring.freeFrames() < lowMark_;
  }

  // Mixer side: the fill below which the mixer wakes the stream thread. Half
  // the fill target: the producer then has half a ring's time to answer,
  // and tops it up in several chunks per wake-up rather than one per poll.
  size_t lowMark() const { return lowMark_; }
  // Frames the ring is filled to.
  size_t fillFrames() const { return fillFrames_; }
  // Frames the producer reads at a time: it tops up a ring with this much room.
  size_t chunkFrames() const { return chunkFrames_; }
  // Mixer side: whether the producer would top the ring up now.
  bool roomForChunk() const { return ring.available() + chunkFrames_ <= fillFrames_; }
  // Mixer side: a read was requested whose audio is not in the ring yet,
  // and the producer can serve it now (the ring has room for it, the source
  // goes on).
  bool readPending() const {
    return readsRequested_.load(std::memory_order_acquire) != readsAnswered_.load(std::memory_order_acquire) &&
           !producerEnded() && ring.capacity() - ring.available() >= chunkFrames_;
  }

  // Mixer side.
  FrameRing ring;
  SpscQueue<FeedMarker, 64> markers;

 private:
  size_t readSource(float *dst, size_t frames);
  void seekSource(uint64_t frame);
  // Producer side: whether a chunk is to be read now: the ring holds less
  // than its target beyond the latest cut, or a read was requested (and the
  // reserve has room).
  bool roomForChunkProducer() const;

  SoundImpl *sound_ = nullptr;  // non-owning; released only after forgetSound()
  std::atomic<bool> retired_{true};
  size_t chunkFrames_ = 0;
  size_t fillFrames_ = 0;
  size_t lowMark_ = 0;
  int channels_ = 0;

  std::atomic<uint64_t> seekTarget_{0};
  std::atomic<uint64_t> seekSerial_{0};
  std::atomic<uint64_t> loopStart_{0}, loopEnd_{0};
  std::atomic<int> loopCount_{0};
  std::atomic<bool> loopOn_{false};

  std::atomic<bool> endedPublished_{false};
  // Read requests made, and those answered: counted up to the request last
  // seen before a read's callback ran, once that read's audio (and its
  // cut) is in the ring.
  std::atomic<uint64_t> readsRequested_{0};
  std::atomic<uint64_t> readsAnswered_{0};

  // Producer state: the stream thread's alone.
  uint64_t servedSerial_ = 0;
  uint64_t producerPos_ = 0;
  uint64_t length_ = 0;
  bool lengthKnown_ = false;
  bool ended_ = false;
  int emptyReads_ = 0;
  // The latest cut's ring frame: the fill is counted from there until the
  // consumer reads past it (what lies before it will not be played).
  uint64_t cutFrom_ = 0;
  // What the last read's callback asked for: 0, or a cut's fade frames + 1.
  uint32_t readCut_ = 0;
  std::vector<unsigned char> raw_;
  std::vector<int16_t> pcm16_;
  std::vector<float> floats_;
};

}  // namespace soundlib
