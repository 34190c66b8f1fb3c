// The waveform overview (CVTCore::CalcWaveForm) and the block cache it reads
// single samples through (MyBlockBuffer).
//
// Threads: the calling Java thread; no control lock. Requests on one open
// file take turns; CloseFile during a request leaves the sound to it.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "analysis/analysis_file.hpp"
#include "analysis/analysis_handles.hpp"
#include "engine/debug_log.hpp"
#include "engine/errcheck.hpp"
#include "engine/vt_core.hpp"

void MyBlockBuffer::setInitialPos(uint32_t, uint32_t channelCount) {
  firstFrame = kNoBlock;
  channels = channelCount;
}

void MyBlockBuffer::refill(uint32_t frame) {
  if (!sound) return;
  const bool follows = firstFrame != kNoBlock && frame == firstFrame + kFrames;
  if (!follows) ERRCHECK_AS("getSample", sound->seekData(frame));
  const unsigned int wanted = channels * kFrames * sizeof(int16_t);
  unsigned int got = 0;
  const FMOD_RESULT result = sound->readData(block, wanted, &got);
  if (result != FMOD_OK && result != FMOD_ERR_FILE_EOF) ERRCHECK_AS("getSample", result);
  // Past the end of the file the overview shows silence, never the audio of
  // an earlier block.
  if (got < wanted) std::memset(reinterpret_cast<char *>(block) + got, 0, wanted - got);
}

int8_t MyBlockBuffer::getSample(uint32_t frame) {
  if (firstFrame != kNoBlock && frame >= firstFrame && frame - firstFrame < kFrames)
    return static_cast<int8_t>(block[(frame - firstFrame) * channels] / 256);
  if (frame >= 0xFFFFF000u) {
    std::printf("VTCore error: getSample(%d) failed!\n", static_cast<int>(frame));
    std::fflush(stdout);
    return 0;
  }
  refill(frame);
  firstFrame = frame;
  return static_cast<int8_t>(block[0] / 256);
}

namespace {

// One point: four signed bytes (minimum, maximum, mean of the negative and
// mean of the non-negative values).
void writePoint(MyBlockBuffer &cache, uint32_t firstFrame, uint32_t frames, uint8_t *out) {
  int minimum = 0, maximum = 0;
  int64_t negativeSum = 0, positiveSum = 0;
  uint32_t negatives = 0, positives = 0;
  for (uint32_t i = 0; i < frames; ++i) {
    const int value = cache.getSample(firstFrame + i);
    if (value < 0) {
      if (value < minimum) minimum = value;
      negativeSum += value;
      ++negatives;
    } else {
      if (value > maximum) maximum = value;
      positiveSum += value;
      ++positives;
    }
  }
  out[0] = static_cast<uint8_t>(static_cast<int8_t>(minimum));
  out[1] = static_cast<uint8_t>(static_cast<int8_t>(maximum));
  out[2] = static_cast<uint8_t>(static_cast<int8_t>(negatives ? negativeSum / negatives : 0));
  out[3] = static_cast<uint8_t>(static_cast<int8_t>(positives ? positiveSum / positives : 0));
}

}  // namespace

int CVTCore::CalcWaveForm(int64_t handle, uint32_t startMs, uint8_t *points, uint32_t length, double msPerPoint) {
  AnalysisSession session;
  if (!session.ok()) return kResultNotInitialised;
  debugMsg("\n==========\nCalcWaveForm()\n==========\n");
  std::shared_ptr<OpenAnalysisFile> file = findAnalysisFile(handle);
  if (!file) return kAnalysisCannotOpen;
  std::lock_guard<std::mutex> turn(file->inUse);

  FMOD::Sound *sound = file->sound;
  const AnalysisFormat format = readAnalysisFormat(sound);
  if (format.channels > 2 || format.channels < 1) {
    logTooManyChannels();
    return 0;
  }
  const double rate = format.rate;
  const auto startFrame = static_cast<uint32_t>(static_cast<double>(startMs) * rate / 1000.0);
  const double framesPerPointExact = static_cast<double>(static_cast<float>(msPerPoint)) * rate / 1000.0;
  // Negative, zero or absurd resolutions give empty points.
  const uint32_t framesPerPoint =
      framesPerPointExact >= 1.0 && framesPerPointExact < 4294967296.0 ? static_cast<uint32_t>(framesPerPointExact) : 0;

  void *data = nullptr;
  ERRCHECK_HERE(sound->getUserData(&data));
  auto *cache = static_cast<MyBlockBuffer *>(data);
  if (!cache) return kAnalysisCannotOpen;
  cache->setInitialPos(startFrame, static_cast<uint32_t>(format.channels));
  if (length == 0) return kResultOk;

  uint64_t frame = static_cast<uint64_t>(startFrame) + 1;
  for (uint32_t offset = 0; length - offset >= 4; offset += 4) {
    if (framesPerPoint == 0 || frame + framesPerPoint > 0xFFFFFFFFull) {
      std::memset(points + offset, 0, 4);
      continue;
    }
    writePoint(*cache, static_cast<uint32_t>(frame), framesPerPoint, points + offset);
    frame += framesPerPoint;
  }
  return kResultOk;
}
