// FIFOSampleBuffer: a growable first-in first-out store of interleaved 16-bit
// samples, used by the live tempo detector for its envelope history.
//
// Threads: one owner at a time. The tempo detector uses it on the mixer thread
// only; it grows (allocates) only when appending more frames than it has room
// for, so an owner that reserves its largest fill up front never allocates
// afterwards (see BPMDetect).
#pragma once

#include <cstddef>
#include <cstdint>

class FIFOSampleBuffer {
 public:
  explicit FIFOSampleBuffer(int numChannels = 2);
  FIFOSampleBuffer(const FIFOSampleBuffer &) = delete;
  FIFOSampleBuffer &operator=(const FIFOSampleBuffer &) = delete;

  // First unread frame; valid until the next append, removal or clear.
  virtual int16_t *ptrBegin();
  // Appends numFrames frames (numFrames x channels samples) behind the stored
  // ones. Returns false, storing nothing, when the storage cannot grow.
  virtual bool putSamples(const int16_t *samples, unsigned int numFrames);
  // Copies min(maxFrames, stored) frames to output and removes them; returns
  // how many were copied.
  virtual unsigned int receiveSamples(int16_t *output, unsigned int maxFrames);
  // Removes up to maxFrames frames from the front; returns how many went.
  virtual unsigned int receiveSamples(unsigned int maxFrames);
  virtual unsigned int numSamples() const;
  virtual bool isEmpty() const;
  // Forgets the stored frames; keeps the storage.
  virtual void clear();
  virtual ~FIFOSampleBuffer();
  // Counts numFrames more frames as stored, without writing them (they keep
  // whatever the storage held). Growing the store this way and clearing it
  // reserves room. Returns false when the storage cannot grow.
  virtual bool putSamples(unsigned int numFrames);

  // Keeps the total sample count: the frame count is rescaled.
  void setChannels(int numChannels);
  int getChannels() const { return channels; }
  // Room in frames before the next append has to allocate.
  unsigned int capacityFrames() const;

 private:
  bool ensureCapacity(unsigned int capacityRequirement);

  int16_t *buffer = nullptr;              // 16-byte aligned view of bufferUnaligned
  unsigned char *bufferUnaligned = nullptr;  // owned
  size_t sizeInBytes = 0;
  unsigned int samplesInBuffer = 0;  // stored frames
  int channels = 2;
  unsigned int bufferPos = 0;  // read offset in frames
};
