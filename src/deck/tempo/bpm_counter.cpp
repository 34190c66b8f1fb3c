/*
 * Brings audio to the tempo detector along two paths, both of which average interleaved frames to
 * mono in a stack array of at most kFeedBlock samples. On the mixer path, the callback first
 * passes its input on, then finds the detector in the unit's user data and has the block analysed
 * at once through inputMono. On the stream path, the song's integer PCM is only queued through
 * pushMono, and the next getBpm analyses it. The detector's isFedByUnit flag picks the path: the
 * callback feeds only when it is set, the song reader only when it is clear.
 */
#include "deck/tempo/bpm_counter.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "deck/tempo/bpm_detect.hpp"
#include "engine/audio_log.hpp"

void BPMCounterPassThrough(const float *in, float *out, unsigned int length, int inchannels, int outchannels) {
  if (in == nullptr || out == nullptr || length == 0 || inchannels <= 0 || outchannels <= 0) return;
  if (inchannels == outchannels) {
    if (in != out) std::memmove(out, in, static_cast<size_t>(length) * static_cast<size_t>(inchannels) * sizeof(float));
    return;
  }
  // The two buffers must not overlap here: widening mono to stereo in place would overwrite the
  // second input frame while writing the first.
  for (size_t frame = 0; frame < length; ++frame) {
    const float *src = in + frame * static_cast<size_t>(inchannels);
    float *dst = out + frame * static_cast<size_t>(outchannels);
    for (int c = 0; c < outchannels; ++c) dst[c] = c < inchannels ? src[c] : 0.0f;
  }
}

// Mixer thread.
void BPMCounterFeed(BPMDetect &detector, const float *in, unsigned int length, int inchannels) {
  if (!detector.isUsable() || in == nullptr || inchannels <= 0) return;
  float mono[BPMDetect::kFeedBlock];
  const size_t ch = static_cast<size_t>(inchannels);
  for (unsigned int start = 0; start < length;) {
    // A block of 1000 frames goes over as 256, 256, 256 and 232.
    const unsigned int piece = std::min(static_cast<unsigned int>(BPMDetect::kFeedBlock), length - start);
    for (unsigned int f = 0; f < piece; ++f) {
      const float *frame = in + static_cast<size_t>(start + f) * ch;
      float sum = 0.0f;
      for (size_t c = 0; c < ch; ++c) sum += frame[c];
      mono[f] = sum / static_cast<float>(inchannels);
    }
    detector.inputMono(mono, static_cast<int>(piece));
    start += piece;
  }
}

// Stream thread.
void BPMSongFeed(BPMDetect &detector, const void *pcm, unsigned int frames, int channels, int bytesPerSample) {
  if (!detector.isUsable() || pcm == nullptr || channels <= 0) return;
  float mono[BPMDetect::kFeedBlock];
  const auto *bytes = static_cast<const unsigned char *>(pcm);
  const size_t ch = static_cast<size_t>(channels);
  // One factor does both the averaging and the scaling to -1..1: for 16-bit stereo it is 1/65536,
  // so two channels at 16384 sum to 32768 and give 0.5.
  const float scale = 1.0f / (static_cast<float>(channels) * (bytesPerSample == 1 ? 128.0f : 32768.0f));
  for (unsigned int start = 0; start < frames;) {
    const unsigned int piece = std::min(static_cast<unsigned int>(BPMDetect::kFeedBlock), frames - start);
    unsigned int f = 0;
    if (ch == 2 && bytesPerSample == 2) {
      // The usual song, four frames at a time: the same integer sums and the
      // same scaling as the loop below.
      const __m128i ones = _mm_set1_epi16(1);
      const __m128 k = _mm_set1_ps(scale);
      for (; f + 4 <= piece; f += 4) {
        // Multiplying by ones and adding neighbours gives left plus right in 32 bits, so two
        // samples of -32768 make -65536 without overflow. A piece of 10 frames takes two passes
        // here and leaves 2 to the loop below.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + 4 * static_cast<size_t>(start + f)));
        _mm_storeu_ps(mono + f, _mm_mul_ps(_mm_cvtepi32_ps(_mm_madd_epi16(v, ones)), k));
      }
    }
    for (; f < piece; ++f) {
      const size_t at = static_cast<size_t>(start + f) * ch;
      int sum = 0;
      for (size_t c = 0; c < ch; ++c) {
        if (bytesPerSample == 1) {
          sum += static_cast<int8_t>(bytes[at + c]);
        } else {
          int16_t v;
          // Copied bytewise because pcm carries no promise of 16-bit alignment.
          std::memcpy(&v, bytes + 2 * (at + c), 2);
          sum += v;
        }
      }
      mono[f] = static_cast<float>(sum) * scale;
    }
    detector.pushMono(mono, static_cast<int>(piece));
    start += piece;
  }
}

// Mixer thread of the deck's card: runs once per mixed block.
FMOD_RESULT BPMCounter(FMOD_DSP_STATE *dsp_state, float *inbuffer, float *outbuffer, unsigned int length,
                       int inchannels, int outchannels) {
  if (dsp_state == nullptr) return FMOD_ERR_MEMORY;
  // The unit never alters the sound, and passes it on even when it cannot
  // measure: an unwritten output would be noise.
  BPMCounterPassThrough(inbuffer, outbuffer, length, inchannels, outchannels);

  auto *unit = reinterpret_cast<FMOD::DSP *>(dsp_state->instance);
  // Faults that would repeat every block: reported once.
  if (unit == nullptr) {
    static std::atomic<bool> reported{false};
    audioLogOnce(reported, "NO fdsp!\n");
    return FMOD_OK;
  }
  void *userData = nullptr;
  // A failed lookup is treated like missing user data, so both end in the single report below.
  if (unit->getUserData(&userData) != FMOD_OK) userData = nullptr;
  auto *detector = static_cast<BPMDetect *>(userData);
  if (detector == nullptr) {
    static std::atomic<bool> reported{false};
    audioLogOnce(reported, "NO bpm!\n");
    return FMOD_OK;
  }
  // A deck that plays through its time stretcher feeds the detector from its
  // song reader instead.
  if (detector->isFedByUnit()) BPMCounterFeed(*detector, inbuffer, length, inchannels);
  return FMOD_OK;
}
