// The key-lock engines side by side on the same generated audio, in one run:
// our component on SoundTouch, on Rubber Band R2 and on Rubber Band R3 (read
// in 1024-frame blocks as a deck reads it), beside the command-line tools
// `soundstretch` and `rubberband` (R2, and R3 with --fine) file to file.
//
// Quality (stereo 44.1 kHz; the key is kept, only the tempo changes):
//   pitch     a 440 Hz tone at tempo 0.92 and 1.08: the error of the whole
//             middle in cents, and the largest error of any 0.5 s window
//   clicks    2 kHz clicks decaying over 4 ms, tempo 1.08: onset rise time
//             (10 % to 90 % of the peak of a 0.5 ms envelope, median), the
//             peak kept (median output peak / source peak) and the pre-echo
//             (loudest sample 30 to 5 ms before an onset, dB of the peak)
//   drums     kick and snare at 120 BPM, tempo 1.08: the spectral-flux peak
//             ratio (mean flux at the onsets / mean flux), as a share of the
//             source's (1.0: as sharp as the source); clicks and drums again
//             at tempo 0.80 and 1.30
//   chord     a sustained A major chord (four partials), tempo 1.08: what is
//             left after removing the partials (+- 6 Hz), dB of the total
//   stereo    a centred mix (chord, bass, drums, noise bed the same on both
//             channels), tempo 1.08: side / mid energy in dB (-inf: the
//             image stays a point) and the channels' correlation
// Cost:
//   cpu       N = 1, 4, 8 instances reading at once, one thread each: CPU
//             per second of output (thread CPU time), against soundstretch
//             (and the rubberband tool) on the same audio in the same run
//   memory    heap per instance once it is set up for the format
//   latency   tempo 0.8 to 1.25 in the middle of a click train every 100
//             ms: how late the onsets after the change are against an
//             instant change, as time from the change
//
//   bin/bench_keylock_engines [quick]     quick: 10 s of audio per measure instead of 30
#include <fftw3.h>
#include <malloc.h>
#include <pthread.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "soundstretch_reference.hpp"
#include "vt_ts.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kReadFrames = 1024;

using Audio = std::vector<float>;  // interleaved stereo

double g_seconds = 30.0;

// ---------------------------------------------------------------- signals

Audio tone(double seconds) {
  Audio a(static_cast<std::size_t>(seconds * kRate) * kChannels);
  for (std::size_t i = 0; i < a.size() / 2; ++i) a[2 * i] = a[2 * i + 1] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440.0 * i / kRate));
  return a;
}

std::vector<double> clickTimes(double seconds, double every) {
  std::vector<double> t;
  for (double at = 0.25; at < seconds - 0.3; at += every) t.push_back(at);
  return t;
}

Audio clicks(double seconds, double every) {
  Audio a(static_cast<std::size_t>(seconds * kRate) * kChannels, 0.0f);
  for (double at : clickTimes(seconds, every)) {
    const std::size_t from = static_cast<std::size_t>(at * kRate);
    for (int i = 0; i < kRate / 50; ++i) {
      const float v = static_cast<float>(0.8 * std::exp(-i / (0.004 * kRate)) * std::sin(2 * M_PI * 2000.0 * i / kRate));
      a[2 * (from + i)] = a[2 * (from + i) + 1] = v;
    }
  }
  return a;
}

Audio drums(double seconds) {
  Audio a(static_cast<std::size_t>(seconds * kRate) * kChannels, 0.0f);
  std::mt19937 gen(3);
  std::normal_distribution<double> noise(0.0, 1.0);
  const double beat = 0.5;
  for (int k = 0; (k + 1) * beat < seconds - 0.3; ++k) {
    const std::size_t from = static_cast<std::size_t>((0.25 + k * beat) * kRate);
    const bool snare = k % 2 == 1;
    double phase = 0;
    for (int i = 0; i < kRate / 4 && 2 * (from + i) + 1 < a.size(); ++i) {
      const double t = static_cast<double>(i) / kRate;
      double v;
      if (snare) {
        v = 0.4 * std::exp(-t / 0.03) * noise(gen) + 0.3 * std::exp(-t / 0.05) * std::sin(2 * M_PI * 190 * t);
      } else {
        phase += 2 * M_PI * (45.0 + 80.0 * std::exp(-t / 0.02)) / kRate;
        v = 0.8 * std::exp(-t / 0.12) * std::sin(phase);
      }
      a[2 * (from + i)] += static_cast<float>(v);
      a[2 * (from + i) + 1] += static_cast<float>(v);
    }
  }
  return a;
}

const double kChord[] = {220.0, 277.18, 329.63, 440.0};

Audio chord(double seconds) {
  Audio a(static_cast<std::size_t>(seconds * kRate) * kChannels);
  for (std::size_t i = 0; i < a.size() / 2; ++i) {
    double v = 0;
    for (double hz : kChord) v += 0.15 * std::sin(2 * M_PI * hz * i / kRate);
    a[2 * i] = a[2 * i + 1] = static_cast<float>(v);
  }
  return a;
}

Audio centredMix(double seconds) {
  Audio a = chord(seconds), d = drums(seconds);
  std::mt19937 gen(1);
  std::normal_distribution<double> noise(0.0, 0.03);
  for (std::size_t i = 0; i < a.size() / 2; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double bass = 0.2 * std::sin(2 * M_PI * 55.0 * (1 + static_cast<int>(t * 2) % 4 * 0.25) * t);
    const float v = static_cast<float>(std::clamp(0.6 * a[2 * i] + 0.5 * d[2 * i] + bass + noise(gen), -1.0, 1.0));
    a[2 * i] = a[2 * i + 1] = v;
  }
  return a;
}

// ---------------------------------------------------------------- engines

struct MemorySource {
  const Audio *audio;
  std::size_t pos = 0;  // in samples
};

int pullFromMemory(void *buffer, unsigned int bytes, unsigned int *delivered, void *user) {
  auto *src = static_cast<MemorySource *>(user);
  auto *out = static_cast<int16_t *>(buffer);
  const std::size_t n = bytes / 2;
  for (std::size_t i = 0; i < n; ++i, ++src->pos) {
    const float v = src->pos < src->audio->size() ? (*src->audio)[src->pos] : 0.0f;
    out[i] = static_cast<int16_t>(std::lrint(std::clamp(v * 32767.0f, -32768.0f, 32767.0f)));
  }
  *delivered = bytes;
  return 1;
}

vt_ts_handle openComponent(int engine, MemorySource *src) {
  vt_ts_handle h = nullptr;
  vt_ts_create(&pullFromMemory, src, &h);
  vt_ts_setparam(h, VT_TS_PARAM_ENGINE, static_cast<float>(engine));
  vt_ts_reset(h);
  vt_ts_setparam(h, VT_TS_PARAM_SAMPLE_RATE, static_cast<float>(kRate));
  vt_ts_setparam(h, VT_TS_PARAM_CHANNELS, static_cast<float>(kChannels));
  return h;
}

// The component at `tempo` (and optionally a second tempo from output
// frame `switchAt` on), for the source's length / tempo.
Audio runComponent(int engine, const Audio &in, double tempo, double tempo2 = 0, std::size_t switchAt = 0) {
  MemorySource src{&in};
  vt_ts_handle h = openComponent(engine, &src);
  vt_ts_setparam(h, VT_TS_PARAM_TEMPO, static_cast<float>(tempo));
  const std::size_t frames = static_cast<std::size_t>(in.size() / 2 / (tempo2 > 0 ? std::max(tempo, tempo2) : tempo)) -
                             kRate / 2;
  Audio out(frames / kReadFrames * kReadFrames * kChannels);
  for (std::size_t at = 0; at < out.size() / 2; at += kReadFrames) {
    if (tempo2 > 0 && at == switchAt) vt_ts_setparam(h, VT_TS_PARAM_TEMPO, static_cast<float>(tempo2));
    vt_ts_read(h, out.data() + at * kChannels, kReadFrames, kChannels, 2);
  }
  vt_ts_release(h);
  return out;
}

void writeWav(const std::string &path, const Audio &a) {
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = kChannels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  sf_write_float(f, a.data(), static_cast<sf_count_t>(a.size()));
  sf_close(f);
}

Audio readWav(const std::string &path) {
  SF_INFO info{};
  SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f || info.channels != kChannels) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  Audio a(static_cast<std::size_t>(info.frames) * kChannels);
  sf_read_float(f, a.data(), static_cast<sf_count_t>(a.size()));
  sf_close(f);
  return a;
}

// Runs a tool and answers its CPU seconds (user + system).
double runTool(std::vector<std::string> args) {
  const std::string tool = args[0];
  return benchkit::childCpuSeconds(std::move(args), tool, tool + " failed");
}

std::string g_dir;

struct Engine {
  const char *name;
  int component;  // VT_TS_ENGINE_*, or -1 for a tool
  std::function<std::vector<std::string>(const std::string &in, const std::string &out, double tempo)> tool;
};

std::vector<Engine> engines() {
  auto pct = [](double tempo) {
    char b[32];
    std::snprintf(b, sizeof b, "-tempo=%g", std::round((tempo - 1.0) * 1000.0) / 10.0);
    return std::string(b);
  };
  auto mult = [](double tempo) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", tempo);
    return std::string(b);
  };
  return {
      {"vt_ts SoundTouch", VT_TS_ENGINE_SOUNDTOUCH, nullptr},
      {"vt_ts Rubber Band R2", VT_TS_ENGINE_RUBBERBAND, nullptr},
      {"vt_ts Rubber Band R3", VT_TS_ENGINE_RUBBERBAND_FINER, nullptr},
      {"soundstretch", -1,
       [pct](const std::string &in, const std::string &out, double tempo) {
         return std::vector<std::string>{"soundstretch", in, out, pct(tempo)};
       }},
      {"rubberband (R2)", -1,
       [mult](const std::string &in, const std::string &out, double tempo) {
         return std::vector<std::string>{"rubberband", "-T", mult(tempo), in, out};
       }},
      {"rubberband --realtime R2", -1,
       [mult](const std::string &in, const std::string &out, double tempo) {
         return std::vector<std::string>{"rubberband", "--realtime", "-T", mult(tempo), in, out};
       }},
      {"rb --realtime, our R2 set", -1,
       [mult](const std::string &in, const std::string &out, double tempo) {
         return std::vector<std::string>{"rubberband", "--realtime", "--no-lamination", "-T", mult(tempo), in, out};
       }},
      {"rubberband --fine (R3)", -1,
       [mult](const std::string &in, const std::string &out, double tempo) {
         return std::vector<std::string>{"rubberband", "--fine", "-T", mult(tempo), in, out};
       }},
  };
}

Audio stretch(const Engine &e, const Audio &in, double tempo, double *cpuSeconds = nullptr) {
  if (e.component >= 0) return runComponent(e.component, in, tempo);
  const std::string src = g_dir + "/in.wav", dst = g_dir + "/out.wav";
  writeWav(src, in);
  const double cpu = runTool(e.tool(src, dst, tempo));
  if (cpuSeconds) *cpuSeconds = cpu;
  return readWav(dst);
}

// ---------------------------------------------------------------- measures

std::vector<float> channel(const Audio &a, int c, std::size_t from = 0, std::size_t frames = SIZE_MAX) {
  std::vector<float> x;
  for (std::size_t i = from; i < a.size() / 2 && i < from + frames; ++i) x.push_back(a[2 * i + c]);
  return x;
}

double zeroCrossingHz(const std::vector<float> &x) {
  double first = -1, last = -1;
  int n = 0;
  for (std::size_t i = 1; i < x.size(); ++i)
    if (x[i - 1] < 0 && x[i] >= 0) {
      const double t = (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0) first = t;
      last = t;
      ++n;
    }
  return n > 1 ? (n - 1) * kRate / (last - first) : 0.0;
}

void pitch(const Engine &e, double tempo, double *whole, double *worst) {
  const Audio out = stretch(e, tone(g_seconds), tempo);
  const std::size_t frames = out.size() / 2;
  const std::vector<float> mid = channel(out, 0, kRate, frames - 2 * kRate);
  *whole = 1200 * std::log2(zeroCrossingHz(mid) / 440.0);
  *worst = 0;
  for (std::size_t at = 0; at + kRate / 2 <= mid.size(); at += kRate / 4) {
    const std::vector<float> w(mid.begin() + at, mid.begin() + at + kRate / 2);
    *worst = std::max(*worst, std::fabs(1200 * std::log2(zeroCrossingHz(w) / 440.0)));
  }
}

// Onsets (frames) of channel 0: the 0.5 ms envelope rising past 30 % of the
// loudest after 50 ms below it.
std::vector<std::size_t> onsets(const std::vector<float> &x, std::vector<double> *env = nullptr) {
  const int w = kRate / 2000;
  std::vector<double> e(x.size(), 0.0);
  double sum = 0, peak = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sum += std::fabs(x[i]);
    if (i >= static_cast<std::size_t>(w)) sum -= std::fabs(x[i - w]);
    e[i] = sum / w;
    peak = std::max(peak, e[i]);
  }
  std::vector<std::size_t> on;
  std::size_t quiet = 0;
  for (std::size_t i = 0; i < e.size(); ++i) {
    if (e[i] > 0.3 * peak) {
      if (quiet > static_cast<std::size_t>(kRate / 20)) on.push_back(i);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  if (env) *env = e;
  return on;
}

struct Sharpness {
  double riseMs, peakKept, preEchoDb;
};

Sharpness clickSharpness(const Audio &a, double sourcePeak) {
  const std::vector<float> x = channel(a, 0);
  std::vector<double> e;
  const std::vector<std::size_t> on = onsets(x, &e);
  std::vector<double> rises, peaks;
  double pre = 0, loudest = 0;
  for (std::size_t o : on) {
    if (o < static_cast<std::size_t>(kRate / 20) || o + kRate / 50 > e.size()) continue;
    std::size_t p = o;
    for (std::size_t i = o; i < o + kRate / 50; ++i)
      if (e[i] > e[p]) p = i;
    std::size_t lo = p, hi = p;
    while (lo > o - kRate / 20 && e[lo] > 0.1 * e[p]) --lo;
    while (hi > lo && e[hi] > 0.9 * e[p]) --hi;
    rises.push_back((hi - lo) * 1000.0 / kRate);
    double xp = 0;
    for (std::size_t i = o - kRate / 200; i < o + kRate / 50; ++i) xp = std::max<double>(xp, std::fabs(x[i]));
    peaks.push_back(xp / sourcePeak);
    loudest = std::max(loudest, xp);
    for (std::size_t i = o - kRate * 30 / 1000; i < o - kRate * 5 / 1000; ++i) pre = std::max<double>(pre, std::fabs(x[i]));
  }
  if (rises.empty()) return {0, 0, 0};
  return {benchkit::median(rises), benchkit::median(peaks), 20 * std::log10(pre / loudest + 1e-12)};
}

// Mean spectral flux at the onsets over the mean flux (512-point frames,
// hop 128, Hann window).
double fluxPeakRatio(const Audio &a) {
  const std::vector<float> x = channel(a, 0);
  const int n = 512, hop = 128;
  float *in = fftwf_alloc_real(n);
  fftwf_complex *out = fftwf_alloc_complex(n / 2 + 1);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
  std::vector<double> prev(n / 2 + 1, 0.0), flux;
  for (std::size_t at = 0; at + n <= x.size(); at += hop) {
    for (int i = 0; i < n; ++i) in[i] = x[at + i] * static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * i / n));
    fftwf_execute(plan);
    double f = 0;
    for (int k = 0; k <= n / 2; ++k) {
      const double m = std::hypot(out[k][0], out[k][1]);
      f += std::max(0.0, m - prev[k]);
      prev[k] = m;
    }
    flux.push_back(f);
  }
  fftwf_destroy_plan(plan);
  fftwf_free(in);
  fftwf_free(out);
  double mean = 0;
  for (double f : flux) mean += f;
  mean /= static_cast<double>(flux.size());
  // The flux peaks: the largest value within 20 ms of each onset.
  double peaks = 0;
  int count = 0;
  for (std::size_t o : onsets(x)) {
    double p = 0;
    for (std::size_t k = o / hop > 4 ? o / hop - 4 : 0; k < std::min(flux.size(), o / hop + 4); ++k) p = std::max(p, flux[k]);
    peaks += p;
    ++count;
  }
  return count ? peaks / count / mean : 0.0;
}

// Residual energy after removing the chord's partials (+- 6 Hz), dB of the total.
double grainFloorDb(const Audio &a) {
  const int n = 1 << 17;
  const std::size_t from = a.size() / 4 - n / 2;
  if (from + n > a.size() / 2) return 0.0;
  double *in = fftw_alloc_real(n);
  fftw_complex *out = fftw_alloc_complex(n / 2 + 1);
  fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
  for (int i = 0; i < n; ++i) in[i] = a[2 * (from + i)] * (0.5 - 0.5 * std::cos(2 * M_PI * i / n));
  fftw_execute(plan);
  double total = 0, residual = 0;
  for (int k = 1; k <= n / 2; ++k) {
    const double hz = static_cast<double>(k) * kRate / n, p = out[k][0] * out[k][0] + out[k][1] * out[k][1];
    total += p;
    bool partial = false;
    for (double f : kChord) partial = partial || std::fabs(hz - f) < 6.0;
    if (!partial) residual += p;
  }
  fftw_destroy_plan(plan);
  fftw_free(in);
  fftw_free(out);
  return 10 * std::log10(residual / total + 1e-30);
}

void stereoImage(const Audio &a, double *sideDb, double *correlation) {
  double s = 0, m = 0, ll = 0, rr = 0, lr = 0;
  for (std::size_t i = kRate; i < a.size() / 2 - kRate; ++i) {
    const double l = a[2 * i], r = a[2 * i + 1];
    s += (l - r) * (l - r) / 4, m += (l + r) * (l + r) / 4;
    ll += l * l, rr += r * r, lr += l * r;
  }
  *sideDb = s > 0 ? 10 * std::log10(s / m) : -INFINITY;
  *correlation = lr / std::sqrt(ll * rr);
}

// CPU per second of output of `n` instances reading at once.
double componentCpu(int engine, const Audio &music, int n, double outputSeconds) {
  std::vector<double> cpu(static_cast<std::size_t>(n), 0.0);
  std::vector<std::thread> threads;
  for (int t = 0; t < n; ++t) {
    threads.emplace_back([&, t] {
      MemorySource src{&music, static_cast<std::size_t>(t) * kRate * kChannels};
      vt_ts_handle h = openComponent(engine, &src);
      vt_ts_setparam(h, VT_TS_PARAM_TEMPO, 1.08f);
      std::vector<float> out(kReadFrames * kChannels);
      vt_ts_read(h, out.data(), kReadFrames, kChannels, 2);  // set-up, not counted
      timespec a{}, b{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
      for (std::size_t done = 0; done < outputSeconds * kRate; done += kReadFrames) {
        if (src.pos + 8 * kRate * kChannels > music.size()) src.pos = 0;
        vt_ts_read(h, out.data(), kReadFrames, kChannels, 2);
      }
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
      cpu[static_cast<std::size_t>(t)] = (b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9;
      vt_ts_release(h);
    });
  }
  for (std::thread &t : threads) t.join();
  double sum = 0;
  for (double c : cpu) sum += c;
  return sum / (n * outputSeconds);
}

double heapBytes() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd);
}

double memoryPerInstance(int engine) {
  const Audio music = centredMix(2.0);
  const int n = 8;
  std::vector<MemorySource> sources(n, MemorySource{&music});
  std::vector<vt_ts_handle> handles;
  std::vector<float> out(kReadFrames * kChannels);
  const double before = heapBytes();
  for (int i = 0; i < n; ++i) {
    handles.push_back(openComponent(engine, &sources[i]));
    vt_ts_setparam(handles.back(), VT_TS_PARAM_TEMPO, 1.08f);
    vt_ts_read(handles.back(), out.data(), kReadFrames, kChannels, 2);
  }
  const double after = heapBytes();
  for (vt_ts_handle h : handles) vt_ts_release(h);
  return (after - before) / n;
}

// How late a tempo change is heard: clicks every 100 ms, tempo 0.8 to 1.25
// after 3 s of output. An onset of song time s after the change comes at
// change + (s - song at change) / 1.25 if the change were instant; one
// that takes effect L later comes (1 - 0.8 / 1.25) L later than that. Each
// onset's own offset (a splice, a hop) is taken out by the median offset
// before the change.
double tempoChangeLatencyMs(int engine) {
  const double t1 = 0.8, t2 = 1.25, every = 0.1;
  const Audio in = clicks(g_seconds, every);
  const std::size_t switchAt = static_cast<std::size_t>(3.0 * kRate) / kReadFrames * kReadFrames;
  const Audio out = runComponent(engine, in, t1, t2, switchAt);
  const std::vector<std::size_t> on = onsets(channel(out, 0));
  const std::vector<double> times = clickTimes(g_seconds, every);
  const double songAtChange = switchAt * t1;
  std::vector<double> before, after;
  // Each output onset against the nearest click under either law.
  auto nearest = [&](double o, auto place) {
    double best = 1e30;
    for (double t : times) {
      const double d = o - place(t * kRate);
      if (std::fabs(d) < std::fabs(best)) best = d;
    }
    return best;
  };
  for (std::size_t o : on) {
    const double at = static_cast<double>(o);
    if (o > static_cast<std::size_t>(kRate / 2) && o + kRate / 2 < switchAt)
      before.push_back(nearest(at, [&](double s) { return s / t1; }));
    if (o > switchAt + kRate / 2 && o < switchAt + 3 * kRate)
      after.push_back(nearest(at, [&](double s) { return switchAt + (s - songAtChange) / t2; }));
  }
  if (before.empty() || after.empty()) return NAN;
  const double delta = benchkit::median(after) - benchkit::median(before);
  return delta / (1.0 - t1 / t2) * 1000.0 / kRate;
}

}  // namespace

int main(int argc, char **argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "quick") == 0;
  g_seconds = quick ? 10.0 : 30.0;
  char dirTemplate[] = "/tmp/bench_keylock_XXXXXX";
  if (!mkdtemp(dirTemplate)) {
    std::perror("mkdtemp");
    return 1;
  }
  g_dir = dirTemplate;
  const std::vector<Engine> all = engines();

  std::printf("Key-lock engines on the same audio (stereo 44.1 kHz, %.0f s per measure; key kept)\n\n", g_seconds);
  std::printf("%-24s %9s %9s %9s %9s | %8s %8s %9s | %7s | %8s | %8s %7s\n", "", "cents", "wander", "cents",
              "wander", "rise", "peak", "pre-echo", "drums", "chord", "side", "corr");
  std::printf("%-24s %19s %19s | %27s | %7s | %8s | %16s\n", "", "tempo 0.92", "tempo 1.08", "clicks at 1.08",
              "flux", "floor dB", "centred mix");
  const Audio clickSource = clicks(g_seconds, 0.4), drumSource = drums(g_seconds), chordSource = chord(g_seconds),
              mix = centredMix(g_seconds);
  const Sharpness source = clickSharpness(clickSource, 0.8);
  const double sourceFlux = fluxPeakRatio(drumSource);
  std::printf("%-24s %9s %9s %9s %9s | %6.2fms %8.2f %7.1fdB | %7.2f | %8.1f | %8s %7s\n", "source", "", "", "", "",
              source.riseMs, source.peakKept, source.preEchoDb, 1.0, grainFloorDb(chordSource), "-inf", "1.000");
  for (const Engine &e : all) {
    double c92, w92, c108, w108;
    pitch(e, 0.92, &c92, &w92);
    pitch(e, 1.08, &c108, &w108);
    const Sharpness s = clickSharpness(stretch(e, clickSource, 1.08), 0.8);
    const double flux = fluxPeakRatio(stretch(e, drumSource, 1.08)) / sourceFlux;
    const double floor = grainFloorDb(stretch(e, chordSource, 1.08));
    double side, corr;
    stereoImage(stretch(e, mix, 1.08), &side, &corr);
    std::printf("%-24s %+9.2f %9.2f %+9.2f %9.2f | %6.2fms %8.2f %7.1fdB | %7.2f | %8.1f | %8.1f %7.3f\n", e.name,
                c92, w92, c108, w108, s.riseMs, s.peakKept, s.preEchoDb, flux, floor, side, corr);
    std::fflush(stdout);
  }

  // SoundTouch's splices soften transients more as the ratio grows: the
  // same clicks and drums at tempos a DJ reaches with a wide fader.
  std::printf("\nTransients at large ratios: rise, peak kept, pre-echo (clicks) and flux peaks (drums)\n");
  std::printf("%-24s | %27s | %27s\n", "", "tempo 0.80", "tempo 1.30");
  for (const Engine &e : all) {
    std::printf("%-24s", e.name);
    for (double tempo : {0.8, 1.3}) {
      const Sharpness c = clickSharpness(stretch(e, clickSource, tempo), 0.8);
      const double flux = fluxPeakRatio(stretch(e, drumSource, tempo)) / sourceFlux;
      std::printf(" | %5.2fms %5.2f %6.1fdB %5.2f", c.riseMs, c.peakKept, c.preEchoDb, flux);
    }
    std::printf("\n");
    std::fflush(stdout);
  }

  std::printf("\nCPU per second of output at tempo 1.08 (fraction of a core; the centred mix), and against soundstretch\n");
  const double cpuSeconds = quick ? 10.0 : 30.0;
  const std::string mixWav = g_dir + "/mix.wav";
  writeWav(mixWav, mix);
  std::vector<double> refs, rb2, rb3;
  for (int round = 0; round < 3; ++round) {
    refs.push_back(benchkit::soundstretchCoreFraction(mixWav, g_seconds, 1.08, g_dir + "/ref.wav"));
    rb2.push_back(runTool({"rubberband", "-T", "1.08", mixWav, g_dir + "/rb.wav"}) / (g_seconds / 1.08));
    rb3.push_back(runTool({"rubberband", "--fine", "-T", "1.08", mixWav, g_dir + "/rb.wav"}) / (g_seconds / 1.08));
  }
  const double ref = benchkit::median(refs);
  std::printf("  soundstretch -tempo=8          %.4f (1.00 x)\n", ref);
  std::printf("  rubberband -T 1.08 (R2)        %.4f (%.2f x)\n", benchkit::median(rb2), benchkit::median(rb2) / ref);
  std::printf("  rubberband --fine -T 1.08 (R3) %.4f (%.2f x)\n", benchkit::median(rb3), benchkit::median(rb3) / ref);
  std::printf("  %-22s %17s %17s %17s %12s %12s\n", "", "1 at once", "4 at once", "8 at once", "heap each", "latency");
  for (const Engine &e : all) {
    if (e.component < 0) continue;
    std::printf("  %-22s", e.name);
    for (int n : {1, 4, 8}) {
      const double c = componentCpu(e.component, mix, n, cpuSeconds);
      std::printf("  %.4f (%5.2f x)", c, c / ref);
      std::fflush(stdout);
    }
    std::printf(" %9.0f kB %9.1f ms\n", memoryPerInstance(e.component) / 1024.0, tempoChangeLatencyMs(e.component));
  }
  std::remove((g_dir + "/in.wav").c_str());
  std::remove((g_dir + "/out.wav").c_str());
  std::remove((g_dir + "/rb.wav").c_str());
  std::remove((g_dir + "/ref.wav").c_str());
  std::remove(mixWav.c_str());
  rmdir(g_dir.c_str());
  return 0;
}
