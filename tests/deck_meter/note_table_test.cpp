// Note detection: the 120-note table, the strongest bin, the nearest-note
// rule with its tie and range rules, and real tones through a spectrum.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "deck/meter/note_table.hpp"
#include "test_support.hpp"

namespace {

constexpr int kOutputRate = 48000;
// triangleSpectrum returns half as many magnitudes as it gets samples, so twice the bin count
// gives detectTone exactly the kToneSpectrumBins values it reads.
constexpr int kFftSize = 2 * deck::kToneSpectrumBins;

// The default amplitude of 0.5 puts a tone that sits on a bin near 0.25, far above the 0.01 that
// strongestToneBin wants exceeded.
std::vector<float> toneSpectrum(double hz, float amplitude = 0.5f) {
  std::vector<float> signal(kFftSize);
  for (int i = 0; i < kFftSize; ++i) signal[static_cast<size_t>(i)] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * i / kOutputRate));
  return testsupport::triangleSpectrum(signal);
}

// An index is 12 x octave + semitone, so 57 = 4 x 12 + 9 is A 4. Naturals carry a space where the
// sharp sign would be, which keeps these names at three characters.
TEST(NoteTable, NamesAndRoundedFrequencies) {
  struct Case {
    int index;
    const char *name;
    int centiHz;
  } cases[] = {
      {0, "C 0", 1635}, {1, "C#0", 1732}, {2, "D 0", 1835}, {48, "C 4", 26163}, {57, "A 4", 44000},
      {58, "A#4", 46616}, {69, "A 5", 88000}, {107, "B 8", 790213}, {110, "D 9", 939728}, {118, "A#9", 1491724},
      {119, "B 9", 1580426},
  };
  const auto &table = deck::noteTable();
  for (const Case &c : cases) {
    EXPECT_STREQ(table[static_cast<size_t>(c.index)].name, c.name) << c.index;
    EXPECT_EQ(table[static_cast<size_t>(c.index)].centiHz, c.centiHz) << c.index;
  }
  // A set drops duplicates, so 120 entries at the end prove that no name occurs twice.
  std::set<std::string> names;
  for (size_t k = 0; k < table.size(); ++k) {
    names.insert(table[k].name);
    if (k > 0) {
      EXPECT_GT(table[k].centiHz, table[k - 1].centiHz) << k;
    }
  }
  EXPECT_EQ(names.size(), 120u);
  EXPECT_DOUBLE_EQ(table[57].frequency(), 440.0);
}

// The switch lies halfway in Hz: C 0 at 16.35 and C#0 at 17.32 meet at 16.835, so 16.83 stays down
// and 16.84 goes up. Values beyond either end take the end note, and NaN takes the first.
TEST(NoteTable, NearestNote) {
  struct Case {
    double hz;
    const char *name;
  } cases[] = {
      {0.0, "C 0"},       {-5.0, "C 0"},       {16.0, "C 0"},     {16.35, "C 0"},   {16.83, "C 0"},
      {16.84, "C#0"},     {439.453125, "A 4"}, {440.0, "A 4"},    {453.0, "A 4"},   {453.2, "A#4"},
      {15000.0, "A#9"},   {15804.26, "B 9"},   {22000.0, "B 9"},  {std::numeric_limits<double>::quiet_NaN(), "C 0"},
  };
  for (const Case &c : cases) {
    EXPECT_STREQ(deck::noteTable()[static_cast<size_t>(deck::nearestNoteIndex(c.hz))].name, c.name) << c.hz;
  }
}

TEST(NoteTable, TieGoesToTheUpperNote) {
  // Midpoints that are exact in binary (a multiple of 1/8 Hz): a tie there
  // must go up, a hair below it down.
  const auto &table = deck::noteTable();
  int ties = 0;
  for (int k = 0; k + 1 < deck::kNoteCount; ++k) {
    const int sum = table[static_cast<size_t>(k)].centiHz + table[static_cast<size_t>(k + 1)].centiHz;
    // The sum is in hundredths of a Hz, so a multiple of 25 makes sum / 200 a multiple of 1/8. A#9
    // and B 9 qualify: 1491724 + 1580426 = 3072150, midpoint 15360.75.
    if (sum % 25 != 0) continue;
    const double midpoint = sum / 200.0;
    EXPECT_EQ(deck::nearestNoteIndex(midpoint), k + 1) << midpoint;
    EXPECT_EQ(deck::nearestNoteIndex(std::nextafter(midpoint, 0.0)), k) << midpoint;
    ++ties;
  }
  // Without this the test would pass unnoticed if the filter above skipped every pair.
  ASSERT_GT(ties, 0);
}

TEST(NoteTable, StrongestBin) {
  struct Case {
    const char *what;
    std::vector<std::pair<int, float>> values;
    int bin;
  };
  // The threshold itself does not count, and 0 also stands for no bin found. Among equals the
  // lowest bin wins, whatever the order in which a case lists them.
  const Case cases[] = {
      {"silence", {}, 0},
      {"nothing above 0.01", {{5, 0.01f}, {9, 0.005f}}, 0},
      {"just above 0.01", {{7, 0.011f}}, 7},
      {"first of equals", {{300, 0.4f}, {200, 0.4f}, {100, 0.2f}}, 200},
      {"last bin", {{8191, 0.3f}, {10, 0.2f}}, 8191},
  };
  for (const Case &c : cases) {
    std::vector<float> spectrum(deck::kToneSpectrumBins, 0.0f);
    for (const auto &[bin, value] : c.values) spectrum[static_cast<size_t>(bin)] = value;
    EXPECT_EQ(deck::strongestToneBin(spectrum.data()), c.bin) << c.what;
  }
}

TEST(NoteTable, TonesAtAFortyEightKilohertzOutput) {
  struct Case {
    double hz;
    const char *name;
  } cases[] = {{440.0, "A 4"}, {261.63, "C 4"}, {110.0, "A 2"}, {1000.0, "B 5"}, {3520.0, "A 7"}};
  for (const Case &c : cases) {
    const auto spectrum = toneSpectrum(c.hz);
    const deck::DetectedTone tone = deck::detectTone(spectrum.data());
    // The frequency reported is that of a bin, not of the sine, hence a tolerance of one bin
    // width: 440 Hz comes back as about 439.45.
    EXPECT_NEAR(tone.frequency, c.hz, deck::kToneBinWidthHz) << c.hz;
    EXPECT_STREQ(deck::noteTable()[static_cast<size_t>(tone.note)].name, c.name) << c.hz;
  }
  const std::vector<float> silence(deck::kToneSpectrumBins, 0.0f);
  const deck::DetectedTone none = deck::detectTone(silence.data());
  EXPECT_EQ(none.bin, 0);
  EXPECT_STREQ(deck::noteTable()[static_cast<size_t>(none.note)].name, "C 0");
}

TEST(NoteTable, ReportLine) {
  const auto spectrum = toneSpectrum(440.0);
  const deck::DetectedTone tone = deck::detectTone(spectrum.data());
  // The text below depends on this bin: 150 x 48000 / 16384 = 439.45 Hz, and the next bin starts
  // at 442.38.
  ASSERT_EQ(tone.bin, 150);
  EXPECT_EQ(deck::toneReportLine(tone),
            "Detected rate :   439.5 ->   442.4 hz.  Detected musical note. A 4 (  440.0 hz)\r");
  EXPECT_EQ(deck::toneReportLine(deck::DetectedTone{0, 0.0, 0}),
            "Detected rate :     0.0 ->     2.9 hz.  Detected musical note. C 0 (   16.4 hz)\r");
}

}  // namespace
