// Silence at the start and end of a file: CVTCore::CalcSilence judges single
// samples against a peak limit in percent of full scale, CalcSilenceDB
// judges blocks of 1000 frames by a level in dB. Both find the start by
// reading forwards and the end by reading backwards, exact to the frame
// (CalcSilence) or the block (CalcSilenceDB), whatever the read size.
//
// Threads: the calling Java thread. The decoding holds no control lock, so
// deck control goes on while a long file is scanned.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "analysis/analysis_file.hpp"
#include "engine/debug_log.hpp"
#include "engine/errcheck.hpp"
#include "engine/vt_core.hpp"

namespace {

// Frames decoded per read; a multiple of the 1000-frame level block.
constexpr uint32_t kChunkFrames = 32000;
// Reading backwards seeks once per read, and a compressed file decodes a
// little before each seek target: fewer, larger reads.
constexpr uint32_t kBackChunkFrames = 192000;
constexpr uint32_t kLevelBlock = 1000;
constexpr float kNoLevel = -9999999.0f;

// Reads frames [from, from + count) of the sound into `pcm` (interleaved
// 16-bit); answers the frames delivered (fewer at the end of the file).
uint32_t readFrames(FMOD::Sound *sound, uint32_t from, uint32_t count, int channels, std::vector<int16_t> &pcm,
                    bool seek) {
  pcm.resize(static_cast<size_t>(count) * channels);
  if (seek) ERRCHECK_AS("readFrames", sound->seekData(from));
  unsigned int got = 0;
  const FMOD_RESULT result =
      sound->readData(pcm.data(), static_cast<unsigned int>(pcm.size() * sizeof(int16_t)), &got);
  if (result != FMOD_OK && result != FMOD_ERR_FILE_EOF) ERRCHECK_AS("readFrames", result);
  return got / (sizeof(int16_t) * static_cast<unsigned int>(channels));
}

// The peak limit of a threshold in percent: a sample is audible when its
// magnitude exceeds it.
int64_t peakLimit(float percent) {
  return static_cast<int64_t>(static_cast<double>(percent / 100.0f) * 32768.0);
}

bool thresholdInUse(float percent) { return percent > 0.0f && percent <= 100.0f; }

bool frameAudible(const int16_t *frame, int channels, int64_t limit) {
  for (int c = 0; c < channels; ++c)
    if (std::abs(static_cast<int64_t>(frame[c])) > limit) return true;
  return false;
}

uint32_t framesToMs(uint64_t frames, float rate) {
  return static_cast<uint32_t>(static_cast<double>(frames) * 1000.0 / static_cast<double>(rate));
}

// The first audible frame, or the frames read when there is none.
uint64_t firstAudibleFrame(FMOD::Sound *sound, int channels, int64_t limit, bool *found) {
  std::vector<int16_t> pcm;
  ERRCHECK_AS("CalcSilence", sound->seekData(0));
  uint64_t position = 0;
  *found = false;
  for (;;) {
    const uint32_t got = readFrames(sound, 0, kChunkFrames, channels, pcm, false);
    for (uint32_t i = 0; i < got; ++i) {
      if (frameAudible(&pcm[static_cast<size_t>(i) * channels], channels, limit)) {
        *found = true;
        return position + i;
      }
    }
    position += got;
    if (got < kChunkFrames) return position;
  }
}

// The frame just after the last audible frame at or after `lowest`, or 0.
uint64_t endOfLastAudibleFrame(FMOD::Sound *sound, uint32_t frames, int channels, int64_t limit, uint32_t lowest) {
  std::vector<int16_t> pcm;
  uint32_t end = frames;
  while (end > lowest) {
    const uint32_t from = end - lowest > kBackChunkFrames ? end - kBackChunkFrames : lowest;
    const uint32_t got = readFrames(sound, from, end - from, channels, pcm, true);
    for (uint32_t i = got; i-- > 0;)
      if (frameAudible(&pcm[static_cast<size_t>(i) * channels], channels, limit)) return uint64_t{from} + i + 1;
    end = from;
  }
  return 0;
}

// The level of one channel of a block as defined for CalcSilenceDB (not a
// normalised RMS: a full-scale sine reads about -33 dB).
float blockLevel(const int16_t *pcm, uint32_t frames, int channels, int channel) {
  float sum = 0.0f;
  for (uint32_t i = 0; i < frames; ++i) {
    const double s = pcm[static_cast<size_t>(i) * channels + channel] / 32768.0;
    sum += static_cast<float>(s * s);
  }
  if (sum == 0.0f) return kNoLevel;
  return static_cast<float>(20.0 * std::log10(std::sqrt(static_cast<double>(sum)) / (kLevelBlock + 1)));
}

bool blockAudible(const int16_t *pcm, uint32_t frames, int channels, float threshold) {
  for (int c = 0; c < channels; ++c)
    if (blockLevel(pcm, frames, channels, c) > threshold) return true;
  return false;
}

// The end of the first audible level block, or the frames read.
uint64_t endOfFirstAudibleBlock(FMOD::Sound *sound, int channels, float threshold) {
  std::vector<int16_t> pcm;
  ERRCHECK_AS("CalcSilenceDB", sound->seekData(0));
  uint64_t position = 0;
  for (;;) {
    const uint32_t got = readFrames(sound, 0, kChunkFrames, channels, pcm, false);
    for (uint32_t b = 0; b < got; b += kLevelBlock) {
      const uint32_t n = std::min(kLevelBlock, got - b);
      if (blockAudible(&pcm[static_cast<size_t>(b) * channels], n, channels, threshold)) return position + b + n;
    }
    position += got;
    if (got < kChunkFrames) return position;
  }
}

// The end of the last audible level block (blocks counted from the start of
// the file), or 0.
uint64_t endOfLastAudibleBlock(FMOD::Sound *sound, uint32_t frames, int channels, float threshold) {
  std::vector<int16_t> pcm;
  uint32_t end = frames;
  // The last block may be short; every read starts on a block boundary.
  while (end > 0) {
    const uint32_t lastBlockStart = (end - 1) / kLevelBlock * kLevelBlock;
    const uint32_t from =
        lastBlockStart >= kBackChunkFrames - kLevelBlock ? lastBlockStart - (kBackChunkFrames - kLevelBlock) : 0;
    const uint32_t got = readFrames(sound, from, end - from, channels, pcm, true);
    if (got > 0) {
      for (int64_t b = (got - 1) / kLevelBlock * kLevelBlock; b >= 0; b -= kLevelBlock) {
        const uint32_t n = std::min<uint32_t>(kLevelBlock, got - static_cast<uint32_t>(b));
        if (blockAudible(&pcm[static_cast<size_t>(b) * channels], n, channels, threshold))
          return uint64_t{from} + static_cast<uint64_t>(b) + n;
      }
    }
    end = from;
  }
  return 0;
}

}  // namespace

int CVTCore::CalcSilence(const char *path, uint32_t *startMs, uint32_t *endMs, float startThreshold,
                         float endThreshold, bool unicode) {
  AnalysisSession session;
  debugMsg("\n==========\nCalcSilence(%s)\n==========\n", path ? path : "");
  if (!session.ok()) return kResultNotInitialised;
  AnalysisSound sound;
  const int opened = sound.open(path, unicode);
  if (opened != kResultOk) return opened;
  const AnalysisFormat format = readAnalysisFormat(sound.get());
  if (format.channels > 2 || format.channels < 1) {
    logTooManyChannels();
    return 0;
  }
  const int channels = format.channels;

  uint64_t start = 0;
  bool startFound = false;
  const int64_t startLimit = peakLimit(startThreshold);
  if (thresholdInUse(startThreshold)) {
    start = firstAudibleFrame(sound.get(), channels, startLimit, &startFound);
    if (startFound) start &= ~uint64_t{1};
  }

  const uint64_t lastFrame = format.frames > 0 ? format.frames - 1 : 0;
  uint64_t end = lastFrame;
  if (thresholdInUse(endThreshold)) {
    const int64_t endLimit = peakLimit(endThreshold);
    // What is audible to the start limit is audible to a lower end limit:
    // then nothing at or before the start needs reading again.
    const bool startBounds = thresholdInUse(startThreshold) && endLimit <= startLimit;
    if (startBounds && !startFound) {
      end = lastFrame;  // nothing audible anywhere
    } else {
      const uint32_t lowest = startBounds ? static_cast<uint32_t>(start) : 0;
      const uint64_t found = endOfLastAudibleFrame(sound.get(), format.frames, channels, endLimit, lowest);
      end = found > 0 ? found : lastFrame;
    }
  }

  *startMs = framesToMs(start, format.rate);
  *endMs = framesToMs(end, format.rate);
  debugMsg("\n==========\nCalcedSilence(%d,%d)\n==========\n", static_cast<int>(*startMs), static_cast<int>(*endMs));
  return kResultOk;
}

int CVTCore::CalcSilenceDB(const char *path, uint32_t *startMs, uint32_t *endMs, float thresholdDb, bool unicode) {
  AnalysisSession session;
  debugMsg("\n==========\nCalcSilenceDB(%s)\n==========\n", path ? path : "");
  if (!session.ok()) return kResultNotInitialised;
  AnalysisSound sound;
  const int opened = sound.open(path, unicode);
  if (opened != kResultOk || _hasQuickTime(sound.get()) != 0) {
    *startMs = 0;
    if (sound.get()) {
      unsigned int length = 0;
      ERRCHECK_HERE(sound.get()->getLength(&length, FMOD_TIMEUNIT_MS));
      *endMs = length;
    }
    return opened;
  }
  const AnalysisFormat format = readAnalysisFormat(sound.get());
  if (format.channels > 2 || format.channels < 1) {
    logTooManyChannels();
    return 0;
  }
  unsigned int lengthMs = 0;
  ERRCHECK_HERE(sound.get()->getLength(&lengthMs, FMOD_TIMEUNIT_MS));

  const uint64_t start = endOfFirstAudibleBlock(sound.get(), format.channels, thresholdDb);
  const uint64_t end = endOfLastAudibleBlock(sound.get(), format.frames, format.channels, thresholdDb);
  auto toMs = [&](uint64_t frames) {
    return static_cast<uint32_t>(static_cast<float>(frames) * 1000.0f / format.rate);
  };
  uint32_t startResult = toMs(start), endResult = toMs(end);
  if (endResult < startResult) {
    startResult = 0;
    endResult = lengthMs;
  }
  *startMs = startResult;
  *endMs = endResult;
  debugMsg("\n==========\nCalcedSilenceDB(%d,%d)\n==========\n", static_cast<int>(startResult),
           static_cast<int>(endResult));
  return kResultOk;
}
