// Beat analysis against the trackers DJs use, side by side in one run on the
// same generated songs with exact truth: our vt_bd, bpm-tools' `bpm` (tempo
// only) and aubio (`aubio tempo`, `aubio beat`). Reports Acc1, Acc2,
// F-measure (±70 ms) and speed (× real time on one core, decoding included).
//
// Three sets, scored apart: the tuning set is the one the component's choices
// were made on; the validation set (its own seed, the held-out styles and
// variations of them) judges every change besides it; the held-out set is
// drawn from its own seed (other tempi, seeds, lengths and rates, and styles
// the tuning set does not have) and is only measured, never tuned on.
//
//   bench_beat_eval [--quick] [--set tuning|validation|held-out] [--ours] [--keep DIR] [--only STYLE|STYLE-BPM]
#include "beat_patterns.hpp"
#include "beat_scores.hpp"
#include "vt_bd.h"
#include "vt_bd_file.hpp"

#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Outcome {
  double bpm = 0;
  std::vector<double> beats;  // seconds; empty for tempo-only trackers
  double seconds = 0;         // wall time
  bool hasBeats = false;
};

struct Tally {
  int tracks = 0, acc1 = 0, acc2 = 0;
  double fSum = 0, audioSeconds = 0, wallSeconds = 0;
  bool hasBeats = false;
};

void writeWav(const std::string &path, const beatpatterns::Song &song) {
  SF_INFO info{};
  info.samplerate = song.rate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) throw std::runtime_error("cannot write " + path);
  sf_write_short(file, song.stereo.data(), static_cast<sf_count_t>(song.stereo.size()));
  sf_close(file);
}

std::string runCommand(const std::string &command) {
  std::string out;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Our component, fed the way the engine feeds it: the file decoded block by
// block in the size the component asks for.
Outcome runOurs(const std::string &path) {
  Outcome outcome;
  outcome.hasBeats = true;
  const auto start = Clock::now();
  SF_INFO info{};
  SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return outcome;
  const FileBeats found = detectBeats(file, info);
  for (const FileBeat &beat : found.beats) outcome.beats.push_back(beat.seconds);
  outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  outcome.bpm = found.bpm;
  return outcome;
}

// bpm-tools reads raw mono floats at 44.1 kHz; sox decodes and converts, as
// its manual shows. Its range widened to the DJ range of the corpus.
Outcome runBpmTools(const std::string &path) {
  Outcome outcome;
  const auto start = Clock::now();
  const std::string out =
      runCommand("sox '" + path + "' -t raw -r 44100 -e float -c 1 - 2>/dev/null | bpm -m 65 -x 190");
  outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  outcome.bpm = std::atof(out.c_str());
  return outcome;
}

// aubio: the tempo from `aubio tempo`, the beats (and the time) from `aubio
// beat`, which runs the same tracker and decoding.
Outcome runAubio(const std::string &path) {
  Outcome outcome;
  outcome.hasBeats = true;
  const auto start = Clock::now();
  std::istringstream beats(runCommand("aubio beat -i '" + path + "' 2>/dev/null"));
  outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  double t;
  while (beats >> t) outcome.beats.push_back(t);
  outcome.bpm = std::atof(runCommand("aubio tempo -i '" + path + "' 2>/dev/null").c_str());
  return outcome;
}

void score(Tally &tally, const Outcome &o, const beatpatterns::Song &song, double audioSeconds) {
  ++tally.tracks;
  tally.acc1 += beatscore::acc1(o.bpm, song.bpm);
  tally.acc2 += beatscore::acc2(o.bpm, song.bpm);
  tally.hasBeats = o.hasBeats;
  if (o.hasBeats) tally.fSum += beatscore::fMeasure(o.beats, song.beatSeconds);
  tally.audioSeconds += audioSeconds;
  tally.wallSeconds += o.seconds;
}

void printTally(const char *name, const Tally &t) {
  if (t.tracks == 0) return;
  char f[32];
  if (t.hasBeats) {
    std::snprintf(f, sizeof f, "%.3f", t.fSum / t.tracks);
  } else {
    std::snprintf(f, sizeof f, "-");
  }
  std::printf("%-10s  Acc1 %5.1f %%  Acc2 %5.1f %%  F-measure %-6s  speed %6.0f x real time\n", name,
              100.0 * t.acc1 / t.tracks, 100.0 * t.acc2 / t.tracks, f, t.audioSeconds / t.wallSeconds);
}

struct Track {
  beatpatterns::Style style;
  double bpm;
  int rate;
  unsigned seed = 0;       // 0: from the tempo
  double seconds = 75.0;
};

std::vector<Track> tuningSet(bool quick) {
  using S = beatpatterns::Style;
  // Tempi chosen per style where DJs meet it, with odd decimals so that no
  // tracker profits from round numbers.
  const std::vector<Track> all = {
      {S::FourOnTheFloor, 118.3, 44100}, {S::FourOnTheFloor, 124.0, 48000}, {S::FourOnTheFloor, 127.6, 44100},
      {S::FourOnTheFloor, 132.2, 44100}, {S::FourOnTheFloor, 142.5, 48000}, {S::FourOnTheFloor, 174.8, 44100},
      {S::Breakbeat, 86.4, 44100},       {S::Breakbeat, 95.7, 48000},       {S::Breakbeat, 112.1, 44100},
      {S::Breakbeat, 133.9, 44100},      {S::Breakbeat, 173.2, 44100},      {S::HalfTime, 70.3, 44100},
      {S::HalfTime, 140.4, 44100},       {S::HalfTime, 150.6, 48000},       {S::HalfTime, 174.1, 44100},
      {S::Swing, 72.8, 44100},           {S::Swing, 96.3, 44100},           {S::Swing, 121.9, 48000},
      {S::Swing, 158.4, 44100},          {S::Swing, 178.6, 44100},          {S::Reggae, 71.4, 44100},
      {S::Reggae, 78.9, 48000},          {S::Reggae, 88.2, 44100},          {S::Reggae, 96.6, 44100},
      {S::FreeIntro, 122.7, 44100},      {S::FreeIntro, 128.3, 48000},      {S::FreeIntro, 136.1, 44100},
      {S::FreeIntro, 104.5, 44100},      {S::Breakdown, 120.5, 44100},      {S::Breakdown, 126.2, 48000},
      {S::Breakdown, 138.8, 44100},      {S::Breakdown, 92.9, 44100},       {S::FourOnTheFloor, 100.2, 44100},
      {S::Breakbeat, 125.3, 48000},      {S::Swing, 140.7, 44100},          {S::HalfTime, 85.5, 44100},
  };
  if (!quick) return all;
  std::vector<Track> some;
  for (size_t i = 0; i < all.size(); i += 3) some.push_back(all[i]);
  return some;
}

struct StyleRange {
  beatpatterns::Style style;
  double low, high;
};

// Songs drawn per style from `ranges`, `rounds` times over, from a fixed seed
// so that runs compare.
std::vector<Track> drawnSet(const std::vector<StyleRange> &ranges, int rounds, unsigned seed, double shortest,
                            double longest, bool quick) {
  std::mt19937 rng(seed);
  const int rates[] = {44100, 48000, 44100, 32000, 96000};
  std::vector<Track> all;
  for (int round = 0; round < rounds; ++round) {
    for (const StyleRange &r : ranges) {
      Track t;
      t.style = r.style;
      t.bpm = std::round(std::uniform_real_distribution<double>(r.low, r.high)(rng) * 10) / 10;
      t.rate = rates[std::uniform_int_distribution<int>(0, 4)(rng)];
      t.seed = std::uniform_int_distribution<unsigned>(100000, 999999)(rng);
      t.seconds = std::uniform_real_distribution<double>(shortest, longest)(rng);
      all.push_back(t);
    }
  }
  if (!quick) return all;
  std::vector<Track> some;
  for (size_t i = 0; i < all.size(); i += 3) some.push_back(all[i]);
  return some;
}

using S = beatpatterns::Style;

// Three songs per style, each style in the tempo range DJs meet it in; shares
// nothing with the tuning set.
std::vector<Track> heldOutSet(bool quick) {
  const std::vector<StyleRange> ranges = {
      {S::FourOnTheFloor, 95, 178}, {S::Breakbeat, 80, 175}, {S::HalfTime, 70, 175}, {S::Swing, 70, 180},
      {S::Reggae, 70, 100},         {S::FreeIntro, 95, 150}, {S::Breakdown, 85, 145}, {S::DrumAndBass, 164, 178},
      {S::Dembow, 86, 102},         {S::BoomBap, 80, 98},    {S::Steppers, 70, 96},
  };
  return drawnSet(ranges, 3, 0x5eedu, 60, 110, quick);
}

// Judges changes besides the tuning set, so that the held-out set stays a
// final check: the held-out styles drawn from another seed, with wider tempo
// ranges for the off-beat styles (reggae and steppers up to 110, dembow from
// 80), shorter and longer songs, and the off-beat styles drawn twice as often
// because their octave is the hardest choice.
std::vector<Track> validationSet(bool quick) {
  const std::vector<StyleRange> ranges = {
      {S::FourOnTheFloor, 90, 180}, {S::Breakbeat, 78, 178}, {S::HalfTime, 70, 178}, {S::Swing, 70, 180},
      {S::Reggae, 66, 110},         {S::FreeIntro, 90, 155}, {S::Breakdown, 80, 150}, {S::DrumAndBass, 160, 180},
      {S::Dembow, 80, 105},         {S::BoomBap, 78, 100},   {S::Steppers, 66, 110},  {S::Reggae, 66, 110},
      {S::Steppers, 66, 110},       {S::Dembow, 80, 105},
  };
  return drawnSet(ranges, 3, 0x7a11dau, 50, 130, quick);
}

struct Tallies {
  Tally ours, bpmTools, aubio;
};

}  // namespace

int main(int argc, char **argv) {
  bool quick = false, oursOnly = false;
  std::string keep, only, set;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--quick")) quick = true;
    else if (!std::strcmp(argv[i], "--ours")) oursOnly = true;
    else if (!std::strcmp(argv[i], "--keep") && i + 1 < argc) keep = argv[++i];
    else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) only = argv[++i];
    else if (!std::strcmp(argv[i], "--set") && i + 1 < argc) set = argv[++i];
  }
  const bool haveBpm = !oursOnly && std::system("command -v bpm >/dev/null && command -v sox >/dev/null") == 0;
  const bool haveAubio = !oursOnly && std::system("command -v aubio >/dev/null") == 0;
  if (!oursOnly && !haveBpm) std::printf("bpm (bpm-tools) or sox not found: its column is left out\n");
  if (!oursOnly && !haveAubio) std::printf("aubio (aubio-tools) not found: its column is left out\n");

  const fs::path dir = keep.empty() ? fs::temp_directory_path() / ("beat_eval_" + std::to_string(getpid())) : fs::path(keep);
  fs::create_directories(dir);
  struct Set {
    const char *name;
    std::vector<Track> tracks;
    Tallies tallies;
  };
  std::vector<Set> sets;
  if (set.empty() || set == "tuning") sets.push_back({"tuning", tuningSet(quick), {}});
  if (set.empty() || set == "validation") sets.push_back({"validation", validationSet(quick), {}});
  if (set.empty() || set == "held-out") sets.push_back({"held-out", heldOutSet(quick), {}});
  for (Set &s : sets) {
    std::printf("\n%s set\n", s.name);
    std::printf("%-30s %7s | %7s %5s | %7s | %7s %5s\n", "track", "truth", "vt_bd", "F", "bpm", "aubio", "F");
    for (const Track &track : s.tracks) {
      char songName[64];
      std::snprintf(songName, sizeof songName, "%s-%.1f", beatpatterns::styleName(track.style), track.bpm);
      if (!only.empty() && only != beatpatterns::styleName(track.style) && only != songName) continue;
      const unsigned seed = track.seed ? track.seed : static_cast<unsigned>(track.bpm * 10);
      const beatpatterns::Song song = beatpatterns::render(track.style, track.bpm, track.seconds, track.rate, seed);
      const std::string path = (dir / (song.name + "-" + std::to_string(track.rate) + ".wav")).string();
      writeWav(path, song);
      const Outcome o = runOurs(path);
      score(s.tallies.ours, o, song, track.seconds);
      std::printf("%-30s %7.2f | %7.2f %5.3f |",
                  (song.name + "@" + std::to_string(track.rate / 1000) + "k").c_str(), song.bpm, o.bpm,
                  beatscore::fMeasure(o.beats, song.beatSeconds));
      if (haveBpm) {
        const Outcome b = runBpmTools(path);
        score(s.tallies.bpmTools, b, song, track.seconds);
        std::printf(" %7.2f |", b.bpm);
      } else {
        std::printf(" %7s |", "-");
      }
      if (haveAubio) {
        const Outcome a = runAubio(path);
        score(s.tallies.aubio, a, song, track.seconds);
        std::printf(" %7.2f %5.3f", a.bpm, beatscore::fMeasure(a.beats, song.beatSeconds));
      }
      std::printf("\n");
      std::fflush(stdout);
      if (keep.empty()) fs::remove(path);
    }
  }
  if (keep.empty()) fs::remove_all(dir);
  for (const Set &s : sets) {
    std::printf("\n%s set (%d songs)\n", s.name, s.tallies.ours.tracks);
    printTally("vt_bd", s.tallies.ours);
    printTally("bpm-tools", s.tallies.bpmTools);
    printTally("aubio", s.tallies.aubio);
    auto speed = [](const Tally &t) { return t.wallSeconds > 0 ? t.audioSeconds / t.wallSeconds : 0.0; };
    if (speed(s.tallies.bpmTools) > 0) {
      std::printf("speed of vt_bd against bpm-tools: %.2f x", speed(s.tallies.ours) / speed(s.tallies.bpmTools));
      if (speed(s.tallies.aubio) > 0) std::printf(", against aubio: %.2f x", speed(s.tallies.ours) / speed(s.tallies.aubio));
      std::printf("\n");
    }
  }
  return 0;
}
