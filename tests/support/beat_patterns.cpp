/*
 * Synthesises short drum, bass and chord songs whose beat times are known exactly, so the audio
 * comes with its own ground truth. render picks a bar function by style, and each one pushes
 * note-on and note-off events into a Score, with velocities jittered by one shared generator. The
 * same bar loop records the beat times and bar positions. The events are then sorted by sample and
 * played through FluidSynth into float buffers, which are normalised and interleaved as 16-bit
 * stereo. Random draws happen in call order, so adding or reordering hits changes the velocities
 * that follow for a given seed.
 */
#include "beat_patterns.hpp"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>

namespace beatpatterns {

namespace {

// General MIDI channel 10 (index 9) plays drums.
constexpr int kDrums = 9, kBass = 0, kPad = 1, kChord = 2;
// Keys on the General MIDI percussion map; they select a drum sound only on the drum channel.
constexpr int kKick = 36, kSnare = 38, kClap = 39, kRim = 37, kClosedHat = 42, kOpenHat = 46, kPedalHat = 44,
              kRide = 51, kCrash = 49;

// One on or off event at an absolute sample index. A sounding note is two of these, paired only by
// channel and key.
struct Note {
  size_t sample;
  int channel, key, velocity;  // velocity 0: note off
};

// Collects events in whatever order the bar functions push them; render sorts them before playing.
class Score {
 public:
  Score(double bpm, int rate) : samplesPerBeat_(60.0 * rate / bpm), rate_(rate) {}
  // Rounds from the absolute beat, so errors never add up. At 174 BPM and 44100 Hz a beat is
  // 15206.897 samples: beat 100 lands on 1520690, while adding a rounded 15207 each time would be
  // 10 samples late.
  size_t at(double beat) const { return static_cast<size_t>(std::llround(beat * samplesPerBeat_)); }
  void hit(double beat, int channel, int key, int velocity, double lengthBeats = 0.25) {
    // The clamp keeps a jittered velocity from reaching 0, which would turn the note into a
    // note-off, or passing 127: a base of 118 can come out as 128.
    notes_.push_back({at(beat), channel, key, std::clamp(velocity, 1, 127)});
    notes_.push_back({at(beat + lengthBeats), channel, key, 0});
  }
  // For notes outside the beat grid. Velocity is not clamped here, so the caller must pass 1 to
  // 127.
  void hitAtSeconds(double seconds, int channel, int key, int velocity, double lengthSeconds) {
    notes_.push_back({static_cast<size_t>(seconds * rate_), channel, key, velocity});
    notes_.push_back({static_cast<size_t>((seconds + lengthSeconds) * rate_), channel, key, 0});
  }
  std::vector<Note> &notes() { return notes_; }
  double samplesPerBeat() const { return samplesPerBeat_; }

 private:
  double samplesPerBeat_;
  int rate_;
  std::vector<Note> notes_;
};

// A four-bar chord cycle (root notes), shared by bass, pads and chords.
constexpr int kRoots[4] = {45, 41, 43, 40};  // A, F, G, E
// The held-out styles' cycle, whose changes differ bar by bar from the other.
constexpr int kOtherRoots[4] = {38, 38, 46, 45};  // D, D, Bb, A

// Decides both the chord cycle and the bass and chord instruments in render.
bool heldOutStyle(Style style) {
  return style == Style::DrumAndBass || style == Style::Dembow || style == Style::BoomBap || style == Style::Steppers;
}

// A minor triad one octave above the root: root 45 gives keys 57, 60 and 64. The caller's velocity
// is drawn once, so all three notes are equally loud.
void chordAt(Score &score, double beat, int root, int channel, int velocity, double length) {
  for (int interval : {12, 15, 19}) score.hit(beat, channel, root + interval, velocity, length);
}

// Holds references, so the score and generator must outlive it.
struct Parts {
  Score &score;
  std::mt19937 &rng;
  int vel(int base) {
    std::uniform_int_distribution<int> jitter(-10, 10);
    return base + jitter(rng);
  }
};

// Without drums only the offbeat bass remains, and no drum velocities are drawn. The bar number
// may be fractional, when an intro shifts the grid, hence the cast before the modulo.
void fourOnTheFloorBar(Parts &p, double bar, int root, bool drums) {
  for (int b = 0; b < 4; ++b) {
    const double beat = bar * 4 + b;
    if (drums) {
      p.score.hit(beat, kDrums, kKick, p.vel(115));
      if (b % 2 == 1) p.score.hit(beat, kDrums, kClap, p.vel(95));
      p.score.hit(beat + 0.5, kDrums, kOpenHat, p.vel(70));
      p.score.hit(beat + 0.25, kDrums, kClosedHat, p.vel(45));
      p.score.hit(beat + 0.75, kDrums, kClosedHat, p.vel(45));
    }
    p.score.hit(beat + 0.5, kBass, root - 12, p.vel(95), 0.4);
  }
  if (static_cast<long>(bar) % 8 == 0 && drums) p.score.hit(bar * 4, kDrums, kCrash, p.vel(90), 1);
}

// Kicks on 1, the "and" of 2 and just before 4 break up the pulse, while the snare holds 2 and 4.
// The bass follows the kicks; root - 5 is a fifth above the low root.
void breakbeatBar(Parts &p, double bar, int root) {
  const double b0 = bar * 4;
  for (double k : {0.0, 1.5, 2.75}) p.score.hit(b0 + k, kDrums, kKick, p.vel(112));
  for (double s : {1.0, 3.0}) p.score.hit(b0 + s, kDrums, kSnare, p.vel(105));
  p.score.hit(b0 + 3.75, kDrums, kSnare, p.vel(60));
  for (int e = 0; e < 8; ++e) p.score.hit(b0 + e * 0.5, kDrums, kClosedHat, p.vel(e % 2 ? 50 : 70));
  p.score.hit(b0, kBass, root - 12, p.vel(100), 1.2);
  p.score.hit(b0 + 1.5, kBass, root - 12, p.vel(90), 0.9);
  p.score.hit(b0 + 2.75, kBass, root - 5, p.vel(90), 0.9);
}

// One snare per bar, on beat 3, makes the backbeat suggest half the labelled tempo. The extra kick
// comes in every second bar.
void halfTimeBar(Parts &p, double bar, int root) {
  const double b0 = bar * 4;
  p.score.hit(b0, kDrums, kKick, p.vel(118));
  p.score.hit(b0 + 2, kDrums, kSnare, p.vel(115));
  if (static_cast<long>(bar) % 2 == 1) p.score.hit(b0 + 3.5, kDrums, kKick, p.vel(95));
  for (int e = 0; e < 8; ++e) p.score.hit(b0 + e * 0.5, kDrums, kClosedHat, p.vel(e % 2 ? 45 : 65));
  p.score.hit(b0, kBass, root - 12, p.vel(105), 3.5);
}

void swingBar(Parts &p, double bar, int root) {
  const double b0 = bar * 4;
  constexpr double kSwung = 2.0 / 3.0;  // the swung 8th falls on the last triplet
  for (int b = 0; b < 4; ++b) {
    p.score.hit(b0 + b, kDrums, kRide, p.vel(b % 2 ? 90 : 75));
    if (b % 2 == 1) {
      p.score.hit(b0 + b + kSwung, kDrums, kRide, p.vel(60));
      p.score.hit(b0 + b, kDrums, kPedalHat, p.vel(80));
    }
    // Semitones above the low root, one per beat: root 45 walks 33, 37, 40, 42.
    static constexpr int kWalk[4] = {0, 4, 7, 9};
    p.score.hit(b0 + b, kBass, root - 12 + kWalk[b], p.vel(100), 0.9);
  }
  if (static_cast<long>(bar) % 2 == 0) p.score.hit(b0, kDrums, kKick, p.vel(70));
  chordAt(p.score, b0 + 1 + kSwung, root, kChord, p.vel(55), 0.3);
}

// Beat 1 gets no kick, only a hat and the bass; kick and rim fall together on beat 3, and the
// chords sit on the offbeats.
void reggaeBar(Parts &p, double bar, int root) {
  const double b0 = bar * 4;
  p.score.hit(b0 + 2, kDrums, kKick, p.vel(115));
  p.score.hit(b0 + 2, kDrums, kRim, p.vel(100));
  for (int e = 0; e < 8; ++e) p.score.hit(b0 + e * 0.5, kDrums, kClosedHat, p.vel(e % 2 ? 40 : 60));
  for (int b = 0; b < 4; ++b) chordAt(p.score, b0 + b + 0.5, root, kChord, p.vel(80), 0.2);
  p.score.hit(b0, kBass, root - 12, p.vel(105), 1.4);
  p.score.hit(b0 + 1.5, kBass, root - 5, p.vel(95), 0.4);
  p.score.hit(b0 + 2.5, kBass, root - 12, p.vel(95), 1.0);
}

// Released 0.1 beat before the next bar, because neighbouring chords can share a key (45 + 15 and
// 41 + 19 are both 60) and a late note-off would cut the new note.
void padBar(Parts &p, double bar, int root) { chordAt(p.score, bar * 4, root, kPad, p.vel(70), 3.9); }

void drumAndBassBar(Parts &p, double bar, int root) {
  const double b0 = bar * 4;
  p.score.hit(b0, kDrums, kKick, p.vel(115));
  p.score.hit(b0 + 2.5, kDrums, kKick, p.vel(108));
  for (double s : {1.0, 3.0}) p.score.hit(b0 + s, kDrums, kSnare, p.vel(112));
  p.score.hit(b0 + 3.75, kDrums, kSnare, p.vel(55));
  // The offbeat hats are the louder ones here, the reverse of breakbeatBar.
  for (int e = 0; e < 8; ++e) p.score.hit(b0 + e * 0.5, kDrums, kClosedHat, p.vel(e % 2 ? 62 : 48));
  p.score.hit(b0, kBass, root - 12, p.vel(100), 2.3);
  p.score.hit(b0 + 2.5, kBass, root - 10, p.vel(95), 1.4);
}

void dembowBar(Parts &p, double bar, int root) {
  const double b0 = bar * 4;
  for (int b = 0; b < 4; ++b) p.score.hit(b0 + b, kDrums, kKick, p.vel(112));
  // The same two offsets, 0.75 and 1.5, in each half of the bar, played against a steady kick.
  for (double s : {0.75, 1.5, 2.75, 3.5}) p.score.hit(b0 + s, kDrums, kSnare, p.vel(100));
  for (int e = 0; e < 8; ++e) p.score.hit(b0 + e * 0.5, kDrums, kClosedHat, p.vel(50));
  for (int b = 0; b < 4; ++b) p.score.hit(b0 + b, kBass, root - 12, p.vel(95), 0.7);
  chordAt(p.score, b0, root, kChord, p.vel(60), 1.8);
  chordAt(p.score, b0 + 2, root, kChord, p.vel(55), 1.8);
}

void boomBapBar(Parts &p, double bar, int root) {
  const double b0 = bar * 4;
  constexpr double kSwung = 0.33;  // the swung 16th falls a third into the 8th
  for (double k : {0.0, 2.5}) p.score.hit(b0 + k, kDrums, kKick, p.vel(115));
  if (static_cast<long>(bar) % 2 == 1) p.score.hit(b0 + 2.75 + kSwung / 2, kDrums, kKick, p.vel(85));
  for (double s : {1.0, 3.0}) p.score.hit(b0 + s, kDrums, kSnare, p.vel(110));
  for (int e = 0; e < 8; ++e) {
    p.score.hit(b0 + e * 0.5, kDrums, kClosedHat, p.vel(e % 2 ? 55 : 75));
    // kSwung is in beats: the first in-between hat falls at 0.33 instead of an even 0.25.
    p.score.hit(b0 + e * 0.5 + kSwung, kDrums, kClosedHat, p.vel(35));
  }
  p.score.hit(b0, kBass, root - 12, p.vel(100), 1.8);
  p.score.hit(b0 + 2.5, kBass, root - 7, p.vel(90), 1.2);
  chordAt(p.score, b0, root, kChord, p.vel(50), 3.8);
}

void steppersBar(Parts &p, double bar, int root) {
  const double b0 = bar * 4;
  for (int b = 0; b < 4; ++b) {
    p.score.hit(b0 + b, kDrums, kKick, p.vel(105));
    p.score.hit(b0 + b + 0.5, kDrums, kOpenHat, p.vel(75), 0.2);
    chordAt(p.score, b0 + b + 0.5, root, kChord, p.vel(85), 0.2);
  }
  p.score.hit(b0 + 2, kDrums, kRim, p.vel(100));
  // All bass notes start on offbeats, so the beats themselves are carried by the kick, plus the
  // rim on 3.
  p.score.hit(b0 + 0.5, kBass, root - 12, p.vel(100), 0.9);
  p.score.hit(b0 + 1.5, kBass, root - 9, p.vel(95), 0.4);
  p.score.hit(b0 + 2.5, kBass, root - 5, p.vel(95), 0.9);
  p.score.hit(b0 + 3.5, kBass, root - 7, p.vel(90), 0.4);
}

}  // namespace

const char *styleName(Style style) {
  switch (style) {
    case Style::FourOnTheFloor: return "four-on-the-floor";
    case Style::Breakbeat: return "breakbeat";
    case Style::HalfTime: return "half-time";
    case Style::Swing: return "swing";
    case Style::Reggae: return "reggae";
    case Style::FreeIntro: return "free-intro";
    case Style::Breakdown: return "breakdown";
    case Style::DrumAndBass: return "drum-and-bass";
    case Style::Dembow: return "dembow";
    case Style::BoomBap: return "boom-bap";
    case Style::Steppers: return "steppers";
  }
  // Reached only by a value that matches no case.
  return "?";
}

const char *soundfontPath() { return "/usr/share/sounds/sf2/TimGM6mb.sf2"; }

Song render(Style style, double bpm, double seconds, int rate, unsigned seed) {
  std::mt19937 rng(seed);
  Song song;
  song.bpm = bpm;
  song.rate = rate;
  // Works in tenths to get one decimal place: 92.5 becomes 925, then "92" and "5"; 120 gives
  // "120.0".
  song.name = std::string(styleName(style)) + "-" + std::to_string(static_cast<int>(std::lround(bpm * 10)) / 10) +
              "." + std::to_string(static_cast<int>(std::lround(bpm * 10)) % 10);

  // A free intro plays pads in no tempo for a while; the beat starts after it.
  const double introSeconds = style == Style::FreeIntro ? 12.0 + (seed % 5) : 0.0;
  Score score(bpm, rate);
  Parts parts{score, rng};
  const double secondsPerBeat = 60.0 / bpm;
  // Whole bars only: 31 s at 120 BPM is 15.5 bars, so 15 are written and the last second gets no
  // new notes or beats. If the intro fills the whole length, the bar loop does not run.
  const long bars = static_cast<long>((seconds - introSeconds) / (secondsPerBeat * 4));
  const double offsetBeats = introSeconds / secondsPerBeat;

  if (style == Style::FreeIntro) {
    std::uniform_real_distribution<double> length(1.1, 3.7);
    double t = 0.3;
    int chord = 0;
    // Random lengths of 1.1 to 3.7 s keep the chords free of a pulse. Each starts when 80% of the
    // previous one has passed, so they overlap, and the last may ring on into the first bars.
    while (t < introSeconds - 1.0) {
      const double l = length(rng);
      for (int interval : {12, 15, 19}) score.hitAtSeconds(t, kPad, kRoots[chord % 4] + interval, parts.vel(70), l);
      t += l * 0.8;
      ++chord;
    }
  }
  for (long bar = 0; bar < bars; ++bar) {
    // Shifts the bar by the intro, so that bar * 4 in the bar functions lands on the same instant
    // as the beat times recorded below.
    const double b = bar + offsetBeats / 4;
    const int root = heldOutStyle(style) ? kOtherRoots[bar % 4] : kRoots[bar % 4];
    switch (style) {
      case Style::FourOnTheFloor:
      case Style::FreeIntro: fourOnTheFloorBar(parts, b, root, true); break;
      case Style::Breakbeat: breakbeatBar(parts, b, root); break;
      case Style::HalfTime: halfTimeBar(parts, b, root); break;
      case Style::Swing: swingBar(parts, b, root); break;
      case Style::Reggae: reggaeBar(parts, b, root); break;
      case Style::Breakdown: {
        // Bars 8 to 15 lose their drums, but their beats are still recorded.
        const bool drums = bar < 8 || bar >= 16;
        fourOnTheFloorBar(parts, b, root, drums);
        padBar(parts, b, root);
        break;
      }
      case Style::DrumAndBass: drumAndBassBar(parts, b, root); break;
      case Style::Dembow: dembowBar(parts, b, root); break;
      case Style::BoomBap: boomBapBar(parts, b, root); break;
      case Style::Steppers: steppersBar(parts, b, root); break;
    }
    for (int beat = 0; beat < 4; ++beat) {
      // At 120 BPM with no intro, bar 2 and beat 3 give 11 * 0.5 = 5.5 s, at bar position 4.
      song.beatSeconds.push_back(introSeconds + (bar * 4 + beat) * secondsPerBeat);
      song.barPositions.push_back(beat + 1);
    }
  }

  // Declared before the synth so that it is destroyed after it; the synth uses these settings
  // while it lives.
  std::unique_ptr<fluid_settings_t, decltype(&delete_fluid_settings)> settings(new_fluid_settings(),
                                                                                delete_fluid_settings);
  if (!settings) throw std::runtime_error("fluidsynth settings");
  fluid_settings_setnum(settings.get(), "synth.sample-rate", rate);
  fluid_settings_setint(settings.get(), "synth.reverb.active", 0);
  fluid_settings_setint(settings.get(), "synth.chorus.active", 0);
  fluid_settings_setint(settings.get(), "synth.polyphony", 256);
  std::unique_ptr<fluid_synth_t, decltype(&delete_fluid_synth)> synth(new_fluid_synth(settings.get()),
                                                                       delete_fluid_synth);
  if (!synth || fluid_synth_sfload(synth.get(), soundfontPath(), 1) == FLUID_FAILED) {
    throw std::runtime_error(std::string("cannot load the soundfont ") + soundfontPath());
  }
  const bool other = heldOutStyle(style);
  fluid_synth_program_change(synth.get(), kBass, other ? 38 : 33);   // synth bass / fingered bass
  fluid_synth_program_change(synth.get(), kPad, 89);                 // warm pad
  fluid_synth_program_change(synth.get(), kChord, other ? 4 : style == Style::Swing ? 0 : 17);  // e-piano / piano / organ
  fluid_synth_cc(synth.get(), kChord, 10, 80);  // a little left of the drums

  auto &notes = score.notes();
  // Bar functions push events out of time order, and the playback loop needs them ascending. A
  // stable sort keeps events on the same sample in the order they were pushed.
  std::stable_sort(notes.begin(), notes.end(), [](const Note &a, const Note &b) { return a.sample < b.sample; });
  const size_t total = static_cast<size_t>(seconds * rate);
  std::vector<float> left(total, 0.0f), right(total, 0.0f);
  size_t done = 0;
  size_t next = 0;
  while (done < total) {
    while (next < notes.size() && notes[next].sample <= done) {
      const Note &n = notes[next++];
      if (n.velocity > 0) {
        fluid_synth_noteon(synth.get(), n.channel, n.key, n.velocity);
      } else {
        fluid_synth_noteoff(synth.get(), n.channel, n.key);
      }
    }
    // Stops each block at the next event, so notes start on their exact sample. With the next note
    // at 5000, blocks end at 4096 and 5000, and then the note fires.
    size_t until = next < notes.size() ? std::min(total, notes[next].sample) : total;
    until = std::min(until, done + 4096);
    if (until <= done) until = done + 1;
    fluid_synth_write_float(synth.get(), static_cast<int>(until - done), left.data(), static_cast<int>(done), 1,
                            right.data(), static_cast<int>(done), 1);
    done = until;
  }

  float peak = 0;
  for (size_t i = 0; i < total; ++i) peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
  // One gain for both channels keeps the stereo balance; the loudest sample becomes about 26214.
  // Silence keeps a gain of 1 to avoid dividing by zero.
  const float gain = peak > 0 ? 0.8f / peak : 1.0f;
  song.stereo.resize(total * 2);
  for (size_t i = 0; i < total; ++i) {
    song.stereo[i * 2] = static_cast<int16_t>(std::lround(left[i] * gain * 32767.0f));
    song.stereo[i * 2 + 1] = static_cast<int16_t>(std::lround(right[i] * gain * 32767.0f));
  }
  // Beats that fall after the end are not part of the song.
  while (!song.beatSeconds.empty() && song.beatSeconds.back() >= seconds) {
    song.beatSeconds.pop_back();
    song.barPositions.pop_back();
  }
  return song;
}

}  // namespace beatpatterns
