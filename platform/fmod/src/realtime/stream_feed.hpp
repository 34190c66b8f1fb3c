// The road of a playing stream's PCM from the stream thread to the mixer.
//
// One feed per channel slot, reused from play to play. The stream thread
// (producer) decodes or calls the user stream's read callback, converts to
// float and writes the ring; the mixer (consumer) reads it. Seeks and loop
// wraps are served by the producer, which tells the consumer where the
// position jumps with a marker at the frame number where the jump happens.
// Neither side waits for the other: a consumer that finds too little plays
// silence for the rest.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "spsc_ring.hpp"

namespace soundlib {

class SoundImpl;

struct FeedMarker {
  enum Kind : uint8_t { Seek, Wrap, End };
  uint64_t atFrame = 0;   // ring frame number from which the marker applies
  uint64_t position = 0;  // source frame of that ring frame (Seek, Wrap)
  uint64_t seekSerial = 0;
  Kind kind = Seek;
};

class StreamFeed {
 public:
  // Control thread, under the system's feed lock, while the stream thread
  // does not service this feed. Allocates.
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
  // the ring: the producer then has half a ring's time to answer, and tops
  // it up in several chunks per wake-up rather than one per poll.
  size_t lowMark() const { return lowMark_; }
  // Frames the producer reads at a time: it tops up a ring with this much room.
  size_t chunkFrames() const { return chunkFrames_; }

  // Mixer side.
  FrameRing ring;
  SpscQueue<FeedMarker, 64> markers;

 private:
  size_t readSource(float *dst, size_t frames);
  void seekSource(uint64_t frame);

  SoundImpl *sound_ = nullptr;  // non-owning; released only after forgetSound()
  std::atomic<bool> retired_{true};
  size_t chunkFrames_ = 0;
  size_t lowMark_ = 0;
  int channels_ = 0;

  std::atomic<uint64_t> seekTarget_{0};
  std::atomic<uint64_t> seekSerial_{0};
  std::atomic<uint64_t> loopStart_{0}, loopEnd_{0};
  std::atomic<int> loopCount_{0};
  std::atomic<bool> loopOn_{false};

  std::atomic<bool> endedPublished_{false};

  // Producer state: the stream thread's alone.
  uint64_t servedSerial_ = 0;
  uint64_t producerPos_ = 0;
  uint64_t length_ = 0;
  bool lengthKnown_ = false;
  bool ended_ = false;
  int emptyReads_ = 0;
  std::vector<unsigned char> raw_;
  std::vector<int16_t> pcm16_;
  std::vector<float> floats_;
};

}  // namespace soundlib
