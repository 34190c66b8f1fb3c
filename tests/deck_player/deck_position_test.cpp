// The position a deck reports is that of the audio its card plays, not of
// what its mixer takes a buffer's length earlier: judged against the song
// times of bursts found in the card's capture, at the card's own clock.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "deck_fixture.hpp"

namespace {

constexpr double kBurstEveryMs = 500, kFirstBurstMs = 250, kBurstMs = 30;

// Bursts of 1 kHz at -6 dBFS, 30 ms long, every 500 ms from 250 ms on,
// silence between them.
std::vector<int16_t> burstSong(double seconds, int rate, int channels) {
  const size_t frames = static_cast<size_t>(seconds * rate);
  std::vector<int16_t> pcm(frames * static_cast<size_t>(channels), 0);
  for (double at = kFirstBurstMs; at + kBurstMs < seconds * 1000; at += kBurstEveryMs) {
    const size_t from = static_cast<size_t>(at * rate / 1000);
    for (size_t i = 0; i < static_cast<size_t>(kBurstMs * rate / 1000); ++i)
      for (int c = 0; c < channels; ++c)
        pcm[(from + i) * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
            static_cast<int16_t>(std::lround(0.5 * 32767.0 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / rate)));
  }
  return pcm;
}

// Capture frames at which a burst starts: the first frame above 0.1 after
// 200 ms below 0.01.
std::vector<size_t> burstOnsets(const Capture &c) {
  std::vector<size_t> onsets;
  size_t quiet = 0;
  const size_t needQuiet = c.framesOf(0.2);
  for (size_t f = 0; f < c.frames(); ++f) {
    const float v = std::fabs(c.samples[f * static_cast<size_t>(c.channels)]);
    if (v > 0.1f && quiet >= needQuiet) onsets.push_back(f);
    quiet = v < 0.01f ? quiet + 1 : (v > 0.1f ? 0 : quiet);
  }
  return onsets;
}

class DeckPosition : public DeckOnVirtualDevices {
 protected:
  int speed() const override { return 20; }
  int songs_ = 0;
};

// Block size x speed x key lock x song format: at every burst the card
// plays, the position polled around that moment of the card's clock is
// the burst's song time, within a block of output (and the few ms by
// which the time stretcher's splices move a burst's start).
TEST_F(DeckPosition, ReportsWhatTheCardPlays) {
  struct Blocks {
    unsigned frames;
    int count;
  } blockSizes[] = {{1024, 8}, {256, 4}};
  struct Speed {
    double ratio;
    bool keyLock;
  } speeds[] = {{1.0, true}, {1.08, true}, {0.92, true}, {1.08, false}};
  struct Song {
    int rate, channels;
  } songs[] = {{44100, 2}, {48000, 1}};
  for (const Blocks &b : blockSizes)
    for (const Speed &sp : speeds)
      for (const Song &song : songs) {
        const std::string what = std::to_string(b.frames) + " x " + std::to_string(b.count) + ", speed " +
                                 std::to_string(sp.ratio) + (sp.keyLock ? " key kept" : " key follows") + ", " +
                                 std::to_string(song.rate) + " Hz " + (song.channels == 1 ? "mono" : "stereo");
        restartWithBlocks(b.frames, b.count);
        const std::string path = dir_.file("bursts" + std::to_string(++songs_) + ".wav");
        testaudio::writeWav16(path, burstSong(8.0, song.rate, song.channels), song.channels, song.rate);
        ASSERT_EQ(load(0, path), 1) << what;
        CPlayer *player = deck(0);
        if (sp.keyLock)
          ASSERT_EQ(player->SetTimeStretcher(static_cast<int>(std::lround((2.0 - sp.ratio) * 5000))), 1);
        else
          ASSERT_EQ(player->SetFrequencyPitch(5000.0 * sp.ratio), 1);
        ASSERT_EQ(player->Play(true, false), 1);
        // Polled as a display would, with the card's clock around each poll.
        struct Poll {
          double cardFrame;
          int position;
        };
        std::vector<Poll> polls;
        const double playedMs = 5000 / sp.ratio;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const uint64_t until = cardFrames(player) + static_cast<uint64_t>(playedMs * 44.1);
        for (uint64_t card = 0; card < until && std::chrono::steady_clock::now() < giveUp;) {
          const uint64_t before = cardFrames(player);
          const int position = player->GetPosition();
          card = cardFrames(player);
          polls.push_back({(static_cast<double>(before) + static_cast<double>(card)) / 2, position});
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_GE(polls.back().cardFrame, static_cast<double>(until) - 44100) << what << ": the card did not play on";
        ASSERT_EQ(player->Play(false, false), 1);
        finishCaptures();
        const Capture c = readCapture(mainCapture_);
        const std::vector<size_t> onsets = burstOnsets(c);
        ASSERT_GE(onsets.size(), 8u) << what;
        const double blockMs = b.frames * 1000.0 / 44100;
        const double allowed = blockMs * sp.ratio + 8.0;
        double worst = 0;
        std::string strays;
        for (size_t n = 1; n < onsets.size(); ++n) {
          const double at = static_cast<double>(onsets[n]);
          auto after = std::find_if(polls.begin(), polls.end(), [at](const Poll &p) { return p.cardFrame >= at; });
          if (after == polls.begin() || after == polls.end()) continue;
          const Poll &p0 = *(after - 1), &p1 = *after;
          const double position =
              p0.position + (p1.position - p0.position) * (at - p0.cardFrame) / std::max(1.0, p1.cardFrame - p0.cardFrame);
          const double songMs = kFirstBurstMs + kBurstEveryMs * static_cast<double>(n);
          const double off = position - songMs;
          if (std::fabs(off) > std::fabs(worst)) worst = off;
          if (std::fabs(off) > allowed && strays.size() < 300)
            strays += " burst at " + std::to_string(static_cast<int>(songMs)) + " ms reported as " +
                      std::to_string(static_cast<int>(position)) + ";";
        }
        EXPECT_EQ(strays, "") << what << " (allowed " << allowed << " ms)";
        std::printf("[ position ] %s: the position is off what the card plays by at most %.1f ms (a block: %.1f ms)\n",
                    what.c_str(), worst, blockMs);
      }
}

}  // namespace
