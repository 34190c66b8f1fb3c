// Loading a 10-minute MP3 into a deck, and how soon it plays.
//
// load: a deck's Load of the song against opening the same file in accurate
//   mode (createSound with FMOD_LOOP_NORMAL | FMOD_2D | FMOD_SOFTWARE |
//   FMOD_CREATESTREAM | FMOD_OPENONLY | FMOD_ACCURATETIME | FMOD_MPEGSEARCH,
//   0xE0CA) on a NOSOUND_NRT system of its own, alternating, median of the
//   rounds. Target: the deck at most 50 ms slower.
// start: a head unit on the main card's mixer counts blocks and notes the
//   first one that carries sound. The deck is loaded (or paused mid-song),
//   left alone for a moment as a DJ would, and its main output unpaused;
//   the delay is counted in mixer blocks from the last block mixed before
//   the unpause. Target: the first block mixed after the unpause plays the
//   song (a delay of at most one block: the block being mixed at the very
//   moment of the call may have taken its commands already).
//
//   bin/bench_deck_load          CBR 320 and VBR V2 songs, 7 load rounds, 20 starts (about 1.5 min)
//   bin/bench_deck_load quick    CBR 320 only, 3 load rounds, 8 starts (about 40 s)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "deck/player.hpp"
#include "engine/engine_state.hpp"
#include "engine/vt_core.hpp"

namespace {

using deckbench::nowSeconds;

constexpr double kSongSeconds = 600.0;
constexpr FMOD_MODE kAccurateOpen = 0xE0CA;
constexpr double kAllowedExtraMs = 50.0;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// ------------------------------------------------------------------ load

double accurateOpenMs(FMOD::System *silent, const std::string &path) {
  FMOD::Sound *sound = nullptr;
  const double t0 = nowSeconds();
  const FMOD_RESULT r = silent->createSound(path.c_str(), kAccurateOpen, nullptr, &sound);
  const double ms = (nowSeconds() - t0) * 1e3;
  if (r != FMOD_OK) {
    std::fprintf(stderr, "accurate open failed: %d\n", r);
    std::exit(1);
  }
  sound->release();
  return ms;
}

double deckLoadMs(const deckbench::VirtualEngine &engine, const std::string &path) {
  const double t0 = nowSeconds();
  const int r = t_core.Load(0, path.c_str(), engine.mainCard, engine.phonesCard, false);
  const double ms = (nowSeconds() - t0) * 1e3;
  if (r != 1) {
    std::fprintf(stderr, "deck load failed: %d\n", r);
    std::exit(1);
  }
  t_core.getPlayerObject(0)->Unload();
  return ms;
}

bool loadTimes(const deckbench::VirtualEngine &engine, const char *label, const std::string &path, int rounds) {
  FMOD::System *silent = nullptr;
  FMOD_System_Create(&silent);
  silent->setOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT);
  silent->init(16, FMOD_INIT_NORMAL, nullptr);
  // One of each first: both then read the file from the page cache.
  accurateOpenMs(silent, path);
  deckLoadMs(engine, path);
  std::vector<double> reference, deck;
  for (int round = 0; round < rounds; ++round) {
    reference.push_back(accurateOpenMs(silent, path));
    deck.push_back(deckLoadMs(engine, path));
  }
  silent->release();
  const double ref = median(reference), got = median(deck);
  const bool ok = got <= ref + kAllowedExtraMs;
  std::printf("%-22s %12.1f %12.1f %12.1f %10.1f %10.1f   %s\n", label, ref, got, got - ref,
              *std::min_element(deck.begin(), deck.end()), *std::max_element(deck.begin(), deck.end()),
              ok ? "ok" : "OVER");
  return ok;
}

// ------------------------------------------------------------------ start

// Shared between the head unit (mixer thread) and the control thread.
struct BlockWatch {
  std::atomic<int64_t> blocks{0};        // blocks the head unit has seen
  std::atomic<int64_t> firstLoud{-1};    // block index of the first loud block since arming
  std::atomic<int> firstLoudFrame{0};    // its first loud frame
  std::atomic<double> firstLoudAt{0.0};  // monotonic seconds when it was mixed
  std::atomic<bool> armed{false};
  int blockFrames = 0;
};

// Mixer thread of the main card: the final mix passes through unchanged.
FMOD_RESULT watchBlocks(FMOD_DSP_STATE *state, float *in, float *out, unsigned int length, int inchannels,
                        int outchannels) {
  std::memcpy(out, in, sizeof(float) * length * static_cast<unsigned>(outchannels));
  void *user = nullptr;
  reinterpret_cast<FMOD::DSP *>(state->instance)->getUserData(&user);
  BlockWatch &watch = *static_cast<BlockWatch *>(user);
  const int64_t index = watch.blocks.load(std::memory_order_relaxed);
  if (watch.armed.load() && watch.firstLoud.load() < 0) {
    for (unsigned f = 0; f < length; ++f) {
      if (std::fabs(in[f * static_cast<unsigned>(inchannels)]) > 1e-3f) {
        watch.firstLoudFrame = static_cast<int>(f);
        watch.firstLoudAt = nowSeconds();
        watch.firstLoud = index;
        break;
      }
    }
  }
  watch.blocks.store(index + 1);
  return FMOD_OK;
}

struct StartDelay {
  double blocks = -1;  // from the last block mixed before the unpause
  double ms = -1;      // wall time from the call to the mixing of that block
  uint64_t starved = 0;  // stream frames the mixer found missing meanwhile
};

StartDelay unpauseAndWatch(BlockWatch &watch, FMOD::System *system, CPlayer *player) {
  watch.firstLoud = -1;
  watch.armed = true;
  const uint64_t starvedBefore = deckbench::mixerStats(system).starvedFrames;
  const int64_t before = watch.blocks.load();
  const double t0 = nowSeconds();
  player->Play(true, false);
  const double until = t0 + 2.0;
  while (watch.firstLoud.load() < 0 && nowSeconds() < until) std::this_thread::sleep_for(std::chrono::microseconds(200));
  watch.armed = false;
  StartDelay d;
  d.starved = deckbench::mixerStats(system).starvedFrames - starvedBefore;
  if (watch.firstLoud.load() < 0) return d;
  d.blocks = static_cast<double>(watch.firstLoud.load() - before) +
             static_cast<double>(watch.firstLoudFrame.load()) / watch.blockFrames;
  d.ms = (watch.firstLoudAt.load() - t0) * 1e3;
  return d;
}

void pauseFor(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

void printStarts(const char *label, const std::vector<StartDelay> &starts, double blockMs, bool &ok) {
  std::vector<double> blocks, ms;
  int missing = 0;
  uint64_t starved = 0;
  for (const StartDelay &d : starts) {
    starved += d.starved;
    if (d.blocks < 0) {
      ++missing;
      continue;
    }
    blocks.push_back(d.blocks);
    ms.push_back(d.ms);
  }
  if (blocks.empty()) {
    std::printf("%-28s no sound within 2 s in any of %zu tries   OVER\n", label, starts.size());
    ok = false;
    return;
  }
  const double worst = *std::max_element(blocks.begin(), blocks.end());
  // Within one block: the first loud block is the one being mixed at the
  // call or the next, and the sound begins within its first few frames
  // (the song's first samples rise from zero).
  const bool pass = missing == 0 && worst < 1.0 + 32.0 / 1024.0;
  ok = ok && pass;
  std::printf("%-28s %7.2f %7.2f %7.2f %9.1f %9.1f %9.1f %9.0f   %s\n", label,
              *std::min_element(blocks.begin(), blocks.end()), median(blocks), worst, median(ms),
              *std::max_element(ms.begin(), ms.end()), blockMs,
              static_cast<double>(starved) / static_cast<double>(starts.size()), pass ? "ok" : "OVER");
  if (missing) std::printf("  %d of %zu starts gave no sound within 2 s\n", missing, starts.size());
  if (starved > 0)
    std::printf("  the mixer found the deck's stream empty at the start: its first block%s silence\n",
                worst >= 1.0 ? " was" : "s were partly");
}

bool startTimes(deckbench::VirtualEngine &engine, const std::string &path, int tries) {
  BlockWatch watch;
  watch.blockFrames = static_cast<int>(g_dsp_buffer_size);
  FMOD_DSP_DESCRIPTION description{};
  std::strcpy(description.name, "bench block watch");
  description.version = 1;
  description.read = watchBlocks;
  description.userdata = &watch;
  FMOD::DSP *unit = nullptr;
  FMOD::System *system = engine.mainSystem();
  if (system->createDSP(&description, &unit) != FMOD_OK || system->addDSP(unit, nullptr) != FMOD_OK) {
    std::fprintf(stderr, "cannot add the block watch\n");
    std::exit(1);
  }
  unit->setActive(true);

  std::vector<StartDelay> afterLoad, afterPause, afterCue;
  for (int i = 0; i < tries; ++i) {
    if (t_core.Load(0, path.c_str(), engine.mainCard, engine.phonesCard, false) != 1) std::exit(1);
    CPlayer *player = t_core.getPlayerObject(0);
    player->SetVolume(10000);
    // Unpausing at varied moments within a block.
    pauseFor(0.3 + 0.0137 * i);
    afterLoad.push_back(unpauseAndWatch(watch, system, player));
    pauseFor(0.5);
    player->Play(false, false);
    pauseFor(0.3 + 0.0091 * i);
    afterPause.push_back(unpauseAndWatch(watch, system, player));
    pauseFor(0.5);
    // A jump to a cue point while paused, then play.
    player->Play(false, false);
    player->SetPosition(60000 + 1000 * i, true);
    pauseFor(0.3 + 0.0113 * i);
    afterCue.push_back(unpauseAndWatch(watch, system, player));
    pauseFor(0.2);
    player->Unload();
  }
  unit->remove();
  unit->release();

  const double blockMs = watch.blockFrames * 1e3 / 44100.0;
  std::printf("\nplaying starts after the main output's unpause (%d-frame blocks x %d, %d tries)\n", watch.blockFrames,
              g_dsp_buffer_count, tries);
  std::printf("%-28s %7s %7s %7s %9s %9s %9s %9s\n", "", "blocks", "", "", "ms", "", "one block", "starved");
  std::printf("%-28s %7s %7s %7s %9s %9s %9s %9s\n", "case", "min", "median", "max", "median", "max", "ms",
              "frames");
  bool ok = true;
  printStarts("Play after Load", afterLoad, blockMs, ok);
  printStarts("Play after a pause", afterPause, blockMs, ok);
  printStarts("Play after a paused jump", afterCue, blockMs, ok);
  std::printf("target: the first block mixed after the unpause carries the song (at most 1 block)\n");
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  const bool quick = argc > 1 && std::string(argv[1]) == "quick";
  deckbench::TempFolder folder;
  const std::string wav = folder.file("song.wav");
  std::printf("generating a %.0f-minute song and encoding it with lame...\n", kSongSeconds / 60);
  std::fflush(stdout);
  deckbench::writeSongWav(wav, kSongSeconds);
  struct Song {
    const char *label;
    const char *options;
    std::string path;
  };
  std::vector<Song> songs = {{"10 min MP3, CBR 320", "-b 320", folder.file("cbr320.mp3")}};
  if (!quick) songs.push_back({"10 min MP3, VBR V2", "-V 2", folder.file("vbr2.mp3")});
  for (Song &song : songs) deckbench::encodeMp3(wav, song.path, song.options);
  std::remove(wav.c_str());

  deckbench::VirtualEngine engine;
  if (!engine.start(1024, 8)) {
    std::fprintf(stderr, "cannot start the engine on virtual devices\n");
    return 1;
  }
  const int rounds = quick ? 3 : 7;
  std::printf("\nloading into a deck against opening in accurate mode (median of %d rounds, ms)\n", rounds);
  std::printf("%-22s %12s %12s %12s %10s %10s\n", "song", "accurate", "deck Load", "difference", "Load min",
              "Load max");
  bool ok = true;
  for (const Song &song : songs) ok = loadTimes(engine, song.label, song.path, rounds) && ok;
  std::printf("target: deck Load at most accurate open + %.0f ms\n", kAllowedExtraMs);

  ok = startTimes(engine, songs.front().path, quick ? 8 : 20) && ok;
  engine.stop();
  std::printf("\nall targets: %s\n", ok ? "met" : "NOT met");
  // Targets are reported, not turned into the exit status: scripts/bench
  // runs every benchmark in turn.
  return 0;
}
