// Key detection against songs of known key, side by side in one run with the
// Queen Mary DSP library's key detector on the same files:
//
//   bench/key/make_key_set.py DIR --seed 2      (renders the songs, list.tsv)
//   bench_key_eval DIR/list.tsv [--repeat N] [--verbose] [--dump FILE]
//   bench_key_eval                              (renders the report set into a
//                                                temporary folder, then --repeat 5)
//
// Prints the MIREX weighted score (1.0 same key, 0.5 a fifth away, 0.3
// relative, 0.2 parallel) and the exact accuracy of both, the share of
// keyless songs (drums, noise) each answers "no key" for, and the speed of
// CalcKey in x real time per core (thread CPU time, decoding included).
// --repeat runs CalcKey over the list N more times and prints the peak
// resident memory after each pass: it must stay flat. --dump writes each
// song's truth, answer, tonality, clarity, tuning, treble and bass profiles
// and triad shares, for tuning the
// key profiles offline (bench/key/tune_profiles.py).
//
// The QM detector is driven as its published analysis plugin drives it:
// GetKeyMode at A = 440 Hz with 10-frame averaging and median, fed mono
// blocks at the file's rate with the plugin's step; the song's key is the
// key it reports for the most frames.
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/analysis_file.hpp"
#include "analysis/key_analysis.hpp"
#include "analysis/key_detector.hpp"
#include "dsp/keydetection/GetKeyMode.h"
#include "engine/vt_core.hpp"

namespace {

struct Song {
  std::string path;
  int truth = 0;
  std::string description;
};

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

long peakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Resident memory now (a leak shows here before it lifts the peak).
long residentKilobytes() {
  long pages = 0, resident = 0;
  if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// MIREX weighting of an answer against the truth; keyless truths and
// answers score 1 only when both say no key.
double weightedScore(int truth, int answer) {
  if (truth == 0 || answer == 0) return truth == answer ? 1.0 : 0.0;
  if (truth == answer) return 1.0;
  const bool truthMinor = truth > 12, answerMinor = answer > 12;
  const int t = (truth - 1) % 12, a = (answer - 1) % 12;
  if (truthMinor == answerMinor && ((a - t + 12) % 12 == 7 || (a - t + 12) % 12 == 5)) return 0.5;
  // Relative: C major and A minor (the minor tonic three semitones lower).
  if (!truthMinor && answerMinor && (t - a + 12) % 12 == 3) return 0.3;
  if (truthMinor && !answerMinor && (a - t + 12) % 12 == 3) return 0.3;
  if (truthMinor != answerMinor && t == a) return 0.2;
  return 0.0;
}

// The QM detector over the whole file, decoded the same way ours is.
int qmKey(const std::string &path) {
  AnalysisSession session;
  AnalysisSound sound;
  if (sound.open(path.c_str(), false) != 1) return -16;
  const AnalysisFormat format = readAnalysisFormat(sound.get());
  const int rate = static_cast<int>(format.rate);
  GetKeyMode detector(rate, 440.0f, 10, 10);
  const size_t block = detector.getBlockSize(), hop = detector.getHopSize();
  std::vector<double> window(block, 0.0);
  std::vector<int16_t> pcm(hop * format.channels);
  sound.get()->seekData(0);
  std::map<int, int> votes;
  size_t filled = 0;
  for (;;) {
    unsigned int got = 0;
    sound.get()->readData(pcm.data(), static_cast<unsigned int>(pcm.size() * 2), &got);
    const size_t frames = got / (2 * format.channels);
    if (frames == 0) break;
    // Slide the window by one step of new mono samples.
    if (filled == block) {
      std::memmove(window.data(), window.data() + frames, (block - frames) * sizeof(double));
      filled -= frames;
    }
    for (size_t i = 0; i < frames; ++i) {
      double v = 0.0;
      for (int c = 0; c < format.channels; ++c) v += pcm[i * format.channels + c];
      window[filled + i] = v / (32768.0 * format.channels);
    }
    filled += frames;
    if (filled == block) ++votes[detector.process(window.data())];
    if (frames < hop) break;
  }
  int best = 0, count = -1;
  for (const auto &[key, n] : votes)
    if (n > count) best = key, count = n;
  return best;
}

struct Tally {
  double score = 0.0;
  int exact = 0, songs = 0, keyless = 0, keylessRight = 0;
  void add(int truth, int answer) {
    if (truth == 0) {
      ++keyless;
      keylessRight += answer == 0;
      return;
    }
    ++songs;
    score += weightedScore(truth, answer);
    exact += truth == answer;
  }
};

}  // namespace

// Renders the report set (seed 2; seed 1 is the tuning set) into a new
// temporary folder and answers its list, or "" when that failed.
std::string renderReportSet() {
  char folder[] = "/tmp/deckengine-key-set-XXXXXX";
  if (!mkdtemp(folder)) return "";
  std::printf("rendering 200 songs in known keys into %s (a few minutes)\n", folder);
  std::fflush(stdout);
  const std::string command = std::string("python3 '") + KEY_SET_SCRIPT + "' '" + folder + "' --songs 200 --seed 2";
  if (std::system(command.c_str()) != 0) return "";
  return std::string(folder) + "/list.tsv";
}

int main(int argc, char **argv) {
  std::string listPath = argc > 1 ? argv[1] : "";
  int repeat = 0;
  std::string rendered;
  if (listPath.empty()) {
    listPath = renderReportSet();
    rendered = listPath.substr(0, listPath.rfind('/'));
    if (listPath.empty()) {
      std::fprintf(stderr, "could not render the songs (python3, fluidsynth, sox, lame, flac and the GM soundfonts)\n");
      return 1;
    }
    repeat = 5;
  }
  bool verbose = false;
  FILE *dump = nullptr;
  for (int i = 2; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--dump") && i + 1 < argc) dump = std::fopen(argv[++i], "w");
    if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc) repeat = std::atoi(argv[++i]);
    if (!std::strcmp(argv[i], "--verbose")) verbose = true;
  }
  std::vector<Song> songs;
  std::ifstream list(listPath);
  for (std::string line; std::getline(list, line);) {
    std::istringstream fields(line);
    Song song;
    std::string truth;
    if (!std::getline(fields, song.path, '\t') || !std::getline(fields, truth, '\t')) continue;
    std::getline(fields, song.description);
    song.truth = std::atoi(truth.c_str());
    songs.push_back(song);
  }
  if (songs.empty()) {
    std::fprintf(stderr, "no songs in %s\n", listPath.c_str());
    return 2;
  }
  if (t_core.InitPlayer(3, 1, 44100) != 1) {
    std::fprintf(stderr, "the engine did not initialise\n");
    return 1;
  }
  Tally ours, theirs;
  double ourSeconds = 0.0, qmSeconds = 0.0, audioSeconds = 0.0;
  for (const Song &song : songs) {
    uint32_t lengthMs = 0;
    t_core.CalcSongLength(song.path.c_str(), &lengthMs, false);
    audioSeconds += lengthMs / 1000.0;
    int32_t key = -1;
    double t0 = threadSeconds();
    const int result = t_core.CalcKey(song.path.c_str(), &key, nullptr, nullptr, false);
    ourSeconds += threadSeconds() - t0;
    if (result != 1) key = -1;
    t0 = threadSeconds();
    const int qm = qmKey(song.path);
    qmSeconds += threadSeconds() - t0;
    if (dump) {
      AnalysisSession session;
      keydetect::KeyEstimate estimate;
      if (analyseKey(song.path.c_str(), false, nullptr, nullptr, &estimate) == 1) {
        std::fprintf(dump, "%d %d %.4f %.4f %.2f", song.truth, estimate.key, estimate.tonality, estimate.clarity,
                     estimate.tuningCents);
        for (double v : estimate.chroma) std::fprintf(dump, " %.6g", v);
        for (double v : estimate.bass) std::fprintf(dump, " %.6g", v);
        for (double v : estimate.triads) std::fprintf(dump, " %.6g", v);
        std::fprintf(dump, "\n");
      }
    }
    ours.add(song.truth, key);
    theirs.add(song.truth, qm);
    if (verbose)
      std::printf("%-40s truth %-9s ours %-9s (%.1f) qm %-9s (%.1f)  %s\n", song.path.c_str(),
                  keydetect::keyName(song.truth), keydetect::keyName(key), weightedScore(song.truth, key),
                  keydetect::keyName(qm), weightedScore(song.truth, qm), song.description.c_str());
  }
  const int n = ours.songs;
  std::printf("%zu songs (%d in a key, %d without), %.0f s of audio\n", songs.size(), n, ours.keyless, audioSeconds);
  std::printf("%-10s %10s %10s %12s %14s\n", "detector", "weighted", "exact", "no-key right", "x real time");
  std::printf("%-10s %10.3f %10.3f %8d/%-3d %14.0f\n", "CalcKey", ours.score / n, static_cast<double>(ours.exact) / n,
              ours.keylessRight, ours.keyless, audioSeconds / ourSeconds);
  std::printf("%-10s %10.3f %10.3f %8d/%-3d %14.0f\n", "QM", theirs.score / n, static_cast<double>(theirs.exact) / n,
              theirs.keylessRight, theirs.keyless, audioSeconds / qmSeconds);
  if (repeat > 0) {
    std::printf("before the repeats: resident %ld KiB, peak %ld KiB\n", residentKilobytes(), peakKilobytes());
    for (int pass = 1; pass <= repeat; ++pass) {
      for (const Song &song : songs) {
        int32_t key = 0;
        t_core.CalcKey(song.path.c_str(), &key, nullptr, nullptr, false);
      }
      std::printf("after pass %d (%zu analyses): resident %ld KiB, peak %ld KiB\n", pass, pass * songs.size(),
                  residentKilobytes(), peakKilobytes());
    }
  }
  if (dump) std::fclose(dump);
  t_core.CleanUp();
  if (!rendered.empty()) std::system(("rm -rf '" + rendered + "'").c_str());
  return 0;
}
