#include "deck/tempo/bpm_detect.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "deck/tempo/peak_finder.hpp"

namespace {

constexpr int kTargetRate = 500;          // decimated samples per second, roughly
constexpr int kMinDecimateBy = 9;         // 256 decimated samples must cover a 2048-frame block
constexpr int kMinBpm = 45;
constexpr int kMaxBpm = 230;
constexpr int kDecimatedBlock = 256;      // decimated samples handled in one go
constexpr float kRmsDecay = 0.99986f;
constexpr float kRmsNorm = 0.00014001131f;  // 1 - kRmsDecay as a float
// 3000^2 / (1 - kRmsDecay): as if the song had played at an RMS of 3000 for
// ever, so that the first second is not all onset.
constexpr float kInitialRmsAccu = 64280522752.0f;
constexpr float kEnvelopeDecay = 0.7f;
constexpr float kEnvelopeScale = 0.3f;

}  // namespace

BPMDetect::BPMDetect(int numChannels, int aSampleRate)
    : RMSVolumeAccu(kInitialRmsAccu),
      buffer(std::make_unique<FIFOSampleBuffer>(2)) {
  init(numChannels, aSampleRate);
}

BPMDetect::~BPMDetect() = default;

void BPMDetect::init(int numChannels, int aSampleRate) {
  channels = numChannels;
  sampleRate = aSampleRate;
  decimateBy = aSampleRate > 0 ? aSampleRate / kTargetRate : 0;
  buffer->setChannels(1);
  buffer->clear();
  if (numChannels <= 0 || decimateBy < kMinDecimateBy) return;  // unusable: no live tempo for this song

  const int64_t lagsNumerator = 60 * static_cast<int64_t>(aSampleRate);
  windowLen = static_cast<int>(lagsNumerator / (static_cast<int64_t>(decimateBy) * kMinBpm));
  windowStart = static_cast<int>(lagsNumerator / (static_cast<int64_t>(decimateBy) * kMaxBpm));
  if (windowLen <= windowStart) return;

  // Everything the mixer thread needs is sized here. The envelope store holds
  // at most windowLen samples between blocks and one decimated block more
  // while a block is processed; growing it to that once and clearing it keeps
  // the storage, so appends in steady state only move data, never allocate.
  if (!buffer->putSamples(static_cast<unsigned int>(windowLen + kDecimatedBlock))) return;
  buffer->clear();
  scratch.reset(new (std::nothrow) int16_t[static_cast<size_t>(kScratchFrames) * kScratchChannels]);
  if (!scratch) return;
  xcorr.reset(new (std::nothrow) float[static_cast<size_t>(windowLen)]());
}

float BPMDetect::bpmFromPeakPosition(double peakPos, int aDecimateBy, int aSampleRate) {
  const double beatSeconds = peakPos * aDecimateBy / aSampleRate;
  return static_cast<float>(60.0 / beatSeconds);
}

// Mixer thread.
void BPMDetect::inputSamples(int16_t *samples, int numFrames) {
  if (!xcorr || samples == nullptr || numFrames <= 0) return;

  if (channels == 2) {
    for (size_t i = 0; i < static_cast<size_t>(numFrames); ++i) {
      samples[i] = static_cast<int16_t>((samples[2 * i] + samples[2 * i + 1]) / 2);
    }
  }

  int16_t decimated[kDecimatedBlock];
  int count = 0;
  for (int i = 0; i < numFrames; ++i) {
    decimateSum += samples[i];
    if (++decimateCount < decimateBy) continue;
    const int64_t value = std::clamp<int64_t>(decimateSum / decimateBy, -32768, 32767);
    decimated[count++] = static_cast<int16_t>(value);
    decimateCount = 0;
    decimateSum = 0;
    if (count == kDecimatedBlock) {  // a longer block than the mixer's usual: go on in pieces
      processDecimated(decimated, count);
      count = 0;
    }
  }
  if (count > 0) processDecimated(decimated, count);

  PeakFinder peakFinder;
  const double peakPos = peakFinder.detectPeak(xcorr.get(), windowStart, windowLen);
  if (peakPos < 1e-6) return;
  bpm.store(bpmFromPeakPosition(peakPos, decimateBy, sampleRate), std::memory_order_relaxed);
}

void BPMDetect::processDecimated(int16_t *decimated, int count) {
  decimatedCount += count;
  calcEnvelope(decimated, count);
  buffer->putSamples(decimated, static_cast<unsigned int>(count));
  const int stored = static_cast<int>(buffer->numSamples());
  if (stored > windowLen) {
    const int processLength = stored - windowLen;
    updateXCorr(processLength);
    buffer->receiveSamples(static_cast<unsigned int>(processLength));
  }
}

void BPMDetect::calcEnvelope(int16_t *samples, int count) {
  for (int i = 0; i < count; ++i) {
    float value = std::fabs(static_cast<float>(samples[i]));
    RMSVolumeAccu = kRmsDecay * RMSVolumeAccu + value * value;
    const float rms = std::sqrt(kRmsNorm * RMSVolumeAccu);
    value = std::max(0.0f, value - 2.0f * rms);  // only what rises clearly above the running level
    envelopeAccu = value + kEnvelopeDecay * envelopeAccu;
    samples[i] = static_cast<int16_t>(std::min(32767.0f, std::trunc(kEnvelopeScale * envelopeAccu)));
  }
}

// Eight products at a time with SSE2's multiply-add of 16-bit pairs: two
// products of at most 32767 x 32767 fit a 32-bit lane, and the lanes are
// summed in 64 bits, so the sum is the exact one.
int64_t envelopeCorrelation(const int16_t *env, int lag, int count) {
  __m128i acc = _mm_setzero_si128();
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(env + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(env + i + lag));
    const __m128i pairs = _mm_madd_epi16(a, b);
    const __m128i sign = _mm_srai_epi32(pairs, 31);
    acc = _mm_add_epi64(acc, _mm_unpacklo_epi32(pairs, sign));
    acc = _mm_add_epi64(acc, _mm_unpackhi_epi32(pairs, sign));
  }
  int64_t lanes[2];
  _mm_storeu_si128(reinterpret_cast<__m128i *>(lanes), acc);
  int64_t sum = lanes[0] + lanes[1];
  for (; i < count; ++i) sum += static_cast<int32_t>(env[i]) * static_cast<int32_t>(env[i + lag]);
  return sum;
}

void BPMDetect::updateXCorr(int processSamples) {
  const int16_t *env = buffer->ptrBegin();
  for (int lag = windowStart; lag < windowLen; ++lag)
    xcorr[lag] += static_cast<float>(envelopeCorrelation(env, lag, processSamples));
}
