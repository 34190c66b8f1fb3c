// Mix-down through the engine core: the card checks, the texts, a deck's
// song recorded from its card, and a recording that survives the death of
// the process that made it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>
#include <vector>

#include "deck_fixture.hpp"
#include "encoded_audio.hpp"
#include "engine/commands/command_interface.hpp"
#include "engine/vt_core.hpp"
#include "soundlib_diagnostics.h"
#include "mixdown/mixdown.hpp"
#include "mixdown/mixdown_file.hpp"

extern char **environ;

namespace {

TEST(MixDownCore, BeforeInitialisation) {
  ASSERT_EQ(t_core.MixDown_setup(0, 0), kResultNotInitialised);
  EXPECT_EQ(t_core.MixDown_openFile("/tmp/x.wav", 1, 0), kResultNotInitialised);
  EXPECT_EQ(t_core.MixDown_start(), kResultNotInitialised);
  EXPECT_EQ(t_core.MixDown_close(), kResultNotInitialised);
  EXPECT_STREQ(t_core.MixDown_queryFormats(), "wav,mp3");
  EXPECT_STREQ(t_core.MixDown_queryBitrates(), "48, 64, 96, 128, 160, 320");
  const std::string xml = t_core.MixDown_queryXMLDescription();
  EXPECT_EQ(xml.rfind("<MixdownFormats>  <formats>    <MixdownFormat>      <id>1</id>      <name>wav</name>", 0), 0u);
  EXPECT_NE(xml.find("<MixdownFormat>      <id>2</id>      <name>mp3</name>      <bitrates>        <int>32</int>"),
            std::string::npos);
  EXPECT_NE(xml.find("<defaultBitrate>128</defaultBitrate>    </MixdownFormat>  </formats></MixdownFormats>"),
            std::string::npos);
  EXPECT_EQ(xml.find('\n'), std::string::npos);
}

class MixDownOnCards : public DeckOnVirtualDevices {
 protected:
  // A song that never repeats: a wandering tone over noise, so that only
  // the right alignment correlates.
  std::string varyingSong(const std::string &name, double seconds, std::vector<int16_t> *pcm) {
    const size_t frames = static_cast<size_t>(seconds * 44100);
    pcm->assign(frames * 2, 0);
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 0.05);
    double phase = 0;
    for (size_t i = 0; i < frames; ++i) {
      const double f = 300.0 + 200.0 * std::sin(2 * M_PI * 0.37 * static_cast<double>(i) / 44100);
      phase += 2 * M_PI * f / 44100;
      const double v = 0.3 * std::sin(phase);
      (*pcm)[2 * i] = static_cast<int16_t>(std::lround((v + noise(rng)) * 32767 * 0.8));
      (*pcm)[2 * i + 1] = static_cast<int16_t>(std::lround((v * 0.7 + noise(rng)) * 32767 * 0.8));
    }
    const std::string path = dir_.file(name);
    testaudio::writeWav16(path, *pcm, 2);
    return path;
  }
};

TEST_F(MixDownOnCards, CardIndicesAreChecked) {
  EXPECT_EQ(t_core.MixDown_setup(g_soundcardcount, 0), -30);
  EXPECT_EQ(t_core.MixDown_setup(0, g_soundcardcount), -30);
  EXPECT_EQ(t_core.MixDown_setup(-1, 0), -30);
  EXPECT_EQ(t_core.MixDown_setup(mainCard_, mainCard_), 1);
  EXPECT_EQ(t_core.MixDown_openFile(dir_.file("t.wav").c_str(), 3, 0), -16);
  EXPECT_EQ(t_core.MixDown_openFile(dir_.file("none/t.wav").c_str(), 1, 0), -29);
}

// 30 s of a deck's song recorded from its card holds that song, every block
// once and in order: one alignment fits all 30 s.
TEST_F(MixDownOnCards, RecordingOfADeckHoldsItsSong) {
  std::vector<int16_t> song;
  const std::string path = varyingSong("song.wav", 34.0, &song);
  ASSERT_EQ(load(0, path), 1);
  ASSERT_EQ(t_core.MixDown_setup(mainCard_, mainCard_), 1);
  // The recorder writes samples at twice full scale; half gain compensates.
  ASSERT_EQ(t_core.MixDown_setGain(0.5f, 0.5f), 1);
  const std::string recording = dir_.file("mix.wav");
  ASSERT_EQ(t_core.MixDown_openFile(recording.c_str(), 1, 0), 1);
  ASSERT_EQ(t_core.MixDown_start(), 1);
  ASSERT_EQ(t_core.Play(0, true), 1);
  ASSERT_TRUE(waitForPosition(deck(0), 31000, 60));
  uint32_t levels[2] = {0, 0};
  EXPECT_EQ(t_core.MixDown_getLevels(levels), 1);
  EXPECT_GT(levels[0], 1000u);
  ASSERT_EQ(t_core.MixDown_close(), 1);

  const Capture rec = readCapture(recording);
  ASSERT_EQ(rec.channels, 2);
  ASSERT_EQ(rec.rate, 44100);
  const size_t onset = firstSound(rec, 0.01f);
  ASSERT_LT(onset + rec.framesOf(30.0), rec.frames());
  // The song's first loud frame, then the exact lag around it.
  size_t songOnset = 0;
  while (std::abs(song[songOnset * 2]) < 0.01 * 32768) ++songOnset;
  const size_t lag = bestLag(rec, onset + 4410, song, songOnset + 4410 > 2048 ? songOnset + 4410 - 2048 : 0, 4096);
  const size_t sourceAt = (songOnset + 4410 > 2048 ? songOnset + 4410 - 2048 : 0) + lag;
  const double c = correlation(rec, onset + 4410, song, sourceAt, rec.framesOf(30.0) - 4410);
  EXPECT_GE(c, 0.99) << "onset " << onset << " lag " << lag;
}

// ---- the recording holds what the card played ---------------------------------

// Frames from `from` of a recording that best match the capture from
// `capFrom` (within `maxLag` frames either way), by correlation of channel 0.
long alignment(const std::vector<float> &rec, size_t from, const Capture &cap, size_t capFrom, long maxLag) {
  constexpr size_t kWindow = 8192;
  long best = 0;
  double bestScore = -2;
  for (long lag = -maxLag; lag <= maxLag; ++lag) {
    if (static_cast<long>(capFrom) + lag < 0) continue;
    const size_t at = static_cast<size_t>(static_cast<long>(capFrom) + lag);
    if (at + kWindow > cap.frames() || from + kWindow > rec.size() / 2) break;
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = 0; i < kWindow; ++i) {
      const double x = rec[2 * (from + i)], y = cap.samples[2 * (at + i)];
      xy += x * y, xx += x * x, yy += y * y;
    }
    const double score = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
    if (score > bestScore) bestScore = score, best = lag;
  }
  return best;
}

struct MasterEqRow {
  bool eq;
  int type;
  double toleranceDb;  // per third-octave band, file against card
};

void PrintTo(const MasterEqRow &row, std::ostream *out) {
  *out << (row.eq ? "master EQ" : "flat") << ", " << (row.type == 1 ? "WAV" : "MP3");
}

class MixDownOfTheMasterBus : public MixDownOnCards, public testing::WithParamInterface<MasterEqRow> {};

// White noise through two master equaliser bands (+6 dB at 60 Hz and at
// 10 kHz) connected after the recorder was set up: the file holds what the
// card played, band for band (within the encoder's error for MP3), and a
// WAV sample for sample.
TEST_P(MixDownOfTheMasterBus, FileHoldsWhatTheCardPlayed) {
  const MasterEqRow row = GetParam();
  std::vector<int16_t> noise(44100 * 12 * 2);
  std::mt19937 rng(7);
  std::normal_distribution<double> gauss(0.0, 0.08 * 32767);
  for (int16_t &v : noise) v = static_cast<int16_t>(std::clamp(gauss(rng), -32000.0, 32000.0));
  const std::string song = dir_.file("noise.wav");
  testaudio::writeWav16(song, noise, 2);
  ASSERT_EQ(t_core.MixDown_setup(mainCard_, mainCard_), 1);
  ASSERT_EQ(t_core.AddMasterEq(60.0f, 1.0f), 1);
  ASSERT_EQ(t_core.AddMasterEq(10000.0f, 1.0f), 1);
  ASSERT_EQ(load(0, song), 1);
  if (row.eq) {
    ASSERT_EQ(t_core.SetMasterEq(0, 10000, true), 1);
    ASSERT_EQ(t_core.SetMasterEq(1, 10000, true), 1);
  }
  ASSERT_EQ(t_core.MixDown_setGain(0.5f, 0.5f), 1);  // the writer's double scale
  const std::string recording = dir_.file(row.type == 1 ? "bus.wav" : "bus.mp3");
  testing::internal::CaptureStdout();
  ASSERT_EQ(t_core.MixDown_openFile(recording.c_str(), row.type, 320), 1);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(t_core.MixDown_start(), 1);
  ASSERT_EQ(t_core.Play(0, true), 1);
  ASSERT_TRUE(waitForPosition(deck(0), 8000, 60));
  ASSERT_EQ(t_core.MixDown_close(), 1);
  finishCaptures();

  const Capture card = readCapture(mainCapture_);
  std::vector<float> rec;
  if (row.type == 1) {
    rec = readCapture(recording).samples;
  } else {
    rec = encoded::toFloat(encoded::decodeAccurate(recording).pcm);
  }
  ASSERT_GT(rec.size(), 2u * 44100 * 6);
  Capture asRecorded;
  asRecorded.channels = 2;
  asRecorded.rate = 44100;
  asRecorded.samples = rec;
  const size_t recOnset = firstSound(asRecorded, 0.02f), cardOnset = firstSound(card, 0.02f);
  const size_t from = recOnset + 44100;
  const long lag = alignment(rec, from, card, cardOnset + 44100, 2048);
  const size_t cardFrom = static_cast<size_t>(static_cast<long>(cardOnset + 44100) + lag);
  const size_t frames = 44100 * 4;
  ASSERT_LE(from + frames, rec.size() / 2);
  ASSERT_LE(cardFrom + frames, card.frames());
  std::vector<float> a(rec.begin() + static_cast<long>(2 * from), rec.begin() + static_cast<long>(2 * (from + frames)));
  std::vector<float> b(card.samples.begin() + static_cast<long>(2 * cardFrom),
                       card.samples.begin() + static_cast<long>(2 * (cardFrom + frames)));
  const std::vector<double> fileBands = encoded::thirdOctaveLevels(a, 2, 0, 44100);
  const std::vector<double> cardBands = encoded::thirdOctaveLevels(b, 2, 0, 44100);
  std::printf("%s %s: 63 Hz file %+.2f dB card %+.2f dB; 10 kHz file %+.2f dB card %+.2f dB\n",
              row.eq ? "master EQ" : "flat", row.type == 1 ? "WAV" : "MP3", fileBands[1], cardBands[1], fileBands[23],
              cardBands[23]);
  // 63 Hz to 10 kHz (the MP3 encoder's low-pass begins above).
  for (size_t band = 1; band <= 23; ++band)
    EXPECT_NEAR(fileBands[band], cardBands[band], row.toleranceDb) << "band " << band;
  if (row.type == 1) {
    double worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, static_cast<double>(std::fabs(a[i] - b[i])));
    EXPECT_LE(worst, 2.5 / 32768) << "the WAV is not the card's output";
  }
}

INSTANTIATE_TEST_SUITE_P(EqAndFormats, MixDownOfTheMasterBus,
                         testing::Values(MasterEqRow{false, 1, 0.05}, MasterEqRow{true, 1, 0.05},
                                         MasterEqRow{false, 2, 0.5}, MasterEqRow{true, 2, 0.5}),
                         [](const testing::TestParamInfo<MasterEqRow> &info) {
                           return std::string(info.param.eq ? "Eq" : "Flat") + (info.param.type == 1 ? "Wav" : "Mp3");
                         });

// ---- a writer held up beyond the pool ---------------------------------------------

class MixDownStalled : public MixDownOnCards {
 protected:
  int speed() const override { return 40; }
};

// The writer held up for longer than the pool holds: the frames lost are
// read through the text command row as they are lost, and close answers -33.
TEST_F(MixDownStalled, LossIsAnsweredAndCounted) {
  ASSERT_EQ(t_core.MixDown_setup(mainCard_, mainCard_), 1);
  EXPECT_EQ(runCommand("GetMixDownLostFrames()"), "0");
  ASSERT_EQ(t_core.MixDown_openFile(dir_.file("held.wav").c_str(), 1, 0), 1);
  ASSERT_EQ(t_core.MixDown_start(), 1);
  CMixDown *recorder = t_core.mixDown();
  ASSERT_NE(recorder, nullptr);
  const double capacity = recorder->poolCapacitySeconds();
  {
    // The writer is held up by another thread, as a disk would hold it:
    // this one goes on calling the engine as the application does.
    std::promise<void> held, release;
    std::thread disk([&] {
      std::lock_guard<std::mutex> stall(recorder->fileLock());
      held.set_value();
      release.get_future().wait();
    });
    held.get_future().wait();
    struct Release {
      std::promise<void> &release;
      std::thread &disk;
      ~Release() {
        release.set_value();
        disk.join();
      }
    } releaseAtEnd{release, disk};
    soundlib_diagnostics::MixerStats stats;
    soundlib_diagnostics::getMixerStats(g_Systems[mainCard_], &stats);
    unsigned int blockFrames = 1024;
    int blocks = 0;
    g_Systems[mainCard_]->getDSPBufferSize(&blockFrames, &blocks);
    const uint64_t target = stats.blocksMixed + static_cast<uint64_t>((capacity + 10) * 44100 / blockFrames);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (stats.blocksMixed < target && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      soundlib_diagnostics::getMixerStats(g_Systems[mainCard_], &stats);
    }
    ASSERT_GE(stats.blocksMixed, target);
    // Seen while the writer is still held up, as the loss happens.
    EXPECT_GT(std::stoll(runCommand("GetMixDownLostFrames()")), 44100 * 5);
  }
  EXPECT_EQ(t_core.MixDown_close(), kMixDownFramesLost);
  const uint64_t lost = recorder->lostFramesOfRecording();
  EXPECT_GT(lost, 44100u * 5) << "about 10 s past the pool's " << capacity << " s";
  EXPECT_EQ(runCommand("GetMixDownLostFrames()"), std::to_string(lost));
}

// Recording runs in a child process that is killed outright: the WAV it
// leaves opens and holds all but about the last second.
TEST(MixDownKilled, WavSurvivesAKilledProcess) {
  testaudio::TempDir dir;
  const std::string wav = dir.file("killed.wav"), started = dir.file("started");
  setenv("MIXDOWN_CHILD_WAV", wav.c_str(), 1);
  setenv("MIXDOWN_CHILD_STARTED", started.c_str(), 1);
  // Under a user-mode emulator /proc/self/exe names the emulator, and the
  // kernel may not start the program itself: the emulator starts it again
  // from its own path (the emulator answers the link with the program's).
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string emulator = DE_TEST_EMULATOR;
  std::vector<const char *> argv;
  if (!emulator.empty()) argv.push_back(emulator.c_str());
  for (const char *arg : {self.c_str(), "--gtest_also_run_disabled_tests",
                          "--gtest_filter=MixDownKilled.DISABLED_RecordUntilKilled"})
    argv.push_back(arg);
  argv.push_back(nullptr);
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, const_cast<char **>(argv.data()), environ), 0);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(started) && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(std::filesystem::exists(started)) << "the child never started recording";
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(4));
  const double recordedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  unsetenv("MIXDOWN_CHILD_WAV");
  unsetenv("MIXDOWN_CHILD_STARTED");
  ASSERT_TRUE(WIFSIGNALED(status));

  const Capture rec = readCapture(wav);  // libsndfile believes the header
  ASSERT_EQ(rec.channels, 2);
  // Real-time device: wall time is device time. The header is rewritten
  // every half second; a second of slack covers a loaded machine.
  EXPECT_GE(static_cast<double>(rec.frames()) / 44100.0, recordedSeconds - 1.0);
  EXPECT_GE(std::filesystem::file_size(wav), 44u + rec.frames() * 4) << "the header claims more than was written";
}

// The child's side of the test above: records a 440 Hz deck until killed.
TEST(MixDownKilled, DISABLED_RecordUntilKilled) {
  const char *wav = std::getenv("MIXDOWN_CHILD_WAV");
  const char *started = std::getenv("MIXDOWN_CHILD_STARTED");
  ASSERT_TRUE(wav && started);
  testaudio::TempDir dir;
  setenv("DECKENGINE_VIRTUAL_DEVICES", "main:stereo:rate=44100-44100:speed=1", 1);
  ASSERT_EQ(t_core.InitPlayer(2, 1, 44100), 1);
  const std::string song = dir.file("song.wav");
  testaudio::writeWav16(song, testaudio::tones(44100 * 60, 2), 2);
  ASSERT_EQ(t_core.Load(0, song.c_str(), 0, 0, false), 1);
  t_core.SetVolume(0, 10000);
  ASSERT_EQ(t_core.MixDown_setup(0, 0), 1);
  ASSERT_EQ(t_core.MixDown_setGain(0.5f, 0.5f), 1);
  ASSERT_EQ(t_core.MixDown_openFile(wav, 1, 0), 1);
  ASSERT_EQ(t_core.MixDown_start(), 1);
  ASSERT_EQ(t_core.Play(0, true), 1);
  std::ofstream(started) << "recording\n";
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace
