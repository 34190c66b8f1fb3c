// The deck's stream pipeline: the main output's user stream asks for bytes,
// the deck reads them from its time stretcher, which pulls raw PCM from the
// song reader (the song with its loop). A seek of the playing deck is served
// here: its new place replaces what the output's ring has queued, so that
// it is heard at once, crossfaded from what was heard.
// Everything here runs on the main card's stream thread and takes no deck
// lock.
#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "deck/player.hpp"
#include "deck/tempo/bpm_counter.hpp"
#include "deck/tempo/bpm_detect.hpp"
#include "deck/transport_fade.hpp"
#include "engine/audio_log.hpp"
#include "soundlib_streams.h"
#include "vt_ts.h"

namespace {

// Float to a 16-bit sample, truncated toward zero; values past full scale
// saturate, so a loud peak never wraps into a full-scale click.
inline int16_t toPcm16(float v) {
  float s = v * 32768.0f;
  if (!(s == s)) return 0;
  if (s >= 32767.0f) return 32767;
  if (s <= -32768.0f) return -32768;
  return static_cast<int16_t>(s);
}

// toPcm16 over a whole buffer, four samples at a time with the same
// arithmetic: NaN to 0, then saturation, then truncation.
void floatsToPcm16(const float *in, int16_t *out, size_t count) {
  const __m128 scale = _mm_set1_ps(32768.0f);
  const __m128 top = _mm_set1_ps(32767.0f);
  const __m128 bottom = _mm_set1_ps(-32768.0f);
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m128 a = _mm_mul_ps(_mm_loadu_ps(in + i), scale);
    __m128 b = _mm_mul_ps(_mm_loadu_ps(in + i + 4), scale);
    a = _mm_max_ps(_mm_min_ps(_mm_and_ps(a, _mm_cmpord_ps(a, a)), top), bottom);
    b = _mm_max_ps(_mm_min_ps(_mm_and_ps(b, _mm_cmpord_ps(b, b)), top), bottom);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packs_epi32(_mm_cvttps_epi32(a), _mm_cvttps_epi32(b)));
  }
  for (; i < count; ++i) out[i] = toPcm16(in[i]);
}

inline int8_t toPcm8(float v) {
  float s = v * 128.0f;
  if (!(s == s)) return 0;
  if (s >= 127.0f) return 127;
  if (s <= -128.0f) return -128;
  return static_cast<int8_t>(s);
}

}  // namespace

// Stream thread: fills `buffer` with `bytes` bytes of stretched audio in the
// song's own sample format.
int CPlayer::TimeStretchedStreamReader(void *buffer, unsigned int bytes, unsigned int *outBytes, void *user,
                                       FMOD::Sound *output) {
  CPlayer *self = static_cast<CPlayer *>(user);
  if (!self || !self->m_pConfig) return 1;
  CConfig &cfg = *self->m_pConfig;
  auto handle = static_cast<vt_ts_handle>(cfg.m_hTimeStretch);
  if (!handle) return 1;

  FMOD_SOUND_FORMAT format = FMOD_SOUND_FORMAT_PCM16;
  int channels = 2;
  if (cfg.m_pSound) cfg.m_pSound->getFormat(nullptr, &format, &channels, nullptr);
  if (channels < 1) channels = 2;
  const int bytesPerSample = format == FMOD_SOUND_FORMAT_PCM16 ? 2 : 1;
  const size_t samples = bytes / static_cast<unsigned>(bytesPerSample);
  if (self->m_streamFloats.size() < samples) {
    try {
      self->m_streamFloats.resize(samples);
    } catch (const std::bad_alloc &) {
      return -2;
    }
  }
  float *floats = self->m_streamFloats.data();
  const size_t frames = samples / static_cast<size_t>(channels);

  const uint32_t seek = self->m_seekSerial.load(std::memory_order_acquire);
  if (seek != self->m_servedSeek) {
    self->m_servedSeek = seek;
    self->m_song.jumpTo(self->m_seekTargetFrame.load(std::memory_order_relaxed));
    vt_ts_setparam(handle, VT_TS_PARAM_CLEAR, 0.0f);
    // What this read returns follows what is heard now, not the old
    // place's audio still queued in the output's ring (a ring's length, 93
    // ms at 44.1 kHz, ahead of the listener); the sound library fades from
    // the one into the other. The new place starts at this read's first
    // frame, and the channel's position jumps there when it is heard.
    if (output)
      soundlib_streams::replaceQueuedAudio(
          output, static_cast<unsigned int>(deck::transportFadeFrames(static_cast<int>(cfg.m_dBaseFrequency))));
    self->m_seekOutFrame.store(self->m_outFrames, std::memory_order_relaxed);
    self->m_seekServedSerial.store(seek, std::memory_order_release);
  }

  int result = vt_ts_read(handle, floats, static_cast<int>(frames), channels, bytesPerSample);
  self->m_outFrames += frames;
  if (bytesPerSample == 2) {
    floatsToPcm16(floats, static_cast<int16_t *>(buffer), samples);
  } else {
    int8_t *out = static_cast<int8_t *>(buffer);
    for (size_t i = 0; i < samples; ++i) out[i] = toPcm8(floats[i]);
  }
  if (outBytes) *outBytes = bytes;
  return result;
}

// Stream thread: the time stretcher's pull callback. It reports the song's
// first pull and its end once each, through the audio threads' log: a line a
// block would flood the log, and the debug log's own lock is one the stream
// thread may not wait on.
int CPlayer::StaticStreamReader(void *buffer, unsigned int bytes, unsigned int *outBytes, void *user) {
  if (!user) {
    static std::atomic<bool> reported{false};
    audioLogOnce(reported, "StaticStreamReader: no deck to read for\n");
    return -5;
  }
  CPlayer *self = static_cast<CPlayer *>(user);
  if (!self->m_pullStartLogged) {
    self->m_pullStartLogged = true;
    audioLogMsg("StaticStreamReader readData attempting to read %d bytes!\n", static_cast<int>(bytes));
  }
  const int result = self->FileStreamReader(buffer, bytes, outBytes);
  const bool pastEnd = self->m_song.pastEnd();
  if (pastEnd && !self->m_songEndLogged) audioLogMsg("StaticStreamReader: read past the song's end\n");
  self->m_songEndLogged = pastEnd;
  return result;
}

// Stream thread: reads straight from the song, whose read position is the
// time stretcher's source position. Reports the full count even at the end
// of the song so that the stretcher always sees whole blocks.
int CPlayer::FileStreamReader(void *buffer, unsigned int bytes, unsigned int *outBytes) {
  if (m_pConfig->m_pSound) {
    m_song.read(buffer, bytes);
    // The live tempo hears the song as it is, loops included.
    if (BPMDetect *detector = m_pConfig->m_pBPMDetect; detector && !detector->isFedByUnit()) {
      const int channels = std::max(m_pConfig->m_nChannels, 1);
      const int bytesPerSample = m_pConfig->m_nBytesPerSample == 1 ? 1 : 2;
      BPMSongFeed(*detector, buffer, bytes / static_cast<unsigned>(channels * bytesPerSample), channels,
                  bytesPerSample);
    }
  }
  if (outBytes) *outBytes = bytes;
  return 1;
}

// Stream thread: the main output's stream was positioned; the song and the
// time stretcher follow it, and a seek not served yet is taken as served
// (the channel's own seek flushed the stream).
void CPlayer::ChannelSeeked(unsigned int frame) {
  m_song.jumpTo(frame);
  if (m_pConfig->m_hTimeStretch)
    vt_ts_setparam(static_cast<vt_ts_handle>(m_pConfig->m_hTimeStretch), VT_TS_PARAM_CLEAR, 0.0f);
  m_outFrames = frame;
  m_servedSeek = m_seekSerial.load(std::memory_order_acquire);
  m_seekServedSerial.store(m_servedSeek, std::memory_order_release);
}

FMOD_RESULT CPlayer::playstream(FMOD_SOUND *sound, void *data, unsigned int datalen) {
  FMOD::Sound *song = reinterpret_cast<FMOD::Sound *>(sound);
  void *user = nullptr;
  song->getUserData(&user);
  if (!user) return FMOD_ERR_INVALID_PARAM;
  unsigned int read = 0;
  return song->readData(data, datalen, &read);
}
