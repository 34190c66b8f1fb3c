/*
 * Finds the strongest bin of a spectrum and names the musical note closest to it. detectTone runs
 * the chain from bin to frequency to note index, and toneReportLine formats its result. The index
 * points into a shared table that is built on first use and only read afterwards.
 */
#include "deck/meter/note_table.hpp"

#include <cmath>
#include <cstdio>

namespace deck {

namespace {

constexpr double kTopOfBin = 0.99;
constexpr int kLastOctaveStart = 108;  // C9

std::array<MusicalNote, kNoteCount> buildNoteTable() {
  static constexpr const char *kLetters[12] = {"C ", "C#", "D ", "D#", "E ", "F ",
                                               "F#", "G ", "G#", "A ", "A#", "B "};
  std::array<MusicalNote, kNoteCount> table{};
  // Must run upwards: entries from 108 on double the entry twelve places below, so 108 needs 96
  // already filled.
  for (int k = 0; k < kNoteCount; ++k) {
    MusicalNote &note = table[static_cast<size_t>(k)];
    note.name[0] = kLetters[k % 12][0];
    note.name[1] = kLetters[k % 12][1];
    note.name[2] = static_cast<char>('0' + k / 12);
    note.name[3] = '\0';
    if (k < kLastOctaveStart) {
      const double hz = 440.0 * std::pow(2.0, (k - kNoteA4) / 12.0);
      note.centiHz = static_cast<int>(std::lround(hz * 100.0));
    } else {
      // The top octave is twice the rounded one below it, as in the
      // published note tables (B9 = 2 x 7902.13 = 15804.26 Hz).
      note.centiHz = 2 * table[static_cast<size_t>(k - 12)].centiHz;
    }
  }
  return table;
}

}  // namespace

const std::array<MusicalNote, kNoteCount> &noteTable() {
  static const std::array<MusicalNote, kNoteCount> table = buildNoteTable();
  return table;
}

int strongestToneBin(const float *spectrum, int count) {
  if (spectrum == nullptr) return 0;
  int best = 0;
  // Starting at the threshold with a strict comparison leaves bin 0 for a quiet spectrum, and a
  // NaN value never wins.
  float bestValue = kToneMinMagnitude;
  for (int i = 0; i < count; ++i) {
    if (spectrum[i] > bestValue) {
      bestValue = spectrum[i];
      best = i;
    }
  }
  return best;
}

int nearestNoteIndex(double frequency) {
  // Compared in hundredths of a hertz, where the table is exact.
  const auto &notes = noteTable();
  const double centi = frequency * 100.0;
  // Negated so that NaN returns here instead of falling through to the top note.
  if (!(centi >= notes.front().centiHz)) return 0;
  for (int k = 0; k + 1 < kNoteCount; ++k) {
    const double lower = notes[static_cast<size_t>(k)].centiHz;
    const double upper = notes[static_cast<size_t>(k + 1)].centiHz;
    // Distance is measured in hertz, not semitones: bin 150 at the default width is 439.45 Hz,
    // between 415.30 and 440.00, so index 57 wins.
    if (centi >= lower && centi < upper) return (upper - centi <= centi - lower) ? k + 1 : k;
  }
  return kNoteCount - 1;
}

DetectedTone detectTone(const float *spectrum, double binWidth) {
  DetectedTone tone{};
  tone.binWidth = binWidth > 0 ? binWidth : kToneBinWidthHz;
  tone.bin = strongestToneBin(spectrum, kToneSpectrumBins);
  tone.frequency = toneBinFrequency(tone.bin, tone.binWidth);
  tone.note = nearestNoteIndex(tone.frequency);
  return tone;
}

std::string toneReportLine(const DetectedTone &tone) {
  const int index = (tone.note >= 0 && tone.note < kNoteCount) ? tone.note : 0;
  const MusicalNote &note = noteTable()[static_cast<size_t>(index)];
  char line[160];
  // The closing carriage return, without a newline, lets the next report overwrite this one on a
  // terminal.
  std::snprintf(line, sizeof line, "Detected rate : %7.1f -> %7.1f hz.  Detected musical note. %-3s (%7.1f hz)\r",
                tone.frequency, (tone.bin + kTopOfBin) * tone.binWidth, note.name, note.frequency());
  return line;
}

}  // namespace deck
