#include "time_stretcher.hpp"

#include <algorithm>
#include <cmath>
#include <new>

namespace vtts {

namespace {

static_assert(std::atomic<float>::is_always_lock_free, "settings must reach the reader lock-free");
static_assert(std::atomic<int>::is_always_lock_free, "settings must reach the reader lock-free");
static_assert(std::atomic<uint32_t>::is_always_lock_free, "settings must reach the reader lock-free");

constexpr int kDefaultSampleRate = 44100;
constexpr int kDefaultChannels = 2;

// How far the source position of the stretched audio may stray from what
// the engine's buffer levels suggest: SoundTouch's splice search window plus
// overlap, or Rubber Band's hop, with margin.
constexpr double kMatchRadiusSeconds = 0.06;

// Input given to SoundTouch per feed. Small at slow tempos so that one feed
// never makes a burst of many sequences (which would grow its buffers).
int feedChunkFrames(double stretchTempo) {
  const int frames = static_cast<int>(stretchTempo * SourceRing::kPullFrames);
  return std::clamp(frames, 64, SourceRing::kPullFrames);
}

bool isOriginal(float tempo, float key) { return tempo == 1.0f && key == 1.0f; }

}  // namespace

TimeStretcher::TimeStretcher(vt_ts_pull_callback pull, void *user) : ring_(pull, user) {
  if (configure(kDefaultSampleRate, kDefaultChannels) == -13) throw std::bad_alloc();
  restartAudio();
}

// ---------------------------------------------------------------- control side

void TimeStretcher::requestReset() {
  targetTempo_.store(1.0f, std::memory_order_relaxed);
  targetKey_.store(1.0f, std::memory_order_relaxed);
  targetSampleRate_.store(kDefaultSampleRate, std::memory_order_relaxed);
  announcedChannels_.store(kDefaultChannels, std::memory_order_relaxed);
  // The engine asked for since the last reset is the one this reset brings.
  targetEngine_.store(requestedEngine_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  resetCount_.fetch_add(1, std::memory_order_release);
}

int TimeStretcher::setParam(int id, float value) {
  switch (id) {
    case VT_TS_PARAM_CLEAR:
      clearCount_.fetch_add(1, std::memory_order_release);
      return 1;
    case VT_TS_PARAM_RESERVED:
      return 0;
    case VT_TS_PARAM_TEMPO:
    case VT_TS_PARAM_KEY:
    case VT_TS_PARAM_SAMPLE_RATE:
    case VT_TS_PARAM_CHANNELS:
    case VT_TS_PARAM_ENGINE:
      break;
    default:
      return -4;
  }
  if (std::isnan(value)) return -4;
  if (id == VT_TS_PARAM_ENGINE) {
    const float engine = std::round(value);
    if (engine < VT_TS_ENGINE_SOUNDTOUCH || engine > VT_TS_ENGINE_RUBBERBAND_FINER) return -4;
    requestedEngine_.store(static_cast<int>(engine), std::memory_order_relaxed);
    return 1;
  }
  switch (id) {
    case VT_TS_PARAM_TEMPO:
      targetTempo_.store(std::clamp(value, VT_TS_MIN_TEMPO, VT_TS_MAX_TEMPO), std::memory_order_relaxed);
      break;
    case VT_TS_PARAM_KEY:
      targetKey_.store(std::clamp(value, VT_TS_MIN_KEY, VT_TS_MAX_KEY), std::memory_order_relaxed);
      break;
    case VT_TS_PARAM_SAMPLE_RATE: {
      // Clamped as a float first: converting an out-of-range float to int is
      // undefined.
      const float hz = std::clamp(value, static_cast<float>(VT_TS_MIN_SAMPLE_RATE),
                                  static_cast<float>(VT_TS_MAX_SAMPLE_RATE));
      targetSampleRate_.store(static_cast<int>(std::lround(hz)), std::memory_order_relaxed);
      break;
    }
    case VT_TS_PARAM_CHANNELS: {
      const float n = std::clamp(value, 1.0f, static_cast<float>(VT_TS_MAX_CHANNELS));
      announcedChannels_.store(static_cast<int>(std::lround(n)), std::memory_order_relaxed);
      break;
    }
  }
  return 1;
}

// ---------------------------------------------------------------- reading side

// Runs on the reading thread (the deck's stream thread). Takes no lock; see
// vt_ts.h for when it allocates.
int TimeStretcher::read(float *out, int frames, int channels, int bytesPerSample) {
  const std::size_t samples = static_cast<std::size_t>(frames) * channels;
  const int control = applyControl(channels, bytesPerSample);
  if (control < 0) {
    std::fill(out, out + samples, 0.0f);
    return control;
  }

  // A change glides in geometric steps across this read, ending exactly on
  // the target so that 1.0 is reached exactly.
  const float endTempo = targetTempo_.load(std::memory_order_relaxed);
  const float endKey = targetKey_.load(std::memory_order_relaxed);
  const float startTempo = tempo_;
  const float startKey = key_;
  const int steps = (frames + kSubBlockFrames - 1) / kSubBlockFrames;

  int result = 1;
  int done = 0;
  for (int step = 1; done < frames; ++step) {
    const int n = std::min(kSubBlockFrames, frames - done);
    if (step == steps) {
      tempo_ = endTempo;
      key_ = endKey;
    } else {
      const double t = static_cast<double>(step) / steps;
      tempo_ = static_cast<float>(startTempo * std::pow(endTempo / startTempo, t));
      key_ = static_cast<float>(startKey * std::pow(endKey / startKey, t));
    }

    const bool fading = fadeDone_ < fadeFrames_;
    int rc = 1;
    if (!fading && road_ == Road::kPassThrough && !isOriginal(tempo_, key_)) {
      rc = beginStretch();
    } else if (!fading && road_ == Road::kStretch && isOriginal(tempo_, key_) &&
               isOriginal(endTempo, endKey)) {
      bool started = false;
      rc = beginPassThrough(&started);
    }
    float *block = out + static_cast<std::size_t>(done) * channels;
    if (rc >= 0) {
      rc = road_ == Road::kPassThrough ? renderPassThrough(block, n) : renderStretch(block, n);
    }
    if (rc < 0) {
      std::fill(block, out + samples, 0.0f);
      tempo_ = endTempo;
      key_ = endKey;
      result = rc;
      break;
    }
    mixCrossfade(block, n);
    done += n;
  }
  return result;
}

int TimeStretcher::applyControl(int channels, int bytesPerSample) {
  bool fresh = false;
  const uint32_t resets = resetCount_.load(std::memory_order_acquire);
  if (resets != seenReset_) {
    seenReset_ = resets;
    fresh = true;
  }
  const uint32_t clears = clearCount_.load(std::memory_order_acquire);
  if (clears != seenClear_) {
    seenClear_ = clears;
    fresh = true;
  }
  const int sampleRate = targetSampleRate_.load(std::memory_order_relaxed);
  const int engine = targetEngine_.load(std::memory_order_relaxed);
  if (channels != channels_ || sampleRate != sampleRate_ || engine != engineKind_) {
    const int rc = configure(sampleRate, channels);
    if (rc < 0) return rc;
    fresh = true;
  }
  if (bytesPerSample != bytesPerSample_) {
    bytesPerSample_ = bytesPerSample;
    ring_.setBytesPerSample(bytesPerSample);
    fresh = true;
  }
  if (fresh) {
    // Nothing to glide from: the new settings hold from the first frame.
    tempo_ = targetTempo_.load(std::memory_order_relaxed);
    key_ = targetKey_.load(std::memory_order_relaxed);
    restartAudio();
  }
  return 1;
}

// The only place that allocates after construction: a new sample rate,
// channel count or engine.
int TimeStretcher::configure(int sampleRate, int channels) {
  const int engine = targetEngine_.load(std::memory_order_relaxed);
  channels_ = 0;  // stays 0 if anything below fails, so the next read retries
  sampleRate_ = 0;
  try {
    ring_.configure(channels);
    ring_.setBytesPerSample(bytesPerSample_);
    resampler_.configure(channels);
    fadeOut_.assign(static_cast<std::size_t>(kCrossfadeFrames) * channels, 0.0f);
    const int radius = static_cast<int>(sampleRate * kMatchRadiusSeconds);
    monoScratch_.assign(static_cast<std::size_t>(2 * radius + 2 * kCrossfadeFrames), 0.0f);
    if (!engine_ || engine != engineKind_) {
      engineKind_ = -1;  // stays unset if the new engine cannot be made
      engine_.reset();
      engine_ = makeStretchEngine(static_cast<EngineKind>(engine));
    }
    engine_->configure(sampleRate, channels);
    stretchTempo_ = -1.0;
    engineKind_ = engine;
  } catch (const std::bad_alloc &) {
    return -13;
  } catch (...) {
    return -5;
  }
  sampleRate_ = sampleRate;
  channels_ = channels;
  return 1;
}

void TimeStretcher::restartAudio() {
  ring_.restart();
  engine_->clear();
  resampler_.reset();
  fadeFrames_ = 0;
  fadeDone_ = 0;
  passPos_ = 0;
  feedPos_ = 0;
  road_ = isOriginal(tempo_, key_) ? Road::kPassThrough : Road::kStretch;
}

void TimeStretcher::setStretchTempo(double tempoOverKey) {
  if (tempoOverKey != stretchTempo_) {
    engine_->setTempo(tempoOverKey);
    stretchTempo_ = tempoOverKey;
  }
}

int TimeStretcher::renderPassThrough(float *out, int frames) {
  const int rc = ring_.pullUntil(passPos_ + frames);
  if (rc < 0) return rc;
  ring_.copy(passPos_, frames, out);
  passPos_ += frames;
  return 1;
}

int TimeStretcher::renderStretch(float *out, int frames) {
  const double key = key_;
  setStretchTempo(static_cast<double>(tempo_) / key_);
  const int needed = resampler_.framesNeeded(frames, key);
  while (resampler_.bufferedFrames() < needed) {
    const int space = resampler_.writableFrames();
    if (space <= 0) return -5;  // cannot happen with the sizes chosen; never overrun
    const int got = engine_->receive(resampler_.writePointer(), space);
    resampler_.commit(got);
    if (got > 0) continue;

    int left = feedChunkFrames(stretchTempo_);
    const int rc = ring_.pullUntil(feedPos_ + left);
    if (rc < 0) return rc;
    while (left > 0) {
      int run = 0;
      const float *src = ring_.contiguous(feedPos_, left, &run);
      engine_->put(src, run);
      feedPos_ += run;
      left -= run;
    }
  }
  resampler_.process(out, frames, key);
  // Overlap-add and interpolation can overshoot a full-scale source slightly.
  const std::size_t samples = static_cast<std::size_t>(frames) * channels_;
  for (std::size_t i = 0; i < samples; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
  return 1;
}

// Leaving pass-through: the engine starts fresh at the pass-through position
// (its first output frame is that source frame, so the two roads agree), and the
// pass-through audio that would have come next fades out.
int TimeStretcher::beginStretch() {
  const int rc = ring_.pullUntil(passPos_ + kCrossfadeFrames);
  if (rc < 0) return rc;
  ring_.copy(passPos_, kCrossfadeFrames, fadeOut_.data());
  fadeFrames_ = kCrossfadeFrames;
  fadeDone_ = 0;
  engine_->clear();
  resampler_.reset();
  feedPos_ = passPos_;
  road_ = Road::kStretch;
  return 1;
}

// Back to pass-through once tempo and key are 1.0: the next stretched frames
// fade out while the source fades in from the position that matches them
// best. The engine's account of what it holds gives that position to within
// its splice window or hop; a correlation search finds the exact frame.
int TimeStretcher::beginPassThrough(bool *started) {
  *started = false;
  const int64_t held = static_cast<int64_t>(std::ceil(engine_->heldSourceFrames() + resampler_.framesAhead()));
  const int64_t guess = feedPos_ - held;
  const int64_t radius = static_cast<int64_t>(sampleRate_ * kMatchRadiusSeconds);
  // The search looks back into the ring; if the engine still holds more than
  // the ring keeps (just after extreme settings) stay on the stretch road a
  // little longer, it drains at tempo 1.0.
  if (guess - radius < ring_.oldest() + 2 * SourceRing::kPullFrames) return 1;

  for (int made = 0; made < kCrossfadeFrames;) {
    const int n = std::min(KeyResampler::kMaxBlockFrames, kCrossfadeFrames - made);
    const int rc = renderStretch(fadeOut_.data() + static_cast<std::size_t>(made) * channels_, n);
    if (rc < 0) return rc;
    made += n;
  }
  const int rc = ring_.pullUntil(guess + radius + kCrossfadeFrames);
  if (rc < 0) return rc;

  passPos_ = findMatchingSource(fadeOut_.data(), kCrossfadeFrames, guess, radius);
  fadeFrames_ = kCrossfadeFrames;
  fadeDone_ = 0;
  engine_->clear();
  resampler_.reset();
  road_ = Road::kPassThrough;
  *started = true;
  return 1;
}

// The source frame in guess +- radius where `audio` (interleaved, `frames`
// long) matches best by normalised cross-correlation of the channel sums.
int64_t TimeStretcher::findMatchingSource(const float *audio, int frames, int64_t guess,
                                          int64_t radius) {
  const int ch = channels_;
  const int64_t first = std::max<int64_t>(guess - radius, std::max<int64_t>(ring_.oldest(), 0));
  const int64_t last = std::min<int64_t>(guess + radius, ring_.end() - frames);
  if (last < first) return std::clamp<int64_t>(guess, ring_.oldest(), ring_.end());

  // Channel sums: the target first, then the source span after it.
  const int span = static_cast<int>(last - first) + frames;
  float *target = monoScratch_.data();
  float *source = target + frames;
  if (static_cast<std::size_t>(frames + span) > monoScratch_.size()) return guess;
  double targetEnergy = 0.0;
  for (int i = 0; i < frames; ++i) {
    float s = 0.0f;
    for (int c = 0; c < ch; ++c) s += audio[static_cast<std::size_t>(i) * ch + c];
    target[i] = s;
    targetEnergy += static_cast<double>(s) * s;
  }
  // Silence matches anywhere equally; the estimate is the best we have.
  if (targetEnergy < 1e-12) return guess;
  for (int i = 0; i < span;) {
    int run = 0;
    const float *src = ring_.contiguous(first + i, span - i, &run);
    for (int k = 0; k < run; ++k) {
      float s = 0.0f;
      for (int c = 0; c < ch; ++c) s += src[static_cast<std::size_t>(k) * ch + c];
      source[i + k] = s;
    }
    i += run;
  }

  double energy = 0.0;
  for (int i = 0; i < frames; ++i) energy += static_cast<double>(source[i]) * source[i];
  double bestScore = -1e300;
  int64_t best = guess;
  for (int64_t q = first; q <= last; ++q) {
    const float *s = source + (q - first);
    float dot = 0.0f;
    for (int i = 0; i < frames; ++i) dot += target[i] * s[i];
    const double score = dot / std::sqrt(energy + 1e-9);
    if (score > bestScore) {
      bestScore = score;
      best = q;
    }
    // Slide the window's energy by one frame.
    if (q == last) break;
    energy += static_cast<double>(s[frames]) * s[frames] - static_cast<double>(s[0]) * s[0];
    if (energy < 0.0) energy = 0.0;
  }
  return best;
}

void TimeStretcher::mixCrossfade(float *out, int frames) {
  const int ch = channels_;
  for (int i = 0; i < frames && fadeDone_ < fadeFrames_; ++i, ++fadeDone_) {
    const float in =
        static_cast<float>(0.5 - 0.5 * std::cos(M_PI * (fadeDone_ + 0.5) / fadeFrames_));
    const float *old = fadeOut_.data() + static_cast<std::size_t>(fadeDone_) * ch;
    float *o = out + static_cast<std::size_t>(i) * ch;
    for (int c = 0; c < ch; ++c) o[c] = in * o[c] + (1.0f - in) * old[c];
  }
}

}  // namespace vtts
