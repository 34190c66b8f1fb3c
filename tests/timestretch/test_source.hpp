// Generated source audio for the time-stretch tests, delivered through the
// pull callback in 16-bit or 8-bit form, with an account of what was pulled.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vt_ts.h"

namespace vtts_test {

// Interleaved float frames in -1..1.
struct Signal {
  int channels = 1;
  std::vector<float> samples;
  int64_t frames() const { return static_cast<int64_t>(samples.size()) / channels; }
  float at(int64_t frame, int channel) const {
    if (frame < 0 || frame >= frames()) return 0.0f;
    return samples[static_cast<std::size_t>(frame * channels + channel)];
  }
};

inline Signal sine(double hz, double amplitude, int rate, double seconds, int channels) {
  Signal s;
  s.channels = channels;
  const int64_t n = static_cast<int64_t>(seconds * rate);
  s.samples.resize(static_cast<std::size_t>(n * channels));
  for (int64_t i = 0; i < n; ++i) {
    const float v = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * i / rate));
    for (int c = 0; c < channels; ++c) s.samples[static_cast<std::size_t>(i * channels + c)] = v;
  }
  return s;
}

// Noise through a one-pole low-pass (`smoothing` near 1 = darker): it has a
// single clear correlation peak, so where it came from can be found again.
inline Signal lowPassedNoise(double amplitude, int rate, double seconds, int channels,
                             unsigned seed, double smoothing = 0.8) {
  Signal s;
  s.channels = channels;
  const int64_t n = static_cast<int64_t>(seconds * rate);
  s.samples.resize(static_cast<std::size_t>(n * channels));
  std::mt19937 gen(seed);
  std::normal_distribution<double> dist(0.0, 1.0);
  std::vector<double> y(static_cast<std::size_t>(channels), 0.0);
  // Scale so the level lands near `amplitude` RMS * 3 peak.
  const double gain = amplitude / 3.0 * std::sqrt((1 + smoothing) / (1 - smoothing));
  for (int64_t i = 0; i < n; ++i) {
    for (int c = 0; c < channels; ++c) {
      y[c] = smoothing * y[c] + (1 - smoothing) * dist(gen);
      const double v = std::clamp(y[c] * gain, -1.0, 1.0);
      s.samples[static_cast<std::size_t>(i * channels + c)] = static_cast<float>(v);
    }
  }
  return s;
}

// Plays a Signal through the pull callback, quantised to the chosen width.
class TestSource {
 public:
  TestSource(Signal signal, int bytesPerSample) : signal_(std::move(signal)), bytes_(bytesPerSample) {}

  static int pull(void *buffer, unsigned int byteCount, unsigned int *outByteCount, void *user) {
    if (user == nullptr) return -5;
    return static_cast<TestSource *>(user)->deliver(buffer, byteCount, outByteCount);
  }

  void seek(int64_t frame) { pos_ = frame; }
  int64_t position() const { return pos_; }
  int64_t pulledFrames() const { return pulledBytes_ / (bytes_ * signal_.channels); }
  int pulls() const { return pulls_; }
  int bytesPerSample() const { return bytes_; }
  int channels() const { return signal_.channels; }
  const Signal &signal() const { return signal_; }
  // The value the component should see for a sample after quantisation.
  float quantised(int64_t frame, int channel) const { return quantise(signal_.at(frame, channel)); }
  void failNextPulls(int count, int code) {
    failures_ = count;
    failCode_ = code;
  }

  float quantise(float v) const {
    if (bytes_ == 2) return static_cast<float>(toInt16(v)) / 32768.0f;
    return static_cast<float>(toInt8(v)) / 128.0f;
  }
  static int16_t toInt16(float v) {
    return static_cast<int16_t>(std::clamp(std::lrint(v * 32768.0), -32768L, 32767L));
  }
  static int8_t toInt8(float v) {
    return static_cast<int8_t>(std::clamp(std::lrint(v * 128.0), -128L, 127L));
  }

 private:
  int deliver(void *buffer, unsigned int byteCount, unsigned int *outByteCount) {
    ++pulls_;
    if (failures_ > 0) {
      --failures_;
      return failCode_;
    }
    const int ch = signal_.channels;
    const unsigned int frames = byteCount / static_cast<unsigned>(bytes_ * ch);
    auto *out = static_cast<unsigned char *>(buffer);
    for (unsigned int f = 0; f < frames; ++f) {
      for (int c = 0; c < ch; ++c) {
        const float v = signal_.at(pos_ + f, c);
        const std::size_t idx = static_cast<std::size_t>(f) * ch + c;
        if (bytes_ == 2) {
          const int16_t s = toInt16(v);
          std::memcpy(out + 2 * idx, &s, 2);
        } else {
          out[idx] = static_cast<unsigned char>(toInt8(v));
        }
      }
    }
    pos_ += frames;
    pulledBytes_ += byteCount;
    *outByteCount = byteCount;  // also past the end, as the deck's reader does
    return 1;
  }

  Signal signal_;
  int bytes_;
  int64_t pos_ = 0;
  int64_t pulledBytes_ = 0;
  int pulls_ = 0;
  int failures_ = 0;
  int failCode_ = -1;
};

// Owns a vt_ts instance for one test.
class Stretcher {
 public:
  Stretcher(vt_ts_pull_callback pull, void *user) { create_result_ = vt_ts_create(pull, user, &h_); }
  explicit Stretcher(TestSource &src) : Stretcher(&TestSource::pull, &src) {}
  ~Stretcher() {
    if (h_ != nullptr) vt_ts_release(h_);
  }
  Stretcher(const Stretcher &) = delete;
  Stretcher &operator=(const Stretcher &) = delete;
  vt_ts_handle get() const { return h_; }
  int createResult() const { return create_result_; }

  // Load order a deck uses.
  void load(int rate, int channels) {
    vt_ts_reset(h_);
    vt_ts_setparam(h_, VT_TS_PARAM_TEMPO, 1.0f);
    vt_ts_setparam(h_, VT_TS_PARAM_RESERVED, 1.0f);
    vt_ts_setparam(h_, VT_TS_PARAM_KEY, 1.0f);
    vt_ts_setparam(h_, VT_TS_PARAM_SAMPLE_RATE, static_cast<float>(rate));
    vt_ts_setparam(h_, VT_TS_PARAM_CHANNELS, static_cast<float>(channels));
  }

 private:
  vt_ts_handle h_ = nullptr;
  int create_result_ = 0;
};

// A test name part for a ratio: 1.08 -> "1080" (thousandths).
inline std::string ratioName(float r) { return std::to_string(std::lround(r * 1000.0)); }

// Frequency from positive-going zero crossings, interpolated between samples.
inline double zeroCrossingHz(const std::vector<float> &x, int channels, int channel, int rate) {
  double first = -1, last = -1;
  int crossings = 0;
  const std::size_t n = x.size() / channels;
  for (std::size_t i = 1; i < n; ++i) {
    const float a = x[(i - 1) * channels + channel];
    const float b = x[i * channels + channel];
    if (a < 0.0f && b >= 0.0f) {
      const double t = (i - 1) + a / (a - b);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0.0;
  return (crossings - 1) * rate / (last - first);
}

}  // namespace vtts_test
