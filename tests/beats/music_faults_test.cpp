// The beat grid on rendered music (bench/beats/corpus.py: MIDI of our own
// through fluidsynth and General MIDI soundfonts, humanised timing), one
// case per fault a DJ meets: the grid half a beat off, fast music read at
// half its tempo, a tempo step laid over with one grid, a steady song whose
// tempo comes out quantised, the bar count, a loop without a tempo.
#include "beat_detection_support.hpp"
#include "beat_scores.hpp"
#include "test_audio.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct MusicCase {
  const char *name;
  const char *song;      // corpus.py arguments
  double tempo;          // expected tempo
  double tempoWithin;    // BPM either side
  double minF;           // beat F-measure at least (0: not judged)
  double minBarsRight;   // share of matched beats with the right bar position (0: not judged)
};

struct Rendered {
  std::vector<int16_t> pcm;
  int channels = 0, rate = 0;
  std::vector<double> beats;
  std::vector<int> positions;
};

Rendered render(const testaudio::TempDir &dir, const std::string &arguments) {
  Rendered r;
  const std::string command = "python3 '" DECKENGINE_CORPUS_SCRIPT "' " + arguments + " --name song --out '" +
                              dir.path().string() + "' >/dev/null";
  if (!testaudio::run(command)) return r;
  SF_INFO info{};
  SNDFILE *file = sf_open(dir.file("song.wav").c_str(), SFM_READ, &info);
  if (!file) {
    ADD_FAILURE() << "no song.wav";
    return r;
  }
  r.channels = info.channels;
  r.rate = info.samplerate;
  r.pcm.resize(static_cast<size_t>(info.frames * info.channels));
  sf_readf_short(file, r.pcm.data(), info.frames);
  sf_close(file);
  std::ifstream truth(dir.file("song.truth"));
  std::string line;
  while (std::getline(truth, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    double t = 0;
    int position = 0;
    fields >> t >> position;
    r.beats.push_back(t);
    r.positions.push_back(position);
  }
  return r;
}

class MusicFaults : public ::testing::TestWithParam<MusicCase> {};

TEST_P(MusicFaults, GridIsOnTheBeat) {
  const MusicCase c = GetParam();
  const testaudio::TempDir dir;
  const Rendered song = render(dir, c.song);
  ASSERT_FALSE(song.pcm.empty());
  ASSERT_FALSE(song.beats.empty());
  const auto a = beattest::analyse(song.pcm, song.channels, song.rate);
  ASSERT_EQ(a.findResult, 1) << "no tempo";
  EXPECT_NEAR(a.bpm, c.tempo, c.tempoWithin);
  const std::vector<double> detected = beattest::eventSeconds(a);
  if (c.minF > 0) {
    EXPECT_GE(beatscore::fMeasure(detected, song.beats), c.minF);
  }
  if (c.minBarsRight > 0) {
    size_t matched = 0, right = 0, t = 0;
    for (size_t i = 0; i < detected.size(); ++i) {
      while (t < song.beats.size() && song.beats[t] < detected[i] - 0.07) ++t;
      if (t < song.beats.size() && std::fabs(song.beats[t] - detected[i]) <= 0.07) {
        ++matched;
        right += static_cast<int>(a.events[i].scoreBeat) == song.positions[t];
        ++t;
      }
    }
    ASSERT_GT(matched, song.beats.size() / 2);
    EXPECT_GE(static_cast<double>(right) / static_cast<double>(matched), c.minBarsRight);
  }
}

// Each case failed before the grid was mended; the comment says how.
INSTANTIATE_TEST_SUITE_P(
    Faults, MusicFaults,
    ::testing::Values(
        // Busy funk (16th hats, ghost notes, a slap bass and chords between
        // the beats): the grid sat on the "and" (F 0).
        MusicCase{"FunkOnTheBeatNotTheAnd",
                  "--song funk --bpm 107.2 --seconds 66.6 --rate 44100 --soundfont musescore --seed 875789",
                  107.2, 0.2, 0.9, 0},
        // Jungle at 170 read as 85 (F 0.67).
        MusicCase{"JungleAtItsOwnTempo", "--song jungle --bpm 170 --seconds 30 --soundfont timgm --seed 61", 170.0,
                  1.0, 0.9, 0},
        // 124 then 130 BPM: one grid over both tempi (F 0.69).
        MusicCase{"TempoStepFollowed",
                  "--song house --bpm 124 --to-bpm 130 --change step --seconds 60 --soundfont fluid --seed 101", 124.0,
                  0.5, 0.9, 0},
        // A steady one-drop left its grid for the beat tracker, whose tempo
        // came out in whole analysis hops: 88.67 for 89.4.
        MusicCase{"SteadySongKeepsItsExactTempo",
                  "--song reggae --bpm 89.4 --seconds 47.3 --rate 48000 --soundfont fluid --seed 787122", 89.4, 0.05,
                  0, 0},
        // Two-step garage: beats right, every bar counted from the wrong beat.
        MusicCase{"GarageBarsCountFromTheDownbeat", "--song ukg --bpm 132 --seconds 30 --soundfont fluid --seed 111",
                  132.0, 0.3, 0.9, 0.9},
        // Funk: the same.
        MusicCase{"FunkBarsCountFromTheDownbeat",
                  "--song funk --bpm 103.5 --seconds 30 --rate 48000 --channels 1 --soundfont musescore --seed 12",
                  103.5, 0.3, 0.9, 0.9},
        // A one-bar loop of 1.875 s: no tempo at all (-22 in the engine).
        MusicCase{"OneBarLoopGetsItsTempo",
                  "--song house --bpm 128 --seconds 1.875 --soundfont fluid --seed 91 --no-breakdown", 128.0, 0.5,
                  0.9, 0}),
    [](const ::testing::TestParamInfo<MusicCase> &info) { return std::string(info.param.name); });

}  // namespace
