/*
 * Runs the beat detector over PCM held in memory and builds synthetic click tracks to feed it.
 * Beat times become decaying clicks over faint noise, the samples go through one full detector
 * session from init to deinit, and the events found come back as seconds for comparison. The
 * session's calls must keep their order, since the configuration step supplies the block size used
 * for feeding.
 */
#include "beat_detection_support.hpp"

#include <algorithm>
#include <cmath>
#include <random>

namespace beattest {

Analysis analyse(const std::vector<int16_t> &interleaved, int channels, int rate, unsigned mode) {
  Analysis a;
  a.initResult = VT_InitBeatDetection(mode);
  const size_t frames = interleaved.size() / channels;
  a.configResult = VT_SetConfig(channels, static_cast<float>(rate), static_cast<unsigned>(frames), &a.blockBytes);
  if (a.configResult == 1 && a.blockBytes > 0) {
    // Counts samples over all channels: 4096 bytes would be 2048 samples, or 1024 stereo frames.
    const size_t blockSamples = a.blockBytes / sizeof(int16_t);
    // Whole blocks only, as the engine feeds: the last part block is left out.
    for (size_t at = 0; at + blockSamples <= interleaved.size(); at += blockSamples) {
      VT_PutFrame(interleaved.data() + at, a.blockBytes);
    }
  }
  VT_FinishProcessing();
  BeatEvent *first = nullptr;
  unsigned count = 0;
  a.findResult = VT_FindBeats(&a.bpm, &first, &count);
  for (BeatEvent *e = first; e; e = e->next) {
    BeatEvent copy = *e;
    // The detector's list is deleted below, so a kept link would dangle.
    copy.next = nullptr;
    a.events.push_back(copy);
  }
  VT_DeleteBeats(first);
  a.deinitResult = VT_DeInitBeatDetection();
  return a;
}

std::vector<int16_t> clicks(const std::vector<double> &seconds, double length, int channels, int rate) {
  const size_t frames = static_cast<size_t>(length * rate);
  std::vector<double> mono(frames, 0.0);
  // The fixed seed repeats the same noise on every run.
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0.0, 0.002);
  for (double &v : mono) v = noise(rng);
  const double kPi = 3.14159265358979323846;
  for (double t : seconds) {
    const size_t start = static_cast<size_t>(std::llround(t * rate));
    for (size_t i = 0; i < static_cast<size_t>(rate * 0.06) && start + i < frames; ++i) {
      const double s = static_cast<double>(i) / rate;
      // Added, not assigned, so clicks closer than 60 ms overlap; one click alone stays below 0.9.
      mono[start + i] += 0.5 * std::exp(-s * 80) * std::sin(2 * kPi * 2000 * s) +
                         0.4 * std::exp(-s * 30) * std::sin(2 * kPi * 60 * s);
    }
  }
  std::vector<int16_t> out(frames * channels);
  for (size_t f = 0; f < frames; ++f) {
    const auto v = static_cast<int16_t>(std::lround(std::clamp(mono[f], -1.0, 1.0) * 32000));
    for (int c = 0; c < channels; ++c) out[f * channels + c] = v;
  }
  return out;
}

// The end is exclusive: 120 bpm from 0.5 until 2.0 gives 0.5, 1.0 and 1.5.
std::vector<double> beatTimes(double bpm, double first, double until) {
  std::vector<double> t;
  for (double at = first; at < until; at += 60.0 / bpm) t.push_back(at);
  return t;
}

std::vector<double> eventSeconds(const Analysis &analysis) {
  std::vector<double> s;
  for (const BeatEvent &e : analysis.events) s.push_back(e.keyDown / 1000.0);
  return s;
}

}  // namespace beattest
