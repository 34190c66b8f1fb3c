// What a playing keylocked deck costs, and how small the mixer blocks can be.
//
// Every deck plays the same song with key lock at tempo 1.08; its
// pre-listen output plays on a second card. Both cards are virtual devices
// running at real-time speed. A deck's chain is either neutral (EQ at
// unity, filters, flanger and normaliser off, gain 1.0) or engaged (EQ
// bands off centre, low- and high-pass on, flanger on, normaliser on, gain
// raised).
//
// cpu: the process's CPU time while N = 1, 2, 4, 8 decks play a 44.1 kHz
//   WAV at 512 x 4 blocks, against the same engine idle (initialised, both
//   cards, no deck) measured before and after. The reference is SoundTouch's
//   own tool on the same WAV, `soundstretch -tempo=8`, file to file: its CPU
//   per second of stretched output is what one keylocked stream costs at
//   least. Deck windows and reference runs alternate, several rounds, and
//   every figure is the median of its rounds (the machine is shared).
//   Targets: per deck above idle at most 1.3 x the reference with the chain
//   neutral and 2 x with it engaged, at every N; growing linearly with a
//   small fixed part; the idle engine at most 0.25 x the reference.
//   Beside them the wake floor: three threads that only wake as often as
//   the engine's two mixers and stream thread do while a deck plays, the
//   part of the fixed cost that the wakes alone set on this machine.
// blocks: 4 engaged decks on 2-block buffers of 128, 256, 512, then 1024
//   frames, smallest first; a size fails at its first missed deadline on
//   either card. Each miss is judged against canary threads at the mixer's
//   priority, one pinned to each processor: a miss while a canary was held
//   up too came from the machine (a shared virtual machine), one while all
//   kept time is the mixer's own, and only those end a run early. The sweep
//   stops at the first size that runs the whole time without a miss of the
//   mixer's own, and says whether the machine caused any; when every miss
//   came with a machine stall it still tries 256 x 2, then runs a control:
//   the same cards at that size with no deck playing, whose misses can only
//   be the machine's.
//   Target: 128 x 2 (5.8 ms) without a miss of the mixer's own.
// quality: one deck, key lock at tempo 1.08, captured from the main card
//   (clock 20 x real time): the pitch of a 440 Hz tone (error in cents), the
//   sharpness of clicks (share of each click's energy within 1 ms of its
//   peak, against the source's), and captures of the song with the chain
//   neutral and engaged, written to a folder so that two builds can be
//   compared (`compare A.wav B.wav`).
//
//   bin/bench_deck_cpu           20 s per deck window, 5 rounds; 5 min per block size
//   bin/bench_deck_cpu quick     6 s per deck window, 3 rounds; 30 s per block size
//   a further argument `cpu`, `blocks` or `quality` runs only that part;
//   `neutral` or `engaged` only that chain in the cpu part; `hold=N` plays
//   N decks for one window and reports the process's CPU (for a profiler);
//   `from=256`
//   starts the block sweep at that size; `captures=DIR` keeps the quality
//   captures in DIR.
//   bin/bench_deck_cpu compare A.wav B.wav   how two captures differ
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sndfile.h>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "soundstretch_reference.hpp"
#include "wake_floor.hpp"
#include "deck/player.hpp"
#include "engine/engine_state.hpp"
#include "engine/vt_core.hpp"

namespace {

using deckbench::mixerStats;
using deckbench::nowSeconds;
using deckbench::processCpuSeconds;

constexpr double kTempo = 1.08;
constexpr double kSettleSeconds = 3.0;
constexpr double kStaggerSeconds = 5.0;  // each deck starts further into the song
constexpr double kNeutralTarget = 1.3, kEngagedTarget = 2.0, kIdleTarget = 0.25;

void sleepFor(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// The control value whose stretch ratio is `tempo`: ratio = 2 - value / 5000.
int timeStretchValue(double tempo) { return static_cast<int>(std::lround((2.0 - tempo) * 5000.0)); }

enum class Chain { Neutral, Engaged };
const char *chainName(Chain chain) { return chain == Chain::Neutral ? "neutral" : "engaged"; }

bool loadPlayingDeck(const deckbench::VirtualEngine &engine, int index, const std::string &song, Chain chain,
                     double startSeconds) {
  if (t_core.Load(index, song.c_str(), engine.mainCard, engine.phonesCard, false) != 1) return false;
  CPlayer *deck = t_core.getPlayerObject(index);
  bool ok = deck->SetVolume(2500) == 1 && deck->SetVolumeMonitor(2500) == 1;
  ok = ok && deck->SetTimeStretcher(timeStretchValue(kTempo)) == 1 && deck->SetPitch(0.0f) == 1;
  if (chain == Chain::Engaged) {
    ok = ok && deck->SetEqLow(7000) == 1 && deck->SetEqMid(4000) == 1 && deck->SetEqHigh(6000) == 1;
    ok = ok && deck->SetCutOff(7000) == 1 && deck->SetResonance(3000) == 1 && deck->EnableLowPass(true) == 1;
    ok = ok && deck->SetHighPassCutOff(300) == 1 && deck->SetHighPassResonance(2000) == 1 &&
         deck->EnableHighPass(true) == 1;
    ok = ok && deck->SetFlanger(true, 0.6, 0.4, 0.8, 0.25) == 1;
    ok = ok && deck->SetNormalizer(5000.0f, 0.1f, 20.0f) == 1 && deck->EnableNormalizer(true) == 1;
    ok = ok && deck->SetGain(6000) == 1;
  } else {
    // The settings a fresh deck has, set explicitly: a deck used before
    // keeps its effect settings across loads.
    ok = ok && deck->SetEqLow(5000) == 1 && deck->SetEqMid(5000) == 1 && deck->SetEqHigh(5000) == 1;
    ok = ok && deck->EnableLowPass(false) == 1 && deck->EnableHighPass(false) == 1;
    ok = ok && deck->SetFlanger(false, 0.45, 0.55, 1.0, 0.1) == 1 && deck->EnableNormalizer(false) == 1;
    ok = ok && deck->SetGain(5000) == 1;
  }
  ok = ok && deck->SetPosition(static_cast<int>(startSeconds * 1000), true) == 1;
  ok = ok && deck->Play(true, false) == 1;
  return ok;
}

bool startDecks(const deckbench::VirtualEngine &engine, int count, const std::string &song, Chain chain) {
  for (int i = 0; i < count; ++i) {
    if (!loadPlayingDeck(engine, i, song, chain, i * kStaggerSeconds)) {
      std::fprintf(stderr, "deck %d did not load and play\n", i);
      return false;
    }
  }
  return true;
}

void unloadDecks(int count) {
  for (int i = 0; i < count; ++i)
    if (CPlayer *deck = t_core.getPlayerObject(i)) deck->Unload();
}

// ------------------------------------------------------------------ cpu

struct Window {
  double wall = 0, cpu = 0;
  double mixersCpu = 0;  // both cards' mixer threads, waking included: the rest is the stream thread's
  uint64_t missed = 0, starved = 0;
  double core() const { return cpu / wall; }
  double mixersCore() const { return mixersCpu / wall; }
};

Window measure(const deckbench::VirtualEngine &engine, double seconds) {
  const auto main0 = mixerStats(engine.mainSystem()), phones0 = mixerStats(engine.phonesSystem());
  const double t0 = nowSeconds(), c0 = processCpuSeconds();
  sleepFor(seconds);
  Window w;
  w.wall = nowSeconds() - t0;
  w.cpu = processCpuSeconds() - c0;
  const auto main1 = mixerStats(engine.mainSystem()), phones1 = mixerStats(engine.phonesSystem());
  w.missed = main1.missedDeadlines - main0.missedDeadlines + phones1.missedDeadlines - phones0.missedDeadlines;
  w.starved = main1.starvedFrames - main0.starvedFrames;
  w.mixersCpu = static_cast<double>(main1.mixCpuNanoseconds - main0.mixCpuNanoseconds + phones1.mixCpuNanoseconds -
                                    phones0.mixCpuNanoseconds) /
                1e9;
  return w;
}

// The reference material: the song's first part as a WAV of its own, which
// soundstretch stretches file to file.
struct Reference {
  std::string wav, scratch;
  double seconds = 0;
  std::vector<double> runs;
  double once() {
    const double r = benchkit::soundstretchCoreFraction(wav, seconds, kTempo, scratch);
    runs.push_back(r);
    return r;
  }
};

struct Fit {
  double slope = 0, intercept = 0, r2 = 0;
};

// Least-squares line through (n, cost): the slope is the cost of one more
// deck, R^2 says how straight the line is.
Fit fitLine(const std::vector<double> &ns, const std::vector<double> &costs) {
  double mx = 0, my = 0;
  for (size_t i = 0; i < ns.size(); ++i) mx += ns[i], my += costs[i];
  mx /= static_cast<double>(ns.size()), my /= static_cast<double>(ns.size());
  double sxy = 0, sxx = 0, syy = 0;
  for (size_t i = 0; i < ns.size(); ++i)
    sxy += (ns[i] - mx) * (costs[i] - my), sxx += (ns[i] - mx) * (ns[i] - mx), syy += (costs[i] - my) * (costs[i] - my);
  Fit f;
  f.slope = sxy / sxx;
  f.intercept = my - f.slope * mx;
  f.r2 = syy > 0 ? sxy * sxy / (sxx * syy) : 1.0;
  return f;
}

bool cpuPerDeck(const std::string &song, Reference &ref, double seconds, int rounds, bool neutral, bool engaged) {
  deckbench::VirtualEngine engine;
  if (!engine.start(512, 4)) return false;
  std::printf("\ncards:");
  for (int card = 0; card < g_soundcardcount; ++card) std::printf(" [%s]", g_soundcards[card]);
  std::printf("\nCPU per keylocked deck: tempo %.2f, pre-listen on a second card, 44.1 kHz WAV, 512 x 4 blocks,\n"
              "%.0f s per window, median of %d rounds, each round next to a soundstretch -tempo=8 run on the same audio\n",
              kTempo, seconds, rounds);
  std::fflush(stdout);
  sleepFor(kSettleSeconds);
  // The idle engine (its mixers and stream threads waiting) before and after
  // the decks, each window next to a reference run.
  const double idleSeconds = std::min(seconds, 10.0);
  std::vector<double> idleBefore, idleAfter, idleRef;
  for (int r = 0; r < rounds; ++r) {
    idleRef.push_back(ref.once());
    idleBefore.push_back(measure(engine, idleSeconds).core());
  }
  // The floor under every playing deck count: the engine's two mixers and
  // its stream thread waking as often as they do while a deck plays (at
  // 512 x 4 a mixer takes two blocks a wake, the device's half buffer),
  // doing nothing else.
  const double wakesPerSecond = 44100.0 / 1024.0;
  std::vector<double> floorRuns, floorRef;
  for (int r = 0; r < rounds; ++r) {
    floorRef.push_back(ref.once());
    floorRuns.push_back(benchkit::wakeFloorCoreFraction(3, wakesPerSecond, idleSeconds));
  }
  struct Case {
    Chain chain;
    int decks;
    double perDeck = 0, above = 0, process = 0, ref = 0, mixers = 0;
    uint64_t missed = 0, starved = 0;
  };
  std::vector<Case> cases;
  const double idleMedianBefore = benchkit::median(idleBefore);
  for (Chain chain : {Chain::Neutral, Chain::Engaged}) {
    if ((chain == Chain::Neutral && !neutral) || (chain == Chain::Engaged && !engaged)) continue;
    for (int n : {1, 2, 4, 8}) {
      if (!startDecks(engine, n, song, chain)) return false;
      sleepFor(kSettleSeconds);
      std::vector<double> process, refs, mixers;
      Case c{chain, n};
      for (int r = 0; r < rounds; ++r) {
        // The reference runs while the decks play: its CPU time is its own
        // process's, and both meet the same machine.
        refs.push_back(ref.once());
        const Window w = measure(engine, seconds);
        process.push_back(w.core());
        mixers.push_back(w.mixersCore());
        c.missed += w.missed;
        c.starved += w.starved;
      }
      unloadDecks(n);
      c.process = benchkit::median(process);
      c.mixers = benchkit::median(mixers);
      c.ref = benchkit::median(refs);
      c.above = c.process - idleMedianBefore;
      c.perDeck = c.above / n;
      cases.push_back(c);
      std::printf("  %s, %d deck%s: process %.2f %% of a core, soundstretch %.2f %%\n", chainName(chain), n,
                  n == 1 ? "" : "s", 100 * c.process, 100 * c.ref);
      std::fflush(stdout);
      sleepFor(1.0);
    }
  }
  for (int r = 0; r < rounds; ++r) {
    idleRef.push_back(ref.once());
    idleAfter.push_back(measure(engine, idleSeconds).core());
  }
  engine.stop();

  const double idleCore = benchkit::median(idleBefore), idleCoreAfter = benchkit::median(idleAfter);
  const double reference = benchkit::median(ref.runs);
  std::printf("\nsoundstretch -tempo=8, file to file: %.3f %% of a core per stream in real time (median of %zu runs)\n",
              100 * reference, ref.runs.size());
  std::printf("idle engine (two cards, no deck): %.3f %% before, %.3f %% after: %.2f x soundstretch (target <= %.2f): %s\n",
              100 * idleCore, 100 * idleCoreAfter, idleCore / benchkit::median(idleRef), kIdleTarget,
              idleCore / benchkit::median(idleRef) <= kIdleTarget ? "met" : "NOT met");
  const double floorCore = benchkit::median(floorRuns), floorRatio = floorCore / benchkit::median(floorRef);
  std::printf("wake floor: 3 threads (two mixers, the stream thread) each waking %.1f times a second and doing nothing "
              "else: %.3f %% of a core, %.2f x soundstretch, part of every deck count's fixed cost\n",
              wakesPerSecond, 100 * floorCore, floorRatio);
  std::printf("%-8s %6s %10s %11s %10s %13s %9s %7s %8s %8s\n", "chain", "decks", "process", "above idle", "per deck",
              "soundstretch", "ratio", "missed", "starved", "mixers");
  for (Chain chain : {Chain::Neutral, Chain::Engaged}) {
    std::vector<double> ns, costs;
    double worst = 0;
    bool any = false;
    for (const Case &c : cases) {
      if (c.chain != chain) continue;
      any = true;
      const double ratio = c.perDeck / c.ref;
      worst = std::max(worst, ratio);
      ns.push_back(c.decks);
      costs.push_back(c.above);
      std::printf("%-8s %6d %9.2f%% %10.2f%% %9.3f%% %12.3f%% %8.2fx %7llu %8llu %7.2f%%\n", chainName(chain), c.decks,
                  100 * c.process, 100 * c.above, 100 * c.perDeck, 100 * c.ref, ratio,
                  static_cast<unsigned long long>(c.missed), static_cast<unsigned long long>(c.starved),
                  100 * c.mixers);
    }
    if (!any) continue;
    const Fit f = fitLine(ns, costs);
    const double target = chain == Chain::Neutral ? kNeutralTarget : kEngagedTarget;
    std::printf("%s: line through the costs above idle: %.3f %% of a core per deck (%.2f x soundstretch), %+.3f %% fixed, "
                "R^2 %.4f\n",
                chainName(chain), 100 * f.slope, f.slope / reference, 100 * f.intercept, f.r2);
    std::printf("%s: target at most %.1f x soundstretch per deck at every count: %s (worst %.2f x)\n", chainName(chain),
                target, worst <= target ? "met" : "NOT met", worst);
    // What one deck would cost were the fixed part nothing but the wakes.
    std::printf("%s: one deck at this slope over the wake floor alone: %.2f x soundstretch\n", chainName(chain),
                f.slope / reference + floorRatio);
  }
  std::printf("(above idle: against the idle engine before the decks; ratio: per deck against the soundstretch runs of "
              "the same rounds; mixers: both cards' mixer threads, the rest of the process is mostly the stream thread)\n");
  return true;
}

// ------------------------------------------------------------------ blocks

struct BlockRun {
  double ran = 0;  // seconds until the first miss of the mixer's own, or the whole time
  uint64_t missedByMixer = 0;    // misses while every canary kept time
  uint64_t missedByMachine = 0;  // misses while a canary was held up as well
  uint64_t starved = 0, canaryStalls = 0;
  double canaryWorstMs = 0, mixPercent = 0;
  bool clean() const { return missedByMixer == 0 && missedByMachine == 0; }
};

BlockRun runBlocks(const std::string &song, unsigned frames, double seconds, int decks = 4) {
  BlockRun run;
  deckbench::VirtualEngine engine;
  if (!engine.start(frames, 2) || !startDecks(engine, decks, song, Chain::Engaged)) {
    run.missedByMixer = 1;
    return run;
  }
  sleepFor(kSettleSeconds);  // loading is allowed its hiccups; playing is not
  const double blockSeconds = frames / 44100.0;
  deckbench::Canary canary(blockSeconds / 2);
  canary.start();
  const auto main0 = mixerStats(engine.mainSystem()), phones0 = mixerStats(engine.phonesSystem());
  auto missedSince = [&] {
    return mixerStats(engine.mainSystem()).missedDeadlines - main0.missedDeadlines +
           mixerStats(engine.phonesSystem()).missedDeadlines - phones0.missedDeadlines;
  };
  // A miss seen at a poll happened during the last poll interval, late by
  // up to the two blocks the device holds. It is judged a little later, once
  // a canary held up by the same stall has woken and said so.
  struct Pending {
    uint64_t misses;
    double from, to;
  };
  std::vector<Pending> pending;
  constexpr double kPoll = 0.005, kJudgeAfter = 0.05;
  const double t0 = nowSeconds();
  double lastPoll = t0;
  uint64_t seen = 0;
  auto judge = [&](double now, bool all) {
    for (size_t i = 0; i < pending.size();) {
      if (!all && now - pending[i].to < kJudgeAfter) {
        ++i;
        continue;
      }
      (canary.stalledDuring(pending[i].from, pending[i].to) ? run.missedByMachine : run.missedByMixer) +=
          pending[i].misses;
      pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
    }
  };
  while (nowSeconds() - t0 < seconds && run.missedByMixer == 0) {
    sleepFor(kPoll);
    const double now = nowSeconds();
    const uint64_t missed = missedSince();
    if (missed > seen) pending.push_back({missed - seen, lastPoll - 2 * blockSeconds - kPoll, now});
    seen = missed;
    lastPoll = now;
    judge(now, false);
  }
  run.ran = nowSeconds() - t0;
  sleepFor(kJudgeAfter);
  canary.stop();
  const uint64_t missed = missedSince();
  if (missed > seen) pending.push_back({missed - seen, lastPoll - 2 * blockSeconds - kPoll, nowSeconds()});
  judge(nowSeconds(), true);
  const auto main1 = mixerStats(engine.mainSystem()), phones1 = mixerStats(engine.phonesSystem());
  run.starved = main1.starvedFrames - main0.starvedFrames;
  run.canaryStalls = canary.stalls();
  run.canaryWorstMs = canary.worstMs();
  run.mixPercent = 100.0 *
                   static_cast<double>(main1.mixCpuNanoseconds - main0.mixCpuNanoseconds + phones1.mixCpuNanoseconds -
                                       phones0.mixCpuNanoseconds) /
                   1e9 / run.ran;
  unloadDecks(decks);
  engine.stop();
  return run;
}

bool smallestBlocks(const std::string &song, double seconds, unsigned fromFrames) {
  std::printf("\n4 decks (same set-up) on 2-block buffers, %.0f s per size, smallest size first\n", seconds);
  std::printf("%-10s %9s %7s %8s %8s %8s %9s %8s %9s\n", "block", "latency", "ran s", "missed", "mixer's",
              "starved", "mixers", "canary", "worst ms");
  std::printf("%-10s %9s %7s %8s %8s %8s %9s %8s %9s\n", "", "", "", "machine", "own", "frames", "CPU", "stalls",
              "canary");
  unsigned clean = 0, machineOnly = 0;
  for (unsigned frames : {128u, 256u, 512u, 1024u}) {
    if (frames < fromFrames) continue;
    const BlockRun r = runBlocks(song, frames, seconds);
    const char *verdict = r.clean() ? "clean" : r.missedByMixer == 0 ? "missed only while the machine stalled"
                                                                     : "missed";
    std::printf("%4u x 2   %7.1fms %7.1f %8llu %8llu %8llu %8.2f%% %8llu %9.2f   %s\n", frames, 2.0 * frames / 44.1,
                r.ran, static_cast<unsigned long long>(r.missedByMachine),
                static_cast<unsigned long long>(r.missedByMixer), static_cast<unsigned long long>(r.starved),
                r.mixPercent, static_cast<unsigned long long>(r.canaryStalls), r.canaryWorstMs, verdict);
    std::fflush(stdout);
    if (r.clean()) {
      clean = frames;
      break;
    }
    // Every miss came with a machine stall: a larger size could only tell
    // how long the machine's stalls are, not more about the mixer. Below
    // the target size, try the target size itself before giving up.
    if (r.missedByMixer == 0) {
      if (!machineOnly) machineOnly = frames;
      if (frames >= 256) break;
    }
  }
  if (!clean && machineOnly) {
    // The control: the same engine and cards with no deck at all. Misses
    // here are the machine's alone, whatever the decks cost.
    const unsigned frames = std::max(machineOnly, 256u);
    const BlockRun r = runBlocks(song, frames, seconds, 0);
    std::printf("%4u x 2   %7.1fms %7.1f %8llu %8llu %8llu %8.2f%% %8llu %9.2f   control: no deck playing\n", frames,
                2.0 * frames / 44.1, r.ran, static_cast<unsigned long long>(r.missedByMachine),
                static_cast<unsigned long long>(r.missedByMixer), static_cast<unsigned long long>(r.starved),
                r.mixPercent, static_cast<unsigned long long>(r.canaryStalls), r.canaryWorstMs);
    std::fflush(stdout);
  }
  if (clean)
    std::printf("smallest size without a missed deadline: %u x 2 = %.1f ms\n", clean, 2.0 * clean / 44.1);
  else
    std::printf("no size ran without a missed deadline\n");
  if (machineOnly)
    std::printf("smallest size whose misses all came while the machine itself stalled: %u x 2 = %.1f ms\n",
                machineOnly, 2.0 * machineOnly / 44.1);
  std::printf("target: 128 x 2 (5.8 ms) without a miss of the mixer's own: %s\n",
              clean == 128 ? "met"
              : machineOnly == 128 ? "met (every miss came while the machine itself stalled)"
                                   : "NOT met");
  return true;
}

// ------------------------------------------------------------------ quality

// A mono-compatible stereo WAV made by `sample(t)` (both channels alike).
template <typename F>
void writeTestWav(const std::string &path, double seconds, F sample) {
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  const size_t frames = static_cast<size_t>(seconds * 44100);
  std::vector<short> pcm(frames * 2);
  for (size_t i = 0; i < frames; ++i)
    pcm[2 * i] = pcm[2 * i + 1] = static_cast<short>(std::lrint(std::clamp(sample(i / 44100.0), -1.0, 1.0) * 32000));
  sf_writef_short(file, pcm.data(), static_cast<sf_count_t>(frames));
  sf_close(file);
}

std::vector<float> readLeft(const std::string &path) {
  SF_INFO info{};
  SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
  std::vector<float> left;
  if (!file) return left;
  std::vector<float> frames(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  sf_readf_float(file, frames.data(), info.frames);
  sf_close(file);
  left.resize(static_cast<size_t>(info.frames));
  for (size_t i = 0; i < left.size(); ++i) left[i] = frames[i * static_cast<size_t>(info.channels)];
  return left;
}

// Plays `song` on one deck from the start for `seconds` of output and
// captures the main card (clock 20 x real time) to `capture`.
bool captureDeck(const std::string &song, const std::string &capture, double seconds, Chain chain) {
  deckbench::VirtualEngine engine;
  if (!engine.start(512, 4, capture, 20.0)) return false;
  if (!loadPlayingDeck(engine, 0, song, chain, 0.0)) return false;
  sleepFor(seconds / 20.0 + 0.3);
  unloadDecks(1);
  engine.stop();
  return true;
}

// The steady part of a capture: from its first sound on.
std::vector<float> fromFirstSound(const std::vector<float> &x) {
  size_t i = 0;
  while (i < x.size() && std::fabs(x[i]) < 1e-4f) ++i;
  return std::vector<float>(x.begin() + static_cast<std::ptrdiff_t>(i), x.end());
}

// Frequency by zero crossings with linear interpolation, over the middle of
// the signal (clear of the start ramp and the end).
double toneFrequency(const std::vector<float> &x) {
  const size_t from = x.size() / 5, to = x.size() * 4 / 5;
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  return crossings > 1 ? 44100.0 * (crossings - 1) / (last - first) : 0.0;
}

// Clicks every `period` seconds: for each, the share of the energy within
// 50 ms around its peak that lies within 0.5 ms of the peak. A click as
// sharp as the source's scores about 1; one that a splice smeared or
// doubled spreads its energy and scores less. Answers the mean score and
// the share of clicks scoring below 0.9.
struct Sharpness {
  double mean = 0, blurred = 0;
};
Sharpness clickSharpness(const std::vector<float> &x, double period) {
  const size_t step = static_cast<size_t>(period * 44100);
  const size_t narrow = 22, wide = 2205;
  std::vector<double> scores;
  for (size_t start = step / 2; start + step < x.size(); start += step) {
    size_t peak = start;
    for (size_t i = start; i < start + step; ++i)
      if (std::fabs(x[i]) > std::fabs(x[peak])) peak = i;
    if (peak < wide || peak + wide >= x.size() || std::fabs(x[peak]) < 0.05f) continue;
    double inNarrow = 0, inWide = 0;
    for (size_t i = peak - wide; i <= peak + wide; ++i) {
      const double e = static_cast<double>(x[i]) * x[i];
      inWide += e;
      if (i + narrow >= peak && i <= peak + narrow) inNarrow += e;
    }
    if (inWide > 0) scores.push_back(inNarrow / inWide);
  }
  Sharpness s;
  for (double v : scores) s.mean += v, s.blurred += v < 0.9 ? 1 : 0;
  if (!scores.empty()) s.mean /= static_cast<double>(scores.size()), s.blurred /= static_cast<double>(scores.size());
  return s;
}

bool quality(const deckbench::TempFolder &folder, const std::string &song, const std::string &keep) {
  std::printf("\nQuality of one keylocked deck at tempo %.2f (main card captured, 512 x 4 blocks)\n", kTempo);
  const std::string tone = folder.file("tone.wav"), clicks = folder.file("clicks.wav");
  writeTestWav(tone, 30, [](double t) { return 0.5 * std::sin(2 * M_PI * 440.0 * t); });
  // A click every 0.37 s (not a multiple of any block): a 0.2 ms burst,
  // over quiet noise so that the stretcher's splice search has material.
  constexpr double kClickPeriod = 0.37;
  writeTestWav(clicks, 30, [](double t) {
    const double in = std::fmod(t, kClickPeriod);
    const double noise = 0.01 * std::sin(2 * M_PI * 1234.5 * t) * std::sin(2 * M_PI * 3.1 * t);
    return noise + (in < 0.0002 ? 0.8 : 0.0);
  });
  const std::string toneCapture = folder.file("tone_capture.wav"), clickCapture = folder.file("click_capture.wav");
  if (!captureDeck(tone, toneCapture, 20, Chain::Neutral) || !captureDeck(clicks, clickCapture, 20, Chain::Neutral))
    return false;
  const double f = toneFrequency(fromFirstSound(readLeft(toneCapture)));
  const double cents = f > 0 ? 1200.0 * std::log2(f / 440.0) : 0.0;
  std::printf("key lock: 440 Hz plays at %.3f Hz: pitch error %+.2f cents\n", f, cents);
  const Sharpness source = clickSharpness(readLeft(clicks), kClickPeriod);
  const Sharpness deck = clickSharpness(fromFirstSound(readLeft(clickCapture)), kClickPeriod / kTempo);
  std::printf("transients: share of a click's energy within 0.5 ms of its peak: source %.3f, deck %.3f; "
              "clicks below 0.9: source %.1f %%, deck %.1f %%\n",
              source.mean, deck.mean, 100 * source.blurred, 100 * deck.blurred);
  for (Chain chain : {Chain::Neutral, Chain::Engaged}) {
    const std::string capture = (keep.empty() ? folder.file("") : keep + "/") + "song_" + chainName(chain) + ".wav";
    if (!captureDeck(song, capture, 30, chain)) return false;
    std::printf("capture of the song, chain %s: %s\n", chainName(chain), capture.c_str());
  }
  return true;
}

// How two captures of the same play differ, each from its first sound on.
int compareCaptures(const std::string &a, const std::string &b) {
  const std::vector<float> x = fromFirstSound(readLeft(a)), y = fromFirstSound(readLeft(b));
  if (x.empty() || y.empty()) {
    std::fprintf(stderr, "cannot read both captures\n");
    return 1;
  }
  // The last second may hold the unload's fade: compare what both played.
  const size_t n = std::min(x.size(), y.size()) - std::min<size_t>(44100, std::min(x.size(), y.size()));
  size_t differing = 0;
  double worst = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = std::fabs(static_cast<double>(x[i]) - y[i]);
    if (d > 0) ++differing;
    worst = std::max(worst, d);
  }
  std::printf("%zu frames compared: %zu differ, largest difference %.1f LSB of 16 bits\n", n, differing,
              worst * 32768.0);
  return 0;
}

// N decks playing for a while, for a profiler to look at: no reference, no
// rounds, just the process's CPU.
bool hold(const std::string &song, int decks, Chain chain, double seconds) {
  deckbench::VirtualEngine engine;
  if (!engine.start(512, 4) || !startDecks(engine, decks, song, chain)) return false;
  sleepFor(kSettleSeconds);
  const Window w = measure(engine, seconds);
  for (int card = 0; card < g_soundcardcount; ++card) std::printf("card %d: %s\n", card, g_soundcards[card]);
  std::printf("%d %s deck%s for %.0f s: process %.3f %% of a core, missed %llu, starved %llu\n", decks,
              chainName(chain), decks == 1 ? "" : "s", w.wall, 100 * w.core(),
              static_cast<unsigned long long>(w.missed), static_cast<unsigned long long>(w.starved));
  unloadDecks(decks);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 4 && std::string(argv[1]) == "compare") return compareCaptures(argv[2], argv[3]);
  bool quick = false, cpu = true, blocks = true, qual = true, neutral = true, engaged = true;
  unsigned fromFrames = 128;
  std::string keep;
  int holdDecks = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "quick") quick = true;
    else if (a == "cpu") blocks = qual = false;
    else if (a == "blocks") cpu = qual = false;
    else if (a == "quality") cpu = blocks = false;
    else if (a == "neutral") engaged = false;
    else if (a == "engaged") neutral = false;
    else if (a.rfind("from=", 0) == 0) fromFrames = static_cast<unsigned>(std::atoi(a.c_str() + 5));
    else if (a.rfind("captures=", 0) == 0) keep = a.substr(9);
    else if (a.rfind("hold=", 0) == 0) holdDecks = std::atoi(a.c_str() + 5);
    else {
      std::fprintf(stderr, "usage: %s [quick] [cpu|blocks|quality] [neutral|engaged] [from=FRAMES] [captures=DIR] [hold=N]\n"
                   "       %s compare A.wav B.wav\n", argv[0], argv[0]);
      return 1;
    }
  }
  if (cpu && !benchkit::haveSoundstretch()) {
    std::fprintf(stderr, "soundstretch (Debian package soundstretch) is needed as the reference\n");
    return 1;
  }
  const double cpuSeconds = quick ? 6 : 20, blockSeconds = quick ? 30 : 300;
  const int rounds = quick ? 3 : 5;
  // The longest a deck plays from its start: the cpu part's rounds, or a block size.
  const double cpuPlay = rounds * (cpuSeconds + 1.0) + kSettleSeconds;
  const double longest = std::max({cpu ? cpuPlay : 0.0, blocks ? blockSeconds + kSettleSeconds : 0.0, 40.0});
  const double songSeconds = 8 * kStaggerSeconds + longest * kTempo + 20;
  deckbench::TempFolder folder;
  std::printf("generating a %.0f-second song...\n", songSeconds);
  std::fflush(stdout);
  const std::string wav = folder.file("song.wav");
  deckbench::writeSongWav(wav, songSeconds);
  Reference ref;
  ref.wav = folder.file("reference.wav");
  ref.scratch = folder.file("reference_out.wav");
  ref.seconds = 30;
  deckbench::writeSongWav(ref.wav, ref.seconds);

  // Targets are reported, not turned into the exit status: scripts/bench
  // runs every benchmark in turn. 1 means a benchmark could not run.
  bool ran = true;
  if (holdDecks >= 0) return hold(wav, holdDecks, engaged && !neutral ? Chain::Engaged : Chain::Neutral, cpuSeconds) ? 0 : 1;
  if (cpu) ran = cpuPerDeck(wav, ref, cpuSeconds, rounds, neutral, engaged) && ran;
  if (qual) ran = quality(folder, wav, keep) && ran;
  if (blocks) ran = smallestBlocks(wav, blockSeconds, fromFrames) && ran;
  return ran ? 0 : 1;
}
