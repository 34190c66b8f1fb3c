// What a DJ hears: tempo without pitch change, key without tempo change,
// seamless loops, live tempo and the note of a tone, measured in the
// captures of virtual devices.
#include <cmath>
#include <cstring>

#include "deck/config.hpp"
#include "deck/transport_fade.hpp"
#include "deck_fixture.hpp"
#include "output/monitor.hpp"
#include "signals.hpp"

namespace {

// Long songs: a faster device clock keeps the suite quick.
class DeckAudio : public DeckOnVirtualDevices {
 protected:
  int speed() const override { return 20; }
  CPlayer *loadSong(const std::vector<int16_t> &pcm) {
    std::string path = dir_.file("song" + std::to_string(++songs_) + ".wav");
    testaudio::writeWav16(path, pcm, 2);
    EXPECT_EQ(load(0, path), 1);
    return deck(0);
  }
  // Frames from the first audible frame to the last.
  static size_t audibleSpan(const Capture &c, size_t &first) {
    first = firstSound(c);
    size_t last = first;
    for (size_t f = first; f < c.frames(); ++f)
      if (std::fabs(c.samples[f * 2]) > 1e-3f) last = f;
    return last - first;
  }
  int songs_ = 0;
};

TEST_F(DeckAudio, FasterTempoKeepsThePitch) {
  CPlayer *player = loadSong(sineSong(441.0, 60.0));
  ASSERT_EQ(player->SetTimeStretcher(4000), 1);  // tempo ratio 1.2
  ASSERT_EQ(player->Play(true, false), 1);
  ASSERT_TRUE(waitForPosition(player, 61500, 60));
  finishCaptures();
  Capture c = readCapture(mainCapture_);
  size_t first = 0;
  double seconds = audibleSpan(c, first) / 44100.0;
  EXPECT_NEAR(seconds, 50.0, 0.5);  // 60 s of song in 50 s of output
  EXPECT_NEAR(measuredFrequency(c.samples, 2, first + 10 * 44100, 5 * 44100, 44100), 441.0, 4.4);
}

TEST_F(DeckAudio, KeyChangeKeepsTheTempo) {
  CPlayer *player = loadSong(sineSong(440.0, 10.0));
  ASSERT_EQ(player->SetPitch(100.0f), 1);  // key ratio 2.0
  ASSERT_EQ(player->Play(true, false), 1);
  ASSERT_TRUE(waitForPosition(player, 11000, 60));
  finishCaptures();
  Capture c = readCapture(mainCapture_);
  size_t first = 0;
  double seconds = audibleSpan(c, first) / 44100.0;
  EXPECT_NEAR(seconds, 10.0, 0.1);
  EXPECT_NEAR(measuredFrequency(c.samples, 2, first + 2 * 44100, 4 * 44100, 44100), 880.0, 8.8);
}

TEST_F(DeckAudio, LoopedSpanRepeatsWithoutGapOrClick) {
  std::vector<int16_t> source = testaudio::tones(10 * 44100, 2);
  CPlayer *player = loadSong(source);
  ASSERT_EQ(player->SetLoopPoints(2000, 4000), 1);
  ASSERT_EQ(player->SetLoop(true, true), 1);
  ASSERT_EQ(player->Play(true, false), 1);
  playOutput(player, 7.5);
  finishCaptures();
  Capture c = readCapture(mainCapture_);
  size_t first = firstSound(c);
  ASSERT_GT(c.frames(), first + 7 * 44100);

  // The capture starts at the loop's start: the first audible frame may be a
  // frame or two in, where the song is quieter than the threshold.
  size_t lag = bestLag(c, first, source, 2 * 44100, 64);
  ASSERT_LE(lag, first);
  first -= lag;
  const size_t loopFrom = 2 * 44100;
  // Its period is the loop's length, exactly: two seconds of song.
  size_t period = 0;
  double best = -1;
  for (size_t p = 2 * 44100 - 200; p <= 2 * 44100 + 50; ++p) {
    double score = correlation(c, first + p, source, loopFrom, 4410);
    if (score > best) best = score, period = p;
  }
  EXPECT_GT(best, 0.99);
  EXPECT_EQ(period, 2u * 44100u);

  // Every pass plays the span whole; around each seam the capture is the
  // span's end followed straight by its start: nothing missing, nothing
  // added. Over the first few milliseconds of the start, what would have
  // followed the end fades out as the start fades in.
  for (int pass = 0; pass < 3; ++pass) {
    size_t at = first + static_cast<size_t>(pass) * period;
    EXPECT_GE(correlation(c, at, source, loopFrom, period - 10), 0.99) << "pass " << pass;
    size_t seam = at + period;
    const size_t loopTo = 4 * 44100;
    const int fade = deck::transportFadeFrames(44100);
    for (size_t k = seam - 256; k < seam + static_cast<size_t>(fade) + 256; ++k) {
      size_t sourceFrame = k < seam ? loopFrom + (k - at) : loopFrom + (k - seam);
      float want = source[sourceFrame * 2] / 32768.0f;
      if (k >= seam && k - seam < static_cast<size_t>(fade)) {
        const float in = deck::fadeInGain(k - seam, fade);
        want = want * in + source[(loopTo + k - seam) * 2] / 32768.0f * (1.0f - in);
      }
      if (std::fabs(c.samples[k * 2] - want) > 0.002f) {
        ADD_FAILURE() << "pass " << pass << " frame " << static_cast<long>(k - seam) << " got " << c.samples[k * 2]
                      << " want " << want;
        break;
      }
    }
  }
}

TEST_F(DeckAudio, LiveTempoOfAClickTrack) {
  CPlayer *player = loadSong(clickTrack(120.0, 30.0));
  ASSERT_EQ(player->Play(true, false), 1);
  ASSERT_TRUE(waitForPosition(player, 15000, 60));
  EXPECT_NEAR(player->GetBPM(), 120.0f, 0.5f);
  // At twice the song's frequency the deck reports twice the tempo.
  ASSERT_EQ(player->SetFrequencyPitch(10000), 1);
  EXPECT_NEAR(player->GetBPM(), 240.0f, 1.0f);
}

class DeckAt48k : public DeckOnVirtualDevices {
 protected:
  int deviceRate() const override { return 48000; }
};

TEST_F(DeckAt48k, ToneOfASine) {
  std::string path = dir_.file("a4.wav");
  testaudio::writeWav16(path, sineSong(440.0, 6.0, 0.8), 2);
  ASSERT_EQ(load(0, path), 1);
  CPlayer *player = deck(0);
  char note[8] = {};
  ASSERT_EQ(player->GetTone(note), 1);
  EXPECT_STREQ(note, "C 0");  // silence
  ASSERT_EQ(player->Play(true, false), 1);
  ASSERT_TRUE(waitForPosition(player, 2000));
  ASSERT_EQ(player->GetTone(note), 1);
  EXPECT_STREQ(note, "A 4");
}

}  // namespace
