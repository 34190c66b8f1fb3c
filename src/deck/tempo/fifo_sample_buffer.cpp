/*
 * Keeps interleaved samples in one contiguous heap block, with the unread frames starting at a
 * read offset. Reading only advances that offset. Both append paths go through ensureCapacity,
 * which slides the unread frames back to the start or moves them to a larger block, so new frames
 * go right behind the stored count. Sizes and offsets count frames, and a frame is one sample per
 * channel.
 */
#include "deck/tempo/fifo_sample_buffer.hpp"

#include <cstring>
#include <new>

namespace {

constexpr size_t kGrowthStep = 4096;  // storage grows in whole pages
constexpr size_t kAlignment = 16;

}  // namespace

FIFOSampleBuffer::FIFOSampleBuffer(int numChannels) : channels(numChannels > 0 ? numChannels : 1) {}

FIFOSampleBuffer::~FIFOSampleBuffer() { delete[] bufferUnaligned; }

int16_t *FIFOSampleBuffer::ptrBegin() {
  if (buffer == nullptr) return nullptr;
  return buffer + static_cast<size_t>(bufferPos) * static_cast<size_t>(channels);
}

unsigned int FIFOSampleBuffer::capacityFrames() const {
  // Rounds down to whole frames of the current width, so the same bytes hold fewer frames after
  // the channel count goes up.
  return static_cast<unsigned int>(sizeInBytes / (static_cast<size_t>(channels) * sizeof(int16_t)));
}

// On success bufferPos is 0, and putSamples relies on that when it computes its write address from
// samplesInBuffer alone. On failure nothing has changed.
bool FIFOSampleBuffer::ensureCapacity(unsigned int capacityRequirement) {
  const size_t frameBytes = static_cast<size_t>(channels) * sizeof(int16_t);
  if (capacityRequirement <= capacityFrames()) {
    // Room enough: close the gap left by removed frames instead of growing.
    if (bufferPos != 0 && samplesInBuffer != 0) {
      std::memmove(buffer, ptrBegin(), static_cast<size_t>(samplesInBuffer) * frameBytes);
    }
    bufferPos = 0;
    return true;
  }
  size_t newBytes = static_cast<size_t>(capacityRequirement) * frameBytes;
  // Rounds up to a multiple of 4096, which works because the step is a power of two: 1025 stereo
  // frames need 4100 bytes and get 8192, room for 2048 frames.
  newBytes = (newBytes + kGrowthStep - 1) & ~(kGrowthStep - 1);
  auto *newUnaligned = new (std::nothrow) unsigned char[newBytes + kAlignment];
  if (newUnaligned == nullptr) return false;
  const auto address = reinterpret_cast<uintptr_t>(newUnaligned);
  // Skips to the next multiple of 16: an address ending in 8 moves on by 8, an aligned one by 0.
  // The skip is at most 15 bytes, which the kAlignment extra bytes cover.
  auto *newBuffer = reinterpret_cast<int16_t *>(newUnaligned + ((kAlignment - address % kAlignment) % kAlignment));
  if (samplesInBuffer != 0) {
    // ptrBegin still refers to the old block and old offset here, so this copy has to precede the
    // delete and the member updates below.
    std::memcpy(newBuffer, ptrBegin(), static_cast<size_t>(samplesInBuffer) * frameBytes);
  }
  delete[] bufferUnaligned;
  bufferUnaligned = newUnaligned;
  buffer = newBuffer;
  sizeInBytes = newBytes;
  bufferPos = 0;
  return true;
}

bool FIFOSampleBuffer::putSamples(const int16_t *samples, unsigned int numFrames) {
  if (numFrames == 0) return true;
  if (samples == nullptr) return false;
  // Without this check the unsigned sum could wrap to a small number and pass the capacity test.
  if (numFrames > UINT32_MAX - samplesInBuffer) return false;
  if (!ensureCapacity(samplesInBuffer + numFrames)) return false;
  std::memcpy(buffer + static_cast<size_t>(samplesInBuffer) * static_cast<size_t>(channels), samples,
              static_cast<size_t>(numFrames) * static_cast<size_t>(channels) * sizeof(int16_t));
  samplesInBuffer += numFrames;
  return true;
}

bool FIFOSampleBuffer::putSamples(unsigned int numFrames) {
  if (numFrames > UINT32_MAX - samplesInBuffer) return false;
  if (!ensureCapacity(samplesInBuffer + numFrames)) return false;
  samplesInBuffer += numFrames;
  return true;
}

unsigned int FIFOSampleBuffer::receiveSamples(int16_t *output, unsigned int maxFrames) {
  const unsigned int count = maxFrames < samplesInBuffer ? maxFrames : samplesInBuffer;
  if (count != 0 && output != nullptr) {
    std::memcpy(output, ptrBegin(), static_cast<size_t>(count) * static_cast<size_t>(channels) * sizeof(int16_t));
  }
  return receiveSamples(count);
}

unsigned int FIFOSampleBuffer::receiveSamples(unsigned int maxFrames) {
  // Emptying the buffer also rewinds the read offset, so the next append has nothing to move.
  if (maxFrames >= samplesInBuffer) {
    const unsigned int removed = samplesInBuffer;
    samplesInBuffer = 0;
    bufferPos = 0;
    return removed;
  }
  samplesInBuffer -= maxFrames;
  bufferPos += maxFrames;
  return maxFrames;
}

unsigned int FIFOSampleBuffer::numSamples() const { return samplesInBuffer; }

bool FIFOSampleBuffer::isEmpty() const { return samplesInBuffer == 0; }

void FIFOSampleBuffer::clear() {
  samplesInBuffer = 0;
  bufferPos = 0;
}

void FIFOSampleBuffer::setChannels(int numChannels) {
  if (numChannels <= 0) return;
  // Bring the unread samples to the front first so that the read offset
  // never has to be split between frames of the new width.
  const size_t usedSamples = static_cast<size_t>(channels) * samplesInBuffer;
  if (bufferPos != 0 && usedSamples != 0) std::memmove(buffer, ptrBegin(), usedSamples * sizeof(int16_t));
  bufferPos = 0;
  channels = numChannels;
  // Six stereo frames are 12 samples and become 3 frames of four channels. Samples that do not
  // fill a last frame are no longer counted.
  samplesInBuffer = static_cast<unsigned int>(usedSamples / static_cast<size_t>(channels));
}
