// Per-block cost of the live tempo unit and the automatic gain on the mixer
// thread, swept over block sizes. The "x_realtime" counter says how many
// times faster than the audio plays (at 44100 Hz) the work runs: 1000 means
// it takes 0.1 % of the mixer's time (shown with the library's "/s" rate mark).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "deck/gain/auto_gain_control.hpp"
#include "deck/tempo/bpm_counter.hpp"
#include "deck/tempo/bpm_detect.hpp"
#include "engine/audio_log.hpp"

// The unit logs only when it has no detector; the benchmark always gives one.
void audioLogOnce(std::atomic<bool> &, const char *, ...) {}

namespace {

constexpr int kRate = 44100;

std::vector<float> beatAudio(size_t frames) {
  std::vector<float> out(2 * frames);
  const double period = 60.0 * kRate / 120.0;
  for (size_t f = 0; f < frames; ++f) {
    const double t = std::fmod(static_cast<double>(f), period) / kRate;
    const auto v = static_cast<float>(0.8 * std::exp(-t / 0.02) * std::sin(2.0 * M_PI * 1000.0 * t));
    out[2 * f] = v;
    out[2 * f + 1] = v;
  }
  return out;
}

void setBudget(benchmark::State &state, unsigned int frames) {
  // Seconds of audio handled per second of processor time.
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_TempoUnitBlock(benchmark::State &state) {
  const auto frames = static_cast<unsigned int>(state.range(0));
  const auto audio = beatAudio(static_cast<size_t>(kRate) * 20);
  BPMDetect detector(2, kRate);
  // Warm up past the correlation window so that every block does full work.
  size_t pos = 0;
  const size_t total = audio.size() / 2;
  for (int i = 0; i < 200; ++i, pos = (pos + frames) % (total - frames)) {
    BPMCounterFeed(detector, audio.data() + 2 * pos, frames, 2);
  }
  std::vector<float> out(2 * frames);
  for (auto _ : state) {
    BPMCounterPassThrough(audio.data() + 2 * pos, out.data(), frames, 2, 2);
    BPMCounterFeed(detector, audio.data() + 2 * pos, frames, 2);
    benchmark::DoNotOptimize(out.data());
    pos = (pos + frames) % (total - frames);
  }
  setBudget(state, frames);
}
BENCHMARK(BM_TempoUnitBlock)->Arg(256)->Arg(1024)->Arg(4096);

// The live tempo of a deck that plays through its time stretcher: the song
// reader feeds the detector 16-bit song audio on the stream thread.
void BM_TempoSongFeedBlock(benchmark::State &state) {
  const auto frames = static_cast<unsigned int>(state.range(0));
  const auto audio = beatAudio(static_cast<size_t>(kRate) * 20);
  std::vector<int16_t> pcm(audio.size());
  for (size_t i = 0; i < audio.size(); ++i) pcm[i] = static_cast<int16_t>(audio[i] * 32767.0f);
  BPMDetect detector(2, kRate);
  size_t pos = 0;
  const size_t total = pcm.size() / 2;
  for (int i = 0; i < 200; ++i, pos = (pos + frames) % (total - frames)) BPMSongFeed(detector, pcm.data() + 2 * pos, frames, 2, 2);
  for (auto _ : state) {
    BPMSongFeed(detector, pcm.data() + 2 * pos, frames, 2, 2);
    pos = (pos + frames) % (total - frames);
  }
  setBudget(state, frames);
}
BENCHMARK(BM_TempoSongFeedBlock)->Arg(1024)->Arg(4096);

void BM_AutoGainBlock(benchmark::State &state) {
  const auto frames = static_cast<unsigned int>(state.range(0));
  CAutoGainControl agc;
  agc.setAttackDelay(10, 200, kRate);
  agc.setOutputLevel(-20.0f);
  agc.enable(true);
  std::vector<float> block(2 * frames, 0.05f);
  for (auto _ : state) {
    agc.Apply(block.data(), static_cast<unsigned int>(block.size()), 2);
    benchmark::DoNotOptimize(block.data());
  }
  setBudget(state, frames);
}
BENCHMARK(BM_AutoGainBlock)->Arg(256)->Arg(1024)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
