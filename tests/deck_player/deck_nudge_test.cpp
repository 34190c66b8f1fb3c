// A key-locked deck's tempo and key changes are heard at once, as a cue
// jump is, at every block size: not after the audio already stretched at
// the old setting (the time stretcher's output and the output's ring) has
// played out. Judged from the main card's capture.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "deck_fixture.hpp"
#include "signals.hpp"
#include "soundlib_diagnostics.h"

namespace {

class DeckNudge : public DeckOnVirtualDevices {
 protected:
  int speed() const override { return 20; }
  uint64_t blocksMixed(CPlayer *player) {
    FMOD::System *system = nullptr;
    player->GetConfig()->m_pMainMonitor->GetChannelObject()->getSystemObject(&system);
    soundlib_diagnostics::MixerStats stats;
    soundlib_diagnostics::getMixerStats(system, &stats);
    return stats.blocksMixed;
  }
  int songs_ = 0;
};

// Mean absolute step between neighbouring samples of channel 0 over `n`
// frames from `from`: 4 x amplitude x frequency / rate over whole periods.
double meanStep(const Capture &c, size_t from, size_t n) {
  const size_t ch = static_cast<size_t>(c.channels);
  double sum = 0;
  for (size_t f = from + 1; f <= from + n; ++f) sum += std::fabs(c.samples[f * ch] - c.samples[(f - 1) * ch]);
  return sum / static_cast<double>(n);
}

// Block size x song format x tempo: a key change of an octave (a 220 Hz
// tone to 440 Hz) is heard within a block and 30 ms of the call (counted
// from the block being mixed when the call came), crossfaded: no sample
// steps further than the new tone does and nothing falls silent.
TEST_F(DeckNudge, KeyChangesAreHeardAtOnce) {
  struct Blocks {
    unsigned frames;
    int count;
  } blockSizes[] = {{128, 2}, {256, 4}, {512, 2}, {1024, 8}};
  struct Song {
    int rate, channels;
  } songs[] = {{44100, 2}, {48000, 1}};
  const double deviceRate = 44100;
  std::string table;
  for (const Blocks &b : blockSizes) {
    table += "\n  " + std::to_string(b.frames) + " x " + std::to_string(b.count) + ":";
    for (const Song &song : songs)
      for (int tempoControl : {5000, 4600}) {
        const std::string what = std::to_string(b.frames) + " x " + std::to_string(b.count) + ", " +
                                 std::to_string(song.rate) + " Hz " + (song.channels == 1 ? "mono" : "stereo") +
                                 ", tempo control " + std::to_string(tempoControl);
        restartWithBlocks(b.frames, b.count);
        const std::vector<int16_t> stereo = sineSong(220.0, 6.0, 0.5, song.rate);
        std::vector<int16_t> pcm = stereo;
        if (song.channels == 1) {
          pcm.resize(stereo.size() / 2);
          for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = stereo[2 * i];
        }
        const std::string path = dir_.file("tone" + std::to_string(++songs_) + ".wav");
        testaudio::writeWav16(path, pcm, song.channels, song.rate);
        ASSERT_EQ(load(0, path), 1) << what;
        CPlayer *player = deck(0);
        ASSERT_EQ(player->SetTimeStretcher(tempoControl), 1);
        ASSERT_EQ(player->Play(true, false), 1);
        playOutput(player, 0.8);
        const uint64_t called = blocksMixed(player);
        ASSERT_EQ(player->SetPitch(100.0f), 1);
        const uint64_t returned = blocksMixed(player);
        playOutput(player, 1.2);
        ASSERT_EQ(player->Play(false, false), 1);
        finishCaptures();
        const Capture c = readCapture(mainCapture_);
        const size_t calledFrame = static_cast<size_t>(called * b.frames);
        ASSERT_LT(calledFrame + c.framesOf(0.7), c.frames()) << what;
        // Heard where the mean step over a period of the low tone (two of the
        // high one) crosses the middle between the two tones' steps.
        const size_t window = 200;
        const double lowStep = 4 * 0.5 * 220 / deviceRate, highStep = 2 * lowStep;
        size_t heard = calledFrame;
        while (heard < calledFrame + c.framesOf(0.6) && meanStep(c, heard - window / 2, window) < (lowStep + highStep) / 2)
          ++heard;
        const double latencyMs = static_cast<double>(heard - calledFrame) * 1000.0 / deviceRate;
        const double blockMs = b.frames * 1000.0 / deviceRate;
        const double callMs = static_cast<double>(returned - called) * blockMs;
        EXPECT_LE(latencyMs, blockMs + 30.0 + callMs) << what << " (the call took " << callMs << " ms)";
        double largest = 0;
        size_t zeros = 0, longestZeros = 0;
        for (size_t f = calledFrame - c.framesOf(0.05); f < calledFrame + c.framesOf(0.6); ++f) {
          const float x = c.samples[(f - 1) * 2], y = c.samples[f * 2];
          largest = std::max(largest, static_cast<double>(std::fabs(y - x)));
          zeros = y == 0.0f ? zeros + 1 : 0;
          longestZeros = std::max(longestZeros, zeros);
        }
        // The high tone's largest step: 2 x 0.5 x sin(pi x 440 / 44100).
        const double own = std::sin(M_PI * 440 / deviceRate);
        EXPECT_LE(largest, 1.3 * own + 0.004) << what;
        EXPECT_LT(longestZeros, 32u) << what;
        char cell[96];
        std::snprintf(cell, sizeof cell, " %s %s %s %.0f ms;", song.rate == 44100 ? "44.1k" : "48k",
                      song.channels == 1 ? "mono" : "stereo", tempoControl == 5000 ? "1.00" : "1.08", latencyMs);
        table += cell;
      }
  }
  std::printf("[ key change heard after ]%s\n", table.c_str());
}

}  // namespace
