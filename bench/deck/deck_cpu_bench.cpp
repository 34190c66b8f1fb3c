// What a playing deck costs, and how small the mixer blocks can be.
//
// Every deck plays a 320 kbit/s MP3 with key lock at tempo 1.08 and its
// whole chain working: EQ bands off centre, low- and high-pass on, flanger
// on, normaliser on, gain raised; its pre-listen output plays on a second
// card. Both cards are virtual devices running at real-time speed.
//
// cpu: the process's CPU time while N = 1, 2, 4, 8 decks play at the
//   engine's default blocks (1024 x 8), against the same engine idle (no
//   deck loaded), measured in the same run. Reports the CPU per deck as a
//   fraction of one core, and how it grows with N. Target: at most 2 % of
//   a core per deck, growing linearly.
// blocks: 4 such decks on 2-block buffers of 128, 256, 512, then 1024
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
//   Target: 256 x 2 (11.6 ms) or lower.
//
//   bin/bench_deck_cpu           30 s per N, 5 min per block size (about 9 min: the
//                                sweep ends with the first size that runs the whole time)
//   bin/bench_deck_cpu quick     10 s per N, 30 s per block size (about 2.5 min)
//   a further argument `cpu` or `blocks` runs only that part; `from=256`
//   starts the block sweep at that size.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "deck/player.hpp"
#include "engine/engine_state.hpp"
#include "engine/vt_core.hpp"

namespace {

using deckbench::mixerStats;
using deckbench::nowSeconds;
using deckbench::processCpuSeconds;

constexpr double kTempo = 1.08;
constexpr double kTargetPerDeck = 0.02;
constexpr double kSettleSeconds = 3.0;
constexpr double kStaggerSeconds = 5.0;  // each deck starts further into the song

void sleepFor(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// The control value whose stretch ratio is `tempo`: ratio = 2 - value / 5000.
int timeStretchValue(double tempo) { return static_cast<int>(std::lround((2.0 - tempo) * 5000.0)); }

bool loadPlayingDeck(const deckbench::VirtualEngine &engine, int index, const std::string &song) {
  if (t_core.Load(index, song.c_str(), engine.mainCard, engine.phonesCard, false) != 1) return false;
  CPlayer *deck = t_core.getPlayerObject(index);
  bool ok = deck->SetVolume(2500) == 1 && deck->SetVolumeMonitor(2500) == 1;
  ok = ok && deck->SetTimeStretcher(timeStretchValue(kTempo)) == 1 && deck->SetPitch(0.0f) == 1;
  ok = ok && deck->SetEqLow(7000) == 1 && deck->SetEqMid(4000) == 1 && deck->SetEqHigh(6000) == 1;
  ok = ok && deck->SetCutOff(7000) == 1 && deck->SetResonance(3000) == 1 && deck->EnableLowPass(true) == 1;
  ok = ok && deck->SetHighPassCutOff(300) == 1 && deck->SetHighPassResonance(2000) == 1 &&
       deck->EnableHighPass(true) == 1;
  ok = ok && deck->SetFlanger(true, 0.6, 0.4, 0.8, 0.25) == 1;
  ok = ok && deck->SetNormalizer(5000.0f, 0.1f, 20.0f) == 1 && deck->EnableNormalizer(true) == 1;
  ok = ok && deck->SetGain(6000) == 1;
  ok = ok && deck->SetPosition(static_cast<int>(index * kStaggerSeconds * 1000), true) == 1;
  ok = ok && deck->Play(true, false) == 1;
  return ok;
}

bool startDecks(const deckbench::VirtualEngine &engine, int count, const std::string &song) {
  for (int i = 0; i < count; ++i) {
    if (!loadPlayingDeck(engine, i, song)) {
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
  uint64_t missed = 0, starved = 0, mainMixCpuNs = 0, phonesMixCpuNs = 0;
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
  w.mainMixCpuNs = main1.mixCpuNanoseconds - main0.mixCpuNanoseconds;
  w.phonesMixCpuNs = phones1.mixCpuNanoseconds - phones0.mixCpuNanoseconds;
  return w;
}

bool cpuPerDeck(const std::string &song, double seconds) {
  deckbench::VirtualEngine engine;
  if (!engine.start(1024, 8)) return false;
  std::printf("\nCPU per playing deck: key lock at tempo %.2f, full chain, 44.1 kHz, 1024 x 8 blocks, %.0f s per case\n",
              kTempo, seconds);
  sleepFor(kSettleSeconds);
  // The idle engine (its mixers and stream threads waiting) before and after
  // the decks: the difference of the two says how steady the machine was.
  const double idleSeconds = std::min(seconds, 15.0);
  const Window idleBefore = measure(engine, idleSeconds);
  struct Case {
    int decks;
    Window w;
  };
  std::vector<Case> cases;
  for (int n : {1, 2, 4, 8}) {
    if (!startDecks(engine, n, song)) return false;
    sleepFor(kSettleSeconds);
    cases.push_back({n, measure(engine, seconds)});
    unloadDecks(n);
    sleepFor(1.0);
  }
  const Window idleAfter = measure(engine, idleSeconds);
  const double idleCore = (idleBefore.cpu + idleAfter.cpu) / (idleBefore.wall + idleAfter.wall);
  std::printf("%-8s %12s %12s %12s %12s %8s %8s\n", "decks", "process", "above idle", "per deck", "mixers",
              "missed", "starved");
  auto mixers = [](const Window &w) {
    return 100.0 * static_cast<double>(w.mainMixCpuNs + w.phonesMixCpuNs) / 1e9 / w.wall;
  };
  std::printf("%-8s %11.2f%% %12s %12s %11.2f%% %8llu %8llu\n", "idle", 100 * idleBefore.cpu / idleBefore.wall, "-",
              "-", mixers(idleBefore), static_cast<unsigned long long>(idleBefore.missed),
              static_cast<unsigned long long>(idleBefore.starved));
  std::vector<double> ns, costs;
  double worstPerDeck = 0;
  bool clean = true;
  for (const Case &c : cases) {
    const double core = c.w.cpu / c.w.wall;
    const double above = core - idleCore;
    const double perDeck = above / c.decks;
    worstPerDeck = std::max(worstPerDeck, perDeck);
    ns.push_back(c.decks);
    costs.push_back(above);
    clean = clean && c.w.missed == 0;
    std::printf("%-8d %11.2f%% %11.2f%% %11.2f%% %11.2f%% %8llu %8llu\n", c.decks, 100 * core, 100 * above,
                100 * perDeck, mixers(c.w), static_cast<unsigned long long>(c.w.missed),
                static_cast<unsigned long long>(c.w.starved));
  }
  std::printf("%-8s %11.2f%% %12s %12s %11.2f%% %8llu %8llu\n", "idle", 100 * idleAfter.cpu / idleAfter.wall, "-",
              "-", mixers(idleAfter), static_cast<unsigned long long>(idleAfter.missed),
              static_cast<unsigned long long>(idleAfter.starved));
  std::printf("(above idle: against the mean of both idle rows, %.2f %%)\n", 100 * idleCore);
  // Least-squares line through the costs above idle: the slope is the cost
  // of one more deck, R^2 says how straight the line is.
  double mx = 0, my = 0;
  for (size_t i = 0; i < ns.size(); ++i) mx += ns[i], my += costs[i];
  mx /= static_cast<double>(ns.size()), my /= static_cast<double>(ns.size());
  double sxy = 0, sxx = 0, syy = 0;
  for (size_t i = 0; i < ns.size(); ++i)
    sxy += (ns[i] - mx) * (costs[i] - my), sxx += (ns[i] - mx) * (ns[i] - mx), syy += (costs[i] - my) * (costs[i] - my);
  const double slope = sxy / sxx, intercept = my - slope * mx;
  const double r2 = syy > 0 ? sxy * sxy / (sxx * syy) : 1.0;
  std::printf("line through the costs: %.2f %% of a core per deck, %+.2f %% fixed, R^2 %.4f\n", 100 * slope,
              100 * intercept, r2);
  // R^2 below this on four points means some case cost clearly more per
  // deck than the others, beyond the noise of a shared machine.
  constexpr double kLinearR2 = 0.95;
  std::printf("target: at most %.0f %% of a core per deck: %s; growing linearly with N (R^2 >= %.2f): %s%s\n",
              100 * kTargetPerDeck, worstPerDeck <= kTargetPerDeck && slope <= kTargetPerDeck ? "met" : "NOT met",
              kLinearR2, r2 >= kLinearR2 ? "met" : "NOT met", clean ? "" : " (deadlines were missed meanwhile)");
  engine.stop();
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
  if (!engine.start(frames, 2) || !startDecks(engine, decks, song)) {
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
  const unsigned best = clean ? clean : 0;
  if (best && best < 512)
    std::printf("(below the 512 frames SetBufferSizes accepts: set in the engine's buffer settings directly)\n");
  const char *verdict = best && best <= 256 ? "met"
                        : machineOnly && machineOnly <= 256
                            ? "not shown on this machine (the mixer missed none of its own; the machine stalled)"
                            : "NOT met";
  std::printf("target: 256 x 2 (11.6 ms) or lower without a missed deadline: %s\n", verdict);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  bool quick = false, cpu = true, blocks = true;
  unsigned fromFrames = 128;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "quick") quick = true;
    else if (a == "cpu") blocks = false;
    else if (a == "blocks") cpu = false;
    else if (a.rfind("from=", 0) == 0) fromFrames = static_cast<unsigned>(std::atoi(a.c_str() + 5));
    else {
      std::fprintf(stderr, "usage: %s [quick] [cpu|blocks] [from=FRAMES]\n", argv[0]);
      return 1;
    }
  }
  const double cpuSeconds = quick ? 10 : 30, blockSeconds = quick ? 30 : 300;
  const double longest = std::max(cpu ? cpuSeconds : 0.0, blocks ? blockSeconds : 0.0);
  // Long enough for the last deck's head start and the whole run at tempo 1.08.
  const double songSeconds = 8 * kStaggerSeconds + (kSettleSeconds + longest) * kTempo + 20;
  deckbench::TempFolder folder;
  std::printf("generating a %.0f-second song and encoding it with lame (CBR 320)...\n", songSeconds);
  std::fflush(stdout);
  const std::string wav = folder.file("song.wav"), mp3 = folder.file("song.mp3");
  deckbench::writeSongWav(wav, songSeconds);
  deckbench::encodeMp3(wav, mp3, "-b 320");
  std::remove(wav.c_str());

  // Targets are reported, not turned into the exit status: scripts/bench
  // runs every benchmark in turn. 1 means a benchmark could not run.
  bool ran = true;
  if (cpu) ran = cpuPerDeck(mp3, cpuSeconds) && ran;
  if (blocks) ran = smallestBlocks(mp3, blockSeconds, fromFrames) && ran;
  return ran ? 0 : 1;
}
