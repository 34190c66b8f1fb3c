// What transport sounds like: loops repeat exactly their span of song at any
// tempo, seeks, loop jumps, loop seams, play, pause and stop never step
// further than the music itself nor leave a gap of silence in it, and a
// seek of a playing deck is heard at once.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "deck/config.hpp"
#include "deck_fixture.hpp"
#include "output/monitor.hpp"
#include "signals.hpp"
#include "soundlib_diagnostics.h"
#include "vt_ts.h"

namespace {

class DeckTransportSound : public DeckOnVirtualDevices {
 protected:
  int speed() const override { return 20; }
  CPlayer *loadSong(const std::vector<int16_t> &pcm, int rate = 44100) {
    std::string path = dir_.file("song" + std::to_string(++songs_) + ".wav");
    testaudio::writeWav16(path, pcm, 2, rate);
    EXPECT_EQ(load(0, path), 1);
    return deck(0);
  }
  // A fresh engine on fresh captures, for the next case of a table.
  void restart() {
    TearDown();
    volumesSet_ = false;
    SetUp();
  }
  int songs_ = 0;
};

// Clicks at irregular song times (gaps of 70 to 150 ms drawn at random),
// so that the capture's envelope repeats only where the song does.
std::vector<int16_t> irregularClicks(double seconds) {
  const int rate = 44100;
  std::vector<int16_t> pcm(static_cast<size_t>(seconds * rate) * 2, 0);
  std::mt19937 draw(12);
  std::uniform_real_distribution<double> gap(0.07, 0.15);
  const size_t clickFrames = static_cast<size_t>(0.02 * rate);
  for (double at = 0.04; at < seconds - 0.05; at += gap(draw)) {
    const size_t from = static_cast<size_t>(at * rate);
    for (size_t i = 0; i < clickFrames && from + i < pcm.size() / 2; ++i) {
      const double env = std::exp(-static_cast<double>(i) / (0.004 * rate));
      const auto v = static_cast<int16_t>(std::lround(0.7 * 32767.0 * env * std::sin(2 * M_PI * 2000.0 * i / rate)));
      pcm[2 * (from + i)] = pcm[2 * (from + i) + 1] = v;
    }
  }
  return pcm;
}

// A smoothed absolute envelope of channel 0, one value per `hop` frames.
std::vector<double> envelope(const Capture &c, size_t hop) {
  std::vector<double> env(c.frames() / hop, 0.0);
  for (size_t i = 0; i < env.size(); ++i)
    for (size_t k = 0; k < hop; ++k) env[i] += std::fabs(c.samples[(i * hop + k) * static_cast<size_t>(c.channels)]);
  return env;
}

// The lag (in envelope steps) in [lo, hi] at which the envelope from `at`
// over `length` steps best matches itself, and how well (the normalised
// correlation, into `score` when given).
size_t repeatLag(const std::vector<double> &env, size_t at, size_t length, size_t lo, size_t hi,
                 double *score = nullptr) {
  size_t best = lo;
  double bestScore = -1;
  for (size_t lag = lo; lag <= hi; ++lag) {
    if (at + lag + length > env.size()) break;
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = 0; i < length; ++i) {
      const double x = env[at + i], y = env[at + lag + i];
      xy += x * y, xx += x * x, yy += y * y;
    }
    const double match = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
    if (match > bestScore) bestScore = match, best = lag;
  }
  if (score) *score = bestScore;
  return best;
}

// Tempo x loop length: a loop of song A..B repeats every (B - A) / tempo of
// output, and the position stays inside the loop.
TEST_F(DeckTransportSound, LoopsRepeatTheirSpanOfSongAtAnyTempo) {
  const std::vector<int16_t> song = irregularClicks(30.0);
  struct Tempo {
    int control;
    double ratio;
  } tempos[] = {{5400, 0.92}, {5000, 1.0}, {4600, 1.08}, {4000, 1.2}};
  const int lengths[] = {500, 2000, 8000};  // a beat, a bar and four bars at 120 BPM
  for (const Tempo &tempo : tempos)
    for (int lengthMs : lengths) {
      const std::string what = "tempo " + std::to_string(tempo.ratio) + " loop " + std::to_string(lengthMs) + " ms";
      restart();
      CPlayer *player = loadSong(song);
      ASSERT_EQ(player->SetTimeStretcher(tempo.control), 1);
      ASSERT_NEAR(player->GetConfig()->m_fTempo, tempo.ratio, 1e-6);
      const int start = 4000, end = start + lengthMs;
      ASSERT_EQ(player->SetLoopPoints(start, end), 1);
      ASSERT_EQ(player->SetLoop(true, true), 1);
      ASSERT_EQ(player->Play(true, false), 1);
      const double outputPass = lengthMs / 1000.0 / tempo.ratio;
      // The song span of every pass is exact; in output time a pass's ends
      // move by the time stretcher's splices (a few ms), which never add
      // up: the period is judged over several passes of a short loop.
      const int passes = lengthMs <= 500 ? 6 : lengthMs <= 2000 ? 2 : 1;
      const int polls = 40;
      int outside = 0, lastPosition = 0;
      std::string strays;
      for (int i = 0; i < polls; ++i) {
        playOutput(player, ((passes + 1.6) * outputPass + 0.3) / polls);
        lastPosition = player->GetPosition();
        if (lastPosition < start || lastPosition >= end) {
          ++outside;
          strays += " " + std::to_string(lastPosition) + " (poll " + std::to_string(i) + ")";
        }
      }
      EXPECT_EQ(outside, 0) << what << ", outside:" << strays << ", last position " << lastPosition;
      finishCaptures();
      const Capture c = readCapture(mainCapture_);
      const size_t hop = 44;  // about 1 ms
      const std::vector<double> env = envelope(c, hop);
      const size_t first = firstSound(c) / hop;
      const double expected = passes * outputPass * 44100.0 / hop;
      const size_t window = static_cast<size_t>(outputPass * 44100.0 / hop * 0.9);
      ASSERT_GT(env.size(), first + static_cast<size_t>(expected) + window) << what;
      const size_t lag = repeatLag(env, first + 5, window, static_cast<size_t>(expected * 0.9),
                                   static_cast<size_t>(expected * 1.1) + 2);
      EXPECT_NEAR(lag * hop / 44.1, passes * outputPass * 1000.0, 6.0) << what << " (over " << passes << " passes)";
    }
}

// Speed x key lock: "loop out now", a loop ending where the deck reports
// it is and switched on without a jump, wraps at once: from just after the
// call the output repeats every pass of the loop, and the position stays
// inside it.
TEST_F(DeckTransportSound, LoopOutNowWrapsAtOnce) {
  const std::vector<int16_t> song = irregularClicks(30.0);
  const double deviceRate = 44100;
  for (double ratio : {1.0, 1.08, 0.92})
    for (bool keyLock : {true, false}) {
      const std::string what = "speed " + std::to_string(ratio) + (keyLock ? ", key kept" : ", key follows");
      restart();
      CPlayer *player = loadSong(song);
      if (keyLock)
        ASSERT_EQ(player->SetTimeStretcher(static_cast<int>(std::lround((2.0 - ratio) * 5000))), 1) << what;
      else
        ASSERT_EQ(player->SetFrequencyPitch(5000.0 * ratio), 1) << what;
      ASSERT_EQ(player->Play(true, false), 1);
      playOutput(player, 1.5);
      FMOD::System *system = nullptr;
      ASSERT_EQ(player->GetConfig()->m_pMainMonitor->GetChannelObject()->getSystemObject(&system), FMOD_OK);
      unsigned int blockFrames = 0;
      int blockCount = 0;
      ASSERT_EQ(system->getDSPBufferSize(&blockFrames, &blockCount), FMOD_OK);
      soundlib_diagnostics::MixerStats stats;
      soundlib_diagnostics::getMixerStats(system, &stats);
      const uint64_t called = stats.blocksMixed;
      const int end = player->GetPosition();
      const int start = end - 1000;
      ASSERT_EQ(player->SetLoopPoints(start, end), 1);
      ASSERT_EQ(player->SetLoop(true, false), 1);
      const double pass = 1.0 / ratio;  // seconds of output
      std::string strays;
      for (int i = 0; i < 30; ++i) {
        playOutput(player, 3.6 * pass / 30);
        const int position = player->GetPosition();
        // The position is that of what the card plays: what the card held
        // when the loop was set (up to a buffer, 186 ms) plays out first.
        if (i >= 9 && (position < start || position >= end))
          strays += " " + std::to_string(position) + " (poll " + std::to_string(i) + ")";
      }
      EXPECT_EQ(strays, "") << what << ", loop " << start << ".." << end;
      ASSERT_EQ(player->Play(false, false), 1);
      finishCaptures();
      const Capture c = readCapture(mainCapture_);
      const size_t hop = 44;  // about 1 ms
      const std::vector<double> env = envelope(c, hop);
      // From 20 ms after the call (the cut and its fade), over most of a
      // pass: the same as one pass later.
      const size_t at = (static_cast<size_t>(called) * blockFrames + c.framesOf(0.02)) / hop;
      const double passSteps = pass * deviceRate / hop;
      const size_t window = static_cast<size_t>(passSteps * 0.8);
      ASSERT_GT(env.size(), at + static_cast<size_t>(passSteps * 2.1) + window) << what;
      // How well the first pass after the call repeats in the next, and
      // the next in the one after. A song that plays on repeats nothing
      // (0.3); a stretched pass's splices move its clicks by a few ms
      // against the last pass's (0.7-0.9 at 1.08 with the key kept, 0.95 and
      // more elsewhere).
      double score = 0, steady = 0;
      const size_t lag = repeatLag(env, at, window, static_cast<size_t>(passSteps * 0.9),
                                   static_cast<size_t>(passSteps * 1.1), &score);
      repeatLag(env, at + static_cast<size_t>(passSteps), window, static_cast<size_t>(passSteps * 0.9),
                static_cast<size_t>(passSteps * 1.1), &steady);
      EXPECT_GT(steady, 0.6) << what << ": the loop does not repeat";
      EXPECT_GT(score, 0.6) << what << ": the output after the call does not repeat (lag " << lag * hop / 44.1
                            << " ms)";
      EXPECT_NEAR(lag * hop / 44.1, pass * 1000.0, 6.0) << what;
      std::printf("[ loop out now ] %s: repeat score %.3f (later passes %.3f), lag %.1f ms of %.1f\n", what.c_str(),
                  score, steady, lag * hop / 44.1, pass * 1000.0);
    }
}

// The largest step between neighbouring samples of channel 0 from frame
// `from` on, and the longest run of exact zeros between the first and the
// last sound.
struct StepsAndGaps {
  double largestStep = 0;
  size_t longestZeroRun = 0;
};

StepsAndGaps stepsAndGaps(const Capture &c) {
  StepsAndGaps r;
  const size_t ch = static_cast<size_t>(c.channels);
  size_t first = firstSound(c), last = first;
  for (size_t f = first; f < c.frames(); ++f)
    if (c.samples[f * ch] != 0.0f) last = f;
  size_t run = 0;
  for (size_t f = first + 1; f <= last; ++f) {
    const float a = c.samples[(f - 1) * ch], b = c.samples[f * ch];
    r.largestStep = std::max(r.largestStep, static_cast<double>(std::fabs(b - a)));
    run = b == 0.0f ? run + 1 : 0;
    r.longestZeroRun = std::max(r.longestZeroRun, run);
  }
  return r;
}

double largestSourceStep(const std::vector<int16_t> &pcm) {
  double step = 0;
  for (size_t i = 2; i < pcm.size(); i += 2) step = std::max(step, std::fabs(pcm[i] - pcm[i - 2]) / 32768.0);
  return step;
}

// Transport events x signal x tempo: the largest sample step is the
// music's own, and a seek or a loop leaves no silence behind.
TEST_F(DeckTransportSound, TransportEventsNeitherClickNorDropOut) {
  struct Signal {
    const char *name;
    std::vector<int16_t> pcm;
  } signals[] = {{"-6 dBFS tone", sineSong(441.0, 30.0, 0.5)}, {"tones", testaudio::tones(30 * 44100, 2)}};
  enum Event { Seeks, LoopJumps, PlayPauseStop };
  const char *eventNames[] = {"seeks while playing", "loops engaged with a jump", "play, pause and stop"};
  for (const Signal &signal : signals)
    for (int tempoControl : {5000, 4600})
      for (Event event : {Seeks, LoopJumps, PlayPauseStop}) {
        const std::string what = std::string(signal.name) + ", tempo control " + std::to_string(tempoControl) + ", " +
                                 eventNames[event];
        restart();
        CPlayer *player = loadSong(signal.pcm);
        ASSERT_EQ(player->SetTimeStretcher(tempoControl), 1);
        ASSERT_EQ(player->Play(true, false), 1);
        playFor(0.5);
        switch (event) {
          case Seeks:
            for (int target : {12000, 3333, 20017, 7000, 7010}) {
              ASSERT_EQ(player->SetPosition(target, true), 1);
              playFor(0.4);
            }
            break;
          case LoopJumps:
            ASSERT_EQ(player->SetLoopPoints(9000, 9500), 1);
            ASSERT_EQ(player->SetLoop(true, true), 1);
            playFor(1.3);
            ASSERT_EQ(player->SetLoopPoints(2250, 2750), 1);
            ASSERT_EQ(player->SetLoop(true, true), 1);
            playFor(1.3);
            ASSERT_EQ(player->SetLoop(false, false), 1);
            playFor(0.4);
            break;
          case PlayPauseStop:
            ASSERT_EQ(player->Play(false, false), 1);
            playFor(0.2);
            ASSERT_EQ(player->Play(true, false), 1);
            playFor(0.4);
            ASSERT_EQ(player->Stop(), 1);
            playFor(0.2);
            ASSERT_EQ(player->Play(true, false), 1);
            playFor(0.4);
            break;
        }
        ASSERT_EQ(player->Play(false, false), 1);
        finishCaptures();
        const Capture c = readCapture(mainCapture_);
        const StepsAndGaps r = stepsAndGaps(c);
        const double own = largestSourceStep(signal.pcm);
        EXPECT_LE(r.largestStep, 1.3 * own + 0.004) << what << " (the music's own largest step: " << own << ")";
        if (event != PlayPauseStop) {
          EXPECT_LT(r.longestZeroRun, 32u) << what;
        }
      }
}

// A song whose first half is a 220 Hz tone and whose second half is a
// 660 Hz tone, both at -6 dBFS on both channels.
std::vector<int16_t> twoToneSong(double seconds, int rate) {
  std::vector<int16_t> low = sineSong(220.0, seconds / 2, 0.5, rate), high = sineSong(660.0, seconds / 2, 0.5, rate);
  low.insert(low.end(), high.begin(), high.end());
  return low;
}

// Mean absolute step between neighbouring samples of channel 0 over `n`
// frames from `from`: 4 x amplitude x frequency / rate for a sine over
// whole periods, so 0.010 for the low tone and 0.030 for the high one at
// 44.1 kHz.
double meanStep(const Capture &c, size_t from, size_t n) {
  const size_t ch = static_cast<size_t>(c.channels);
  double sum = 0;
  for (size_t f = from + 1; f <= from + n; ++f) sum += std::fabs(c.samples[f * ch] - c.samples[(f - 1) * ch]);
  return sum / static_cast<double>(n);
}

// Tempo (key kept) x song rate: a seek of a playing deck is heard within
// the stream thread's answer and the fade, not after the old place queued
// in the output's ring (93 ms of it) has played out; the change of place
// is crossfaded, without a click or a gap; and the position reports the
// target and moves on from it as the new place plays, never back and
// never a ring's length ahead.
TEST_F(DeckTransportSound, SeeksOfAPlayingDeckAreHeardAtOnce) {
  struct Case {
    int tempoControl;
    double tempo;
    int songRate;
    int engine = VT_TS_ENGINE_SOUNDTOUCH;
  } cases[] = {{5000, 1.0, 44100},
               {4600, 1.08, 44100},
               {5000, 1.0, 48000},
               {4600, 1.08, 48000},
               // A hot cue is heard where it was whichever engine keeps the key.
               {4600, 1.08, 44100, VT_TS_ENGINE_RUBBERBAND},
               {4600, 1.08, 48000, VT_TS_ENGINE_RUBBERBAND_FINER}};
  // Alternately into the other half: high, low, high, low.
  const int targets[] = {13000, 4000, 16000, 7000};
  const double deviceRate = 44100;
  for (const Case &k : cases) {
    const std::string what = "tempo " + std::to_string(k.tempo) + ", song at " + std::to_string(k.songRate) +
                             " Hz, engine " + std::to_string(k.engine);
    restart();
    deck(0);
    ASSERT_EQ(t_core.SetKeyLockEngine(0, k.engine), 1);
    CPlayer *player = loadSong(twoToneSong(20.0, k.songRate), k.songRate);
    ASSERT_EQ(player->SetTimeStretcher(k.tempoControl), 1);
    ASSERT_EQ(player->Play(true, false), 1);
    playOutput(player, 0.6);
    FMOD::System *system = nullptr;
    ASSERT_EQ(player->GetConfig()->m_pMainMonitor->GetChannelObject()->getSystemObject(&system), FMOD_OK);
    unsigned int blockFrames = 0;
    int blockCount = 0;
    ASSERT_EQ(system->getDSPBufferSize(&blockFrames, &blockCount), FMOD_OK);
    const double blockMs = blockFrames * 1000.0 / deviceRate;
    auto blocksMixed = [&] {
      soundlib_diagnostics::MixerStats stats;
      soundlib_diagnostics::getMixerStats(system, &stats);
      return stats.blocksMixed;
    };

    // The blocks mixed before and after each call: a busy machine may hold
    // the test's thread between the count and the call.
    std::vector<uint64_t> callBlocks, returnBlocks;
    for (int target : targets) {
      const uint64_t called = blocksMixed();
      ASSERT_EQ(player->SetPosition(target, true), 1);
      const uint64_t returned = blocksMixed();
      callBlocks.push_back(called);
      returnBlocks.push_back(returned);
      // The position is that of what the card plays: the old place until the
      // card reaches the block after the call, where the new place starts.
      // From a block after that on, over the next 16 blocks, every report
      // lies between what the new place has played at the card since the
      // block after the call returned and what it could have played since
      // the call (the cut lands in the first block mixed after the call; a
      // millisecond or two of rounding either way), and never goes back.
      const uint64_t calledFrame = called * blockFrames, returnedFrame = returned * blockFrames;
      std::string strays;
      int previous = target;
      bool heard = false;
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      for (uint64_t before = 0; before < returnedFrame + 16 * blockFrames && std::chrono::steady_clock::now() < giveUp;) {
        before = cardFrames(player);
        const int position = player->GetPosition();
        const uint64_t after = cardFrames(player);
        if (before >= returnedFrame + 2 * blockFrames) {
          // One block more than the card can have played: on a loaded
          // machine a report was seen up to 10 ms past that (1 run in 9
          // under stress-ng, and under the sanitizers), where the stream
          // thread lagged the mixer; a jump a DJ could hear is hundreds.
          const double most =
              static_cast<double>(after - calledFrame) / deviceRate * 1000.0 * k.tempo + 2 * blockMs * k.tempo + 2;
          const double least =
              (static_cast<double>(before) - static_cast<double>(returnedFrame + 2 * blockFrames)) / deviceRate * 1000.0 * k.tempo - 2;
          const int played = position - target;
          if ((played > most || played < least || (heard && position < previous)) && strays.size() < 300)
            strays += " " + std::to_string(position) + " with the card " +
                      std::to_string(static_cast<int64_t>(before) - static_cast<int64_t>(calledFrame)) + "-" +
                      std::to_string(static_cast<int64_t>(after) - static_cast<int64_t>(calledFrame)) + " frames past the call;";
          heard = true;
          previous = position;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      EXPECT_EQ(strays, "") << what << ", seek to " << target;
      playOutput(player, 0.25);
    }
    ASSERT_EQ(player->Play(false, false), 1);
    finishCaptures();
    const Capture c = readCapture(mainCapture_);

    const size_t window = 200;  // one period of the low tone, three of the high one
    const double lowStep = 4 * 0.5 * 220 / deviceRate, highStep = 4 * 0.5 * 660 / deviceRate;
    const double middle = (lowStep + highStep) / 2;
    std::string latencies;
    for (size_t i = 0; i < callBlocks.size(); ++i) {
      const bool toHigh = targets[i] >= 10000;
      const size_t called = static_cast<size_t>(callBlocks[i] * blockFrames);
      ASSERT_LT(called + c.framesOf(0.3), c.frames()) << what;
      // The new tone is heard where the step, averaged over whole periods
      // around it, crosses the middle between the two tones' steps: the
      // middle of the crossfade.
      size_t heard = called;
      while (heard < called + c.framesOf(0.25) && (meanStep(c, heard - window / 2, window) > middle) != toHigh) ++heard;
      const double latencyMs = static_cast<double>(heard - called) * 1000.0 / deviceRate;
      const double callMs = static_cast<double>(returnBlocks[i] - callBlocks[i]) * blockMs;
      latencies += " " + std::to_string(latencyMs);
      EXPECT_LE(latencyMs, 35.0 + callMs) << what << ", seek to " << targets[i] << ", the call took " << callMs
                                          << " ms (old place played out: 93 ms and more)";
      // From just before the call to well after the change: the steps stay
      // the new tone's own and nothing falls silent.
      const size_t from = called - c.framesOf(0.02), to = called + c.framesOf(0.2);
      double largest = 0;
      size_t zeros = 0, longestZeros = 0;
      for (size_t f = from + 1; f < to; ++f) {
        const float a = c.samples[(f - 1) * 2], b = c.samples[f * 2];
        largest = std::max(largest, static_cast<double>(std::fabs(b - a)));
        zeros = b == 0.0f ? zeros + 1 : 0;
        longestZeros = std::max(longestZeros, zeros);
      }
      // The high tone's largest step: 2 x 0.5 x sin(pi x 660 / 44100).
      const double own = std::sin(M_PI * 660 / deviceRate);
      EXPECT_LE(largest, 1.3 * own + 0.004) << what << ", seek to " << targets[i];
      EXPECT_LT(longestZeros, 32u) << what << ", seek to " << targets[i];
    }
    std::printf("[ latency ] %s:%s ms\n", what.c_str(), latencies.c_str());
  }
}

}  // namespace
