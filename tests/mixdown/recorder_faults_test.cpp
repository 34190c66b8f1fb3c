// The recorder where things go wrong: a disk that fills, a writer held up
// for long, calls in the wrong order, a taken file name, a pause in the
// middle of the music, a second card at another rate. What counts is what
// the file holds, judged against what the generator played.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "encoded_audio.hpp"
#include "mixdown/mixdown.hpp"
#include "mixdown/mp3_encoder.hpp"
#include "recorder_fixture.hpp"

namespace {

int openStereo(CMixDown &recorder, const std::string &path, int type) {
  testing::internal::CaptureStdout();  // the encoder's notices
  const int opened = recorder.openFile(path.c_str(), static_cast<unsigned>(type), 128, false, -1, -1, -1.0f);
  testing::internal::GetCapturedStdout();
  return opened;
}

// ---- a disk that fills --------------------------------------------------------

// The process may write files of at most `bytes` for its lifetime (a full
// disk as the writer sees it: writes fail with EFBIG instead of a signal).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, SIG_DFL);
  }

 private:
  rlimit saved_{};
};

struct DiskFullRow {
  const char *what;
  int type;
  rlim_t limit;
};

// The disk fills in the middle of a recording: close answers -32, and the
// file holds a header that matches what it holds, every frame of it in order.
TEST_F(RecorderTest, DiskFullStopsTheRecordingWithACodeAndAConsistentFile) {
  const DiskFullRow rows[] = {
      {"wav, frames cut at the limit", kMixDownWav, 400001},
      {"mp3", kMixDownMp3, 40000},
  };
  for (const DiskFullRow &row : rows) {
    SCOPED_TRACE(row.what);
    Generator &g = newGenerator();
    g.kind = row.type == kMixDownWav ? Generator::kCounter : Generator::kSine;
    FMOD::System *system = openSystem({20.0, 44100, 1024}, g);
    CMixDown recorder;
    ASSERT_EQ(recorder.setup(system, system), 1);
    const std::string path = dir_.file(row.type == kMixDownWav ? "full.wav" : "full.mp3");
    int closed = 0;
    {
      FileSizeLimit limit(row.limit);
      ASSERT_EQ(openStereo(recorder, path, row.type), 1);
      ASSERT_EQ(recorder.start(), 1);
      play(system, 6.0, 44100, 1024);  // about 1 MB of WAV, 100 kB of MP3
      closed = recorder.close();
    }
    EXPECT_EQ(closed, kMixDownWriteFailed);
    const uintmax_t size = std::filesystem::file_size(path);
    EXPECT_LE(size, row.limit);
    if (row.type == kMixDownWav) {
      const Wav wav = readWav(path);
      EXPECT_EQ(size, 44u + wav.dataSize) << "the header claims what the file does not hold";
      EXPECT_EQ(wav.riffSize, wav.dataSize + 36);
      EXPECT_EQ(wav.dataSize % 4, 0u) << "a partial frame";
      EXPECT_GT(wav.frames(), 90000u);
      EXPECT_EQ(counterBreaks(wav, 0), std::vector<size_t>{});
    } else {
      const encoded::Decoded decoded = encoded::decodeAccurate(path);
      EXPECT_EQ(decoded.channels, 2);
      EXPECT_GT(decoded.frames(), 44100u) << "the part written before the disk filled decodes";
    }
    recorder.releaseUnits();
    TearDown();
  }
}

// ---- calls in the wrong order -------------------------------------------------------

TEST_F(RecorderTest, StartNeedsSetupAndAnOpenFile) {
  Generator &g = newGenerator();
  FMOD::System *system = openSystem({20.0, 44100, 1024}, g);
  CMixDown recorder;
  const std::string path = dir_.file("order.wav");
  EXPECT_EQ(recorder.start(), -5) << "no set-up";
  ASSERT_EQ(recorder.setup(system, system), 1);
  EXPECT_EQ(recorder.start(), -5) << "no file open";
  EXPECT_EQ(recorder.close(), 1);
  ASSERT_EQ(openStereo(recorder, path, kMixDownWav), 1);
  ASSERT_EQ(recorder.start(), 1);
  play(system, 1.0, 44100, 1024);
  ASSERT_EQ(recorder.close(), 1);
  const Wav wav = readWav(path);
  EXPECT_GE(wav.frames(), 44100u);
  EXPECT_EQ(wav.frames(), recorder.capturedFrames(0));
  EXPECT_EQ(recorder.start(), -5) << "the file was closed";
}

// Set-up while recording is refused; the recording goes on whole, and set-up
// works again once it is closed.
TEST_F(RecorderTest, SetupDuringARecordingIsRefused) {
  Generator &g = newGenerator(), &other = newGenerator();
  FMOD::System *system = openSystem({20.0, 44100, 1024}, g);
  FMOD::System *second = openSystem({20.0, 44100, 1024}, other);
  CMixDown recorder;
  ASSERT_EQ(recorder.setup(system, system), 1);
  const std::string path = dir_.file("setup.wav");
  ASSERT_EQ(openStereo(recorder, path, kMixDownWav), 1);
  ASSERT_EQ(recorder.start(), 1);
  play(system, 1.0, 44100, 1024);
  EXPECT_EQ(recorder.setup(system, second), kMixDownRecording);
  EXPECT_EQ(recorder.setup(system, system), kMixDownRecording);
  play(system, 1.0, 44100, 1024);
  ASSERT_EQ(recorder.pause(), 1);
  EXPECT_EQ(recorder.setup(system, system), kMixDownRecording) << "a paused recording still runs";
  ASSERT_EQ(recorder.close(), 1);
  const Wav wav = readWav(path);
  EXPECT_GE(wav.frames(), 2u * 44100u);
  EXPECT_EQ(wav.frames(), recorder.capturedFrames(0));
  EXPECT_EQ(recorder.setup(system, second), 1);
  recorder.releaseUnits();
}

// ---- a taken name at the split ------------------------------------------------

// The split at the RIFF limit goes to the next free number: a file of the
// next name that is there already is kept as it was.
TEST_F(RecorderTest, SplitAtTheRiffLimitKeepsAnExistingFileOfTheNextName) {
  const std::string path = dir_.file("set.wav"), taken = dir_.file("set-2.wav");
  std::ofstream(taken) << "the DJ's own file";
  MIXDOWN_FILE file;
  file.channels = 2;
  file.bits = 16;
  file.sampleRate = 44100;
  ASSERT_EQ(openMixDownFile(&file, path.c_str(), kMixDownWav, 0), 1);
  file.maxDataBytes = 4000;
  std::vector<int16_t> pcm(2 * 2500);
  for (size_t i = 0; i < pcm.size() / 2; ++i) pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(i);
  ASSERT_EQ(writeMixDownFrames(&file, pcm.data(), 2500), 1);
  ASSERT_EQ(finishMixDownFile(&file), 1);
  std::ifstream in(taken);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "the DJ's own file");
  std::vector<int16_t> joined;
  for (const std::string &name : {path, dir_.file("set-3.wav"), dir_.file("set-4.wav")}) {
    SCOPED_TRACE(name);
    const Wav wav = readWav(name);
    joined.insert(joined.end(), wav.samples.begin(), wav.samples.end());
  }
  EXPECT_EQ(joined, pcm);
}

// ---- the end of an MP3, and a pause -------------------------------------------

// The MP3 holds every frame recorded, to the last: decoded (gapless) it is
// as long as what was written and its last 20 ms still sound. At both
// rates of the cards.
TEST_F(RecorderTest, Mp3HoldsTheLastFramesRecorded) {
  for (const int rate : {44100, 48000}) {
    SCOPED_TRACE(rate);
    Generator &g = newGenerator();
    g.kind = Generator::kSine;
    FMOD::System *system = openSystem({20.0, rate, 1024}, g);
    CMixDown recorder;
    ASSERT_EQ(recorder.setup(system, system), 1);
    const std::string path = dir_.file("end.mp3");
    ASSERT_EQ(openStereo(recorder, path, kMixDownMp3), 1);
    ASSERT_EQ(recorder.start(), 1);
    play(system, 3.0, rate, 1024);
    ASSERT_EQ(recorder.close(), 1);
    const encoded::Decoded decoded = encoded::decodeAccurate(path);
    EXPECT_EQ(decoded.rate, static_cast<float>(rate));
    const size_t written = recorder.writtenFrames();
    // The encoder's delay and padding are in the tag: within a few frames.
    EXPECT_NEAR(static_cast<double>(decoded.frames()), static_cast<double>(written), 64.0);
    ASSERT_GT(decoded.frames(), 2000u);
    double sum = 0;
    const size_t tail = static_cast<size_t>(rate / 50);  // 20 ms
    for (size_t i = decoded.frames() - tail; i < decoded.frames(); ++i) sum += std::abs(decoded.pcm[2 * i]);
    // A sine of 0.2 at the writer's scale (13107 peak) has a mean level of
    // 8344; the encoder's own error stays well within a fifth of it.
    EXPECT_GT(sum / static_cast<double>(tail), 0.8 * 8344) << "the last 20 ms are silent";
    recorder.releaseUnits();
    TearDown();
  }
}

// Largest step from one sample to the next in channel 0, and the smallest
// peak over any window of `window` frames.
struct Joins {
  int largestStep = 0;
  int quietestWindow = 1 << 30;
};
Joins joinsOf(const std::vector<int16_t> &samples, size_t window) {
  Joins j;
  const size_t frames = samples.size() / 2;
  for (size_t i = 1; i < frames; ++i) j.largestStep = std::max(j.largestStep, std::abs(samples[2 * i] - samples[2 * i - 2]));
  for (size_t from = 0; from + window <= frames; from += window / 4) {
    int peak = 0;
    for (size_t i = from; i < from + window; ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[2 * i])));
    j.quietestWindow = std::min(j.quietestWindow, peak);
  }
  return j;
}

// A pause and a resume in the middle of a tone fade out and in over a few
// ms: no splice, a short dip to silence where the pause was.
TEST_F(RecorderTest, PauseAndResumeFadeInsteadOfSplicing) {
  Generator &g = newGenerator();
  g.kind = Generator::kSine;
  g.frequency = 441.0;  // 100 frames a cycle
  FMOD::System *system = openSystem({10.0, 44100, 1024}, g);
  CMixDown recorder;
  ASSERT_EQ(recorder.setup(system, system), 1);
  recorder.setGain(0.5f, 0.5f);  // 0.2 full scale: 6554
  const std::string path = dir_.file("pause.wav");
  ASSERT_EQ(openStereo(recorder, path, kMixDownWav), 1);
  ASSERT_EQ(recorder.start(), 1);
  play(system, 1.0, 44100, 1024);
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(recorder.pause(), 1);
    play(system, 0.37, 44100, 1024);
    ASSERT_EQ(recorder.start(), 1);
    play(system, 0.5, 44100, 1024);
  }
  ASSERT_EQ(recorder.close(), 1);
  const Wav wav = readWav(path);
  ASSERT_GT(wav.frames(), 2u * 44100u);
  const Joins joins = joinsOf(wav.samples, 100);
  // The tone itself steps by at most 6554 * 2 pi / 100 = 412 a frame; a
  // 5 ms fade adds 6554 / 220 = 30.
  EXPECT_LT(joins.largestStep, 500) << "a splice";
  EXPECT_LT(joins.quietestWindow, 6554 / 2) << "no fade where the pause was";
}

// ---- a writer held up --------------------------------------------------------

struct StallRow {
  double seconds;  // of audio while the writer is held up
};

// The writer held up (a disk that does not answer) for 5, 30 and 120 s of
// audio: up to the pool's capacity nothing is lost; beyond it the loss is
// counted, close answers -33, and the file holds the rest, in order.
TEST_F(RecorderTest, WriterHeldUpLosesNothingUpToThePoolsCapacity) {
  for (const double seconds : {5.0, 30.0, 120.0}) {
    SCOPED_TRACE(testing::Message() << seconds << " s held up");
    Generator &g = newGenerator();
    FMOD::System *system = openSystem({20.0, 44100, 1024}, g);
    CMixDown recorder;
    ASSERT_EQ(recorder.setup(system, system), 1);
    const std::string path = dir_.file("stall.wav");
    ASSERT_EQ(openStereo(recorder, path, kMixDownWav), 1);
    ASSERT_EQ(recorder.start(), 1);
    play(system, 1.0, 44100, 1024);
    {
      std::lock_guard<std::mutex> stall(recorder.fileLock());
      play(system, seconds, 44100, 1024);
    }
    play(system, 1.0, 44100, 1024);
    const int closed = recorder.close();
    const Wav wav = readWav(path);
    const double capacity = recorder.poolCapacitySeconds();
    EXPECT_GE(capacity, 100.0);
    const uint64_t lost = recorder.lostFramesOfRecording();
    std::printf("writer held up %.0f s (pool %.0f s): %.2f s lost, close %d\n", seconds, capacity,
                static_cast<double>(lost) / 44100, closed);
    EXPECT_EQ(wav.frames(), recorder.capturedFrames(0)) << "a frame queued is not in the file";
    if (seconds < capacity) {
      EXPECT_EQ(closed, 1);
      EXPECT_EQ(lost, 0u);
      EXPECT_EQ(counterBreaks(wav, 0), std::vector<size_t>{});
    } else {
      EXPECT_EQ(closed, kMixDownFramesLost);
      // What the pool could not hold: the stall beyond its capacity (give
      // or take the few seconds the writer wrote before and after).
      EXPECT_NEAR(static_cast<double>(lost) / 44100, seconds - capacity, 3.0);
      EXPECT_EQ(counterBreaks(wav, 0).size(), 1u) << "one gap, where the pool ran dry";
    }
    recorder.releaseUnits();
    TearDown();
  }
}

// ---- a second card at another rate -----------------------------------------------

// The first card at 44.1 kHz is silent, the second plays 997 Hz at 48 kHz
// (no whole number of cycles in any round time, so that a jump shows): 60 s
// recorded hold the tone at its true pitch (as the first card's clock hears
// the second's: two clocks never agree exactly, a loaded machine's virtual
// ones least), as long as the first card
// played, with no jump in the tone.
TEST_F(RecorderTest, SecondCardAtAnotherRateKeepsItsPitchAndLength) {
  Generator &first = newGenerator(), &second = newGenerator();
  first.kind = Generator::kConstant;
  second.kind = Generator::kSine;
  second.frequency = 997.0;
  FMOD::System *a = openSystem({5.0, 44100, 1024}, first);
  FMOD::System *b = openSystem({5.0, 48000, 1024}, second);
  CMixDown recorder;
  ASSERT_EQ(recorder.setup(a, b), 1);
  const std::string path = dir_.file("rates.wav");
  ASSERT_EQ(openStereo(recorder, path, kMixDownWav), 1);
  ASSERT_EQ(recorder.start(), 1);
  play(a, 60.0, 44100, 1024);
  ASSERT_EQ(recorder.close(), 1);
  const Wav wav = readWav(path);
  ASSERT_EQ(wav.rate, 44100);
  const double firstSeconds = static_cast<double>(recorder.capturedFrames(0)) / 44100;
  ASSERT_GE(firstSeconds, 60.0);
  EXPECT_NEAR(static_cast<double>(wav.frames()) / 44100, firstSeconds, 0.2) << "length";
  // Upward zero crossings, interpolated: the pitch over the whole, and the
  // largest error of any crossing against a steady tone (a jump in time
  // shows as a crossing out of its place).
  std::vector<double> crossings;
  for (size_t i = 1; i < wav.frames(); ++i) {
    const double x0 = wav.samples[2 * (i - 1)], x1 = wav.samples[2 * i];
    if (x0 < 0 && x1 >= 0) crossings.push_back(static_cast<double>(i - 1) + x0 / (x0 - x1));
  }
  ASSERT_GT(crossings.size(), 50000u);
  const size_t skip = 200;  // the resampler's start
  const double span = crossings.back() - crossings[skip];
  const double hz = static_cast<double>(crossings.size() - 1 - skip) * 44100 / span;
  const double clocks = (static_cast<double>(recorder.capturedFrames(1)) / 48000) / firstSeconds;
  EXPECT_NEAR(clocks, 1.0, 0.01) << "the virtual clocks ran apart";
  // Between the tone's own pitch and the pitch the first card's clock hears
  // (the recorder follows the other clock up to 0.5 % and leaves frames of
  // the one ahead out beyond), within what the bounded lead and a block at
  // either end allow.
  const double slack = 997.0 * (CMixDown::kMaxDriftFrames + 2 * 1024.0) / static_cast<double>(wav.frames());
  EXPECT_GE(hz, std::min(997.0, 997.0 * clocks) - slack) << "pitch";
  EXPECT_LE(hz, std::max(997.0, 997.0 * clocks) + slack) << "pitch";
  double worst = 0;
  size_t worstAt = 0;
  // Up to the last quarter second: at the end one card's last block stops
  // before the other's.
  for (size_t k = skip + 1; k < crossings.size() && crossings[k] < static_cast<double>(wav.frames()) - 11025; ++k) {
    const double period = crossings[k] - crossings[k - 1];
    if (std::fabs(period - 44100.0 / 997.0) > worst) worst = std::fabs(period - 44100.0 / 997.0), worstAt = k;
  }
  std::printf("worst %.2f at frame %.0f of %zu; %llu frames left out to follow the clocks\n", worst,
              crossings[worstAt], wav.frames(), static_cast<unsigned long long>(recorder.driftFramesDropped()));
  // Single frames left out to follow the clocks move a crossing by one
  // frame; a jump by anything else than whole periods moves it further.
  EXPECT_LT(worst, 1.5) << "a jump in the tone";
}

}  // namespace
