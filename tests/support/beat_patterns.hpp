// Songs with an exactly known beat, rendered at test time with fluidsynth and
// the TimGM6mb General MIDI soundfont: drum, bass, pad and chord parts in the
// styles DJs play, each note placed on the exact sample of its beat.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace beatpatterns {

enum class Style {
  FourOnTheFloor,  // kick on every beat, clap on 2 and 4, open hat off-beats
  Breakbeat,       // syncopated kick, snare on 2 and 4, 8th hats
  HalfTime,        // kick on 1, snare on 3, 8th hats (the tempo is the 8ths' half)
  Swing,           // ride with swung 8ths, hat foot on 2 and 4, walking bass
  Reggae,          // one-drop: kick and rim on 3, organ skank on the off-beats
  FreeIntro,       // free-time pads first, then four-on-the-floor
  Breakdown,       // drums stop for 8 bars, pads keep the bars, drums return
  // Further styles, other progressions and instruments, kept out of tuning:
  // the benchmark's held-out set plays them.
  DrumAndBass,     // two-step: kick on 1 and the "and" of 3, snare on 2 and 4
  Dembow,          // kick on every beat, snare on the dotted figure
  BoomBap,         // kick 1 and the "and" of 3, snare 2 and 4, swung 16th hats
  Steppers,        // kick on every beat, rim on 3, skank and hats off the beat
};

const char *styleName(Style style);

struct Song {
  std::string name;
  double bpm = 0;
  int rate = 44100;
  std::vector<int16_t> stereo;      // interleaved 16-bit
  std::vector<double> beatSeconds;  // where the beats are (none in a free intro)
  std::vector<int> barPositions;    // 1..4 for each beat
};

// `seconds`: length of the whole song; `seed` varies velocities and parts.
// Fails (throws std::runtime_error) when fluidsynth or the soundfont cannot
// be loaded.
Song render(Style style, double bpm, double seconds, int rate, unsigned seed);

// Where the soundfont is expected (Debian's timgm6mb-soundfont).
const char *soundfontPath();

}  // namespace beatpatterns
