// Musical note detection for a deck: the strongest bin of the main output's
// spectrum, its frequency, the nearest equal-tempered note, and the report
// line the deck prints.
//
// Threads: any; the note table is built at its first use (thread-safe, no
// allocation). toneReportLine allocates (control threads only).
#pragma once

#include <array>
#include <string>

namespace deck {

constexpr int kNoteCount = 120;            // C0 .. B9 in semitone order
constexpr int kNoteA4 = 57;                // 440 Hz
constexpr int kToneSpectrumBins = 8192;
constexpr double kToneBinWidthHz = 2.9296875;  // 8192 bins over 24000 Hz: an output at 48000 Hz

// The width of one of the 8192 bins of a spectrum taken at `mixerRate` Hz.
inline double toneBinWidth(int mixerRate) {
  return mixerRate > 0 ? mixerRate / 2.0 / kToneSpectrumBins : kToneBinWidthHz;
}
constexpr float kToneMinMagnitude = 0.01f;

struct MusicalNote {
  char name[4];           // "C 0", "C#0", ... "B 9" and a terminating zero
  // 440 x 2^((k - 57) / 12) Hz in hundredths, rounded; octave 9 is twice
  // octave 8 (so B9 is 15804.26 Hz, not 15804.27).
  int centiHz;
  double frequency() const { return centiHz / 100.0; }
};

const std::array<MusicalNote, kNoteCount> &noteTable();

// Index of the strongest value above kToneMinMagnitude among count values
// (the first of equal ones); 0 when none is above it.
int strongestToneBin(const float *spectrum, int count = kToneSpectrumBins);

inline double toneBinFrequency(int bin, double binWidth = kToneBinWidthHz) { return bin * binWidth; }

// The note nearest to frequency: for the first k with note[k] <= f <
// note[k + 1] the nearer of the two, the upper one on a tie; below C0 (or not
// a number) gives C0, at or above B9 gives B9.
int nearestNoteIndex(double frequency);

struct DetectedTone {
  int bin;
  double frequency;  // Hz
  int note;          // index into noteTable()
  double binWidth = kToneBinWidthHz;  // Hz per bin of the spectrum it came from
};

// The strongest bin of an 8192-value spectrum and its note; `binWidth` is
// the spectrum's bin width (toneBinWidth of the mixer rate it was taken at).
DetectedTone detectTone(const float *spectrum, double binWidth = kToneBinWidthHz);

// "Detected rate : %7.1f -> %7.1f hz.  Detected musical note. %-3s (%7.1f hz)\r"
// with the bin's frequency, the top of the bin ((bin + 0.99) x bin width),
// the note's name and the note's frequency.
std::string toneReportLine(const DetectedTone &tone);

}  // namespace deck
