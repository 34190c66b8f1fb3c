// Opening files for analysis, song length and the handle table.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "analysis/analysis_file.hpp"
#include "analysis_fixture.hpp"
#include "engine/commands/command_interface.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// A linear congruential generator: the 32-bit state wraps by unsigned arithmetic, so one seed
// gives the same samples on each run and platform. The result is interleaved, frames times
// channels values long.
std::vector<int16_t> noise(size_t frames, int channels, int amplitude, unsigned seed = 1) {
  std::vector<int16_t> pcm(frames * channels);
  uint32_t state = seed;
  for (auto &s : pcm) {
    state = state * 1664525u + 1013904223u;
    // The upper 16 bits (0 to 65535) are folded into -amplitude to +amplitude. With seed 1 and
    // amplitude 20000 the first state is 1015568748, its upper half 15496, and the sample 15496 -
    // 20000 = -4504. An amplitude above 32767 would no longer fit the sample type.
    s = static_cast<int16_t>(static_cast<int>(state >> 16) % (2 * amplitude + 1) - amplitude);
  }
  return pcm;
}

// Only a name that ends in ".cda" is a CD track: a rip in a folder whose
// name holds ".CDA" or ".cda" is an ordinary file to every analysis.
TEST_F(AnalysisTest, CdaElsewhereInAPathIsAnOrdinaryFile) {
  std::vector<int16_t> pcm(44100 * 2 * 2);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(8000.0 * std::sin(i * 0.05));
  for (const char *folder : {"Best.CDA-rip", "old.cda"}) {
    std::filesystem::create_directory(file(folder));
    const std::string path = wav(std::string(folder) + "/01.wav", pcm, 2, 44100);
    uint32_t length = 0;
    EXPECT_EQ(t_core.CalcSongLength(path.c_str(), &length, false), 1) << path;
    EXPECT_EQ(length, 2000u) << path;
    uint32_t start = 77, end = 77;
    EXPECT_EQ(t_core.CalcSilence(path.c_str(), &start, &end, 1.0f, 1.0f, false), 1) << path;
    float gain = 0.0f;
    EXPECT_EQ(t_core.CalcReplayGain(path.c_str(), &gain, nullptr, nullptr, false, nullptr), 1) << path;
    int64_t handle = 0;
    ASSERT_EQ(t_core.OpenFile(path.c_str(), false, &handle), 1) << path;
    EXPECT_EQ(t_core.CloseFile(handle), 1) << path;
  }
}

// Each path goes through both the raw open and the handle-based open, which have to answer the
// same code.
TEST_F(AnalysisTest, OpenAnswersTheCodeOfEachKindOfBadPath) {
  testaudio::writeBytes(file("notes.mp3"), std::vector<uint8_t>(4000, 'x'));
  struct Case {
    std::string path;
    bool unicode;
    int expected;
  } cases[] = {
      {file("missing.wav"), false, -3},  // probed with the C library first
      {file("missing.wav"), true, -16},  // no probe: the sound system gives no sound
      {file("notes.mp3"), false, -16},
      {file("notes.mp3"), true, -16},
      {"cd:///dev/cdrom/6a0b3c09/x", false, -5},  // a letter as track: the drive is not touched
      {"cd:///dev/no-such-drive/6a0b3c09/1", false, -3},
      {"Z:\\Track07.cda", false, -3},
  };
  for (const Case &c : cases) {
    FMOD::Sound *sound = nullptr;
    EXPECT_EQ(t_core._openFmodSound(c.path.c_str(), &sound, c.unicode), c.expected) << c.path << " " << c.unicode;
    EXPECT_EQ(sound, nullptr) << c.path;
    // Starts non-zero, so the zero expected below shows that a failed open writes the handle
    // rather than leaving it alone.
    int64_t handle = 77;
    EXPECT_EQ(t_core.OpenFile(c.path.c_str(), c.unicode, &handle), c.expected) << c.path;
    EXPECT_EQ(handle, 0) << c.path;
  }
  // The logged device, disc id and track show that the path was split into its parts although the
  // track was then refused.
  EXPECT_NE(log().find("LoadFile: cddevice: /dev/cdrom discid: 6a0b3c09 tracknr: x\n"), std::string::npos) << log();
}

TEST_F(AnalysisTest, AnOpenedSoundCarriesItsBlockBuffer) {
  const std::string path = wav("a.wav", testaudio::tones(44100, 2), 2, 44100);
  FMOD::Sound *sound = nullptr;
  ASSERT_EQ(t_core._openFmodSound(path.c_str(), &sound, false), 1);
  ASSERT_NE(sound, nullptr);
  void *data = nullptr;
  // The block buffer travels as the sound's user data, and its own sound pointer has to lead back
  // to the same sound.
  ASSERT_EQ(sound->getUserData(&data), FMOD_OK);
  auto *cache = static_cast<MyBlockBuffer *>(data);
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->sound, sound);
  EXPECT_EQ(t_core._closeFmodSound(sound), 1);  // frees it (the sanitizer build checks)
  // With the engine running, a null sound is a bad argument (-3); after CleanUp the same call
  // answers -1.
  EXPECT_EQ(t_core._closeFmodSound(nullptr), -3);
  EXPECT_NE(log().find("\n==========\n_openFmodSound(" + path + ")\n==========\n"), std::string::npos);
}

TEST_F(AnalysisTest, EveryOperationAnswersMinusOneBeforeInitialisation) {
  const std::string path = wav("a.wav", testaudio::tones(4410, 2), 2, 44100);
  int64_t handle = 0;
  ASSERT_EQ(t_core.OpenFile(path.c_str(), false, &handle), 1);
  // The file is still open here, and the handle variable keeps its old value until the failing
  // OpenFile below resets it to 0.
  t_core.CleanUp();
  // Distinct marker values: both must survive the refused calls, which shows that no result is
  // written.
  uint32_t a = 5, b = 6;
  std::vector<uint8_t> points(16);
  EXPECT_EQ(t_core.OpenFile(path.c_str(), false, &handle), -1);
  EXPECT_EQ(handle, 0);
  // The initialisation check comes before the handle lookup: this same call answers -3 once the
  // engine runs again.
  EXPECT_EQ(t_core.CloseFile(1), -1);
  EXPECT_EQ(t_core.CalcSongLength(path.c_str(), &a, false), -1);
  EXPECT_EQ(t_core.CalcSilence(path.c_str(), &a, &b, 1, 1, false), -1);
  EXPECT_EQ(t_core.CalcSilenceDB(path.c_str(), &a, &b, -60, false), -1);
  EXPECT_EQ(t_core.CalcWaveForm(1, 0, points.data(), 16, 10.0), -1);
  EXPECT_EQ(t_core._closeFmodSound(nullptr), -1);
  EXPECT_EQ(a, 5u);
  EXPECT_EQ(b, 6u);
  // A handle of the previous run means nothing to the next one.
  ASSERT_EQ(t_core.InitPlayer(3, 1, 44100), 1);
  EXPECT_EQ(t_core.CloseFile(1), -3);
}

// The frame counts are chosen so that truncation matters: 132317 frames at 44100 Hz are 3000.39 ms
// and must give 3000, and 96005 at 48000 Hz must give 2000. The third case is a very short file of
// exactly 10 ms.
TEST_F(AnalysisTest, SongLengthOfPcmFilesIsExact) {
  struct Case {
    int rate, channels;
    size_t frames;
  } cases[] = {{44100, 2, 44100 * 3 + 17}, {48000, 1, 48000 * 2 + 5}, {48000, 2, 480}};
  for (const Case &c : cases) {
    const std::string path = wav("len.wav", testaudio::tones(c.frames, c.channels, c.rate), c.channels, c.rate);
    uint32_t ms = 0;
    EXPECT_EQ(t_core.CalcSongLength(path.c_str(), &ms, false), 1);
    EXPECT_EQ(ms, msOf(c.frames, c.rate)) << c.rate << " Hz, " << c.channels << " channels";
    // Cleared so that the second call cannot pass on the first one's result.
    ms = 0;
    EXPECT_EQ(t_core.CalcSongLength(path.c_str(), &ms, true), 1);
    EXPECT_EQ(ms, msOf(c.frames, c.rate));
  }
  EXPECT_NE(log().find("\n==========\nCalcSongLength("), std::string::npos);
}

TEST_F(AnalysisTest, SongLengthFailuresKeepTheResultUnwritten) {
  testaudio::writeBytes(file("notes.mp3"), std::vector<uint8_t>(4000, 'x'));
  uint32_t ms = 1234;
  EXPECT_EQ(t_core.CalcSongLength(file("notes.mp3").c_str(), &ms, false), -16);
  // A missing file answers 0 here, unlike the negative codes of the open calls; only an existing
  // file without usable audio gives -16.
  EXPECT_EQ(t_core.CalcSongLength(file("missing.mp3").c_str(), &ms, false), 0);
  EXPECT_EQ(ms, 1234u);
}

// Without a length header an MPEG file's quick length is an estimate from
// its first frame; the analysis open scans it exactly. A variable-rate file
// that starts quiet makes the two differ widely.
// Without an Info header the quick length of a VBR file is an estimate:
// within 3 % of what a full scan finds, also where a silent intro (frames a
// tenth of the music's size) or a quiet verse would mislead a sample of
// frame sizes.
TEST_F(AnalysisTest, QuickVbrLengthIsWithinThreePercent) {
  if (!testaudio::haveTool("lame")) GTEST_SKIP() << "lame not installed";
  struct Case {
    const char *what;
    int rate;
    double silentSeconds, loudSeconds, quietSeconds;
  } cases[] = {
      {"silent intro 4 s, 6 s loud", 44100, 4.0, 6.0, 0.0},
      {"silent intro 1 s, 9 s loud", 44100, 1.0, 9.0, 0.0},
      {"silent intro 8 s, 22 s loud", 48000, 8.0, 22.0, 0.0},
      {"loud only, 10 s", 44100, 0.0, 10.0, 0.0},
      {"loud 5 s, quiet 10 s, loud 5 s", 44100, 0.0, 10.0, 10.0},
      {"silent intro 6 s, 2 min loud", 44100, 6.0, 120.0, 0.0},
  };
  for (const Case &c : cases) {
    std::vector<int16_t> pcm(static_cast<size_t>(c.rate * c.silentSeconds) * 2, 0);
    const auto half = noise(static_cast<size_t>(c.rate * c.loudSeconds / 2), 2, 20000, 3);
    const auto quiet = noise(static_cast<size_t>(c.rate * c.quietSeconds), 2, 300, 4);
    pcm.insert(pcm.end(), half.begin(), half.end());
    pcm.insert(pcm.end(), quiet.begin(), quiet.end());
    pcm.insert(pcm.end(), half.begin(), half.end());
    const std::string source = wav("vbr.wav", pcm, 2, c.rate);
    const std::string vbr = file("vbr.mp3");
    // -t: no Info header, so the length must be estimated.
    ASSERT_TRUE(testaudio::run("lame --quiet -V 2 -t '" + source + "' '" + vbr + "'"));
    uint32_t quick = 0;
    ASSERT_EQ(t_core.CalcSongLength(vbr.c_str(), &quick, false), 1) << c.what;
    FMOD::Sound *sound = nullptr;
    ASSERT_EQ(t_core._openFmodSound(vbr.c_str(), &sound, false), 1);
    unsigned int exact = 0;
    sound->getLength(&exact, FMOD_TIMEUNIT_MS);
    t_core._closeFmodSound(sound);
    const double seconds = c.silentSeconds + c.loudSeconds + c.quietSeconds;
    EXPECT_NEAR(exact, seconds * 1000.0, 60) << c.what << ": the full scan";
    const double error = (static_cast<double>(quick) - exact) / exact;
    std::printf("%-32s quick %6u ms, scanned %6u ms: %+.1f %%\n", c.what, quick, exact, 100.0 * error);
    EXPECT_LT(std::abs(error), 0.03) << c.what << ": quick " << quick << " ms, scanned " << exact << " ms";
  }

  // With an Info header the quick length is right.
  const std::string cbr = file("cbr.mp3");
  ASSERT_TRUE(testaudio::run("lame --quiet -b 192 '" + file("vbr.wav") + "' '" + cbr + "'"));
  uint32_t quick = 0;
  ASSERT_EQ(t_core.CalcSongLength(cbr.c_str(), &quick, false), 1);
  EXPECT_NEAR(quick, 126000, 60);
}

TEST_F(AnalysisTest, StaleDoubledAndForgedHandlesAreRefused) {
  const std::string path = wav("a.wav", testaudio::tones(44100, 2), 2, 44100);
  int64_t first = 0, second = 0;
  ASSERT_EQ(t_core.OpenFile(path.c_str(), false, &first), 1);
  ASSERT_NE(first, 0);
  ASSERT_EQ(t_core.CloseFile(first), 1);
  ASSERT_EQ(t_core.OpenFile(path.c_str(), false, &second), 1);
  EXPECT_NE(second, first) << "a handle is never handed out twice";
  std::vector<uint8_t> points(8, 0x55);
  // In turn: a closed handle, one not yet given out, a negative number, the largest 64-bit value,
  // and a real address posing as a handle.
  for (int64_t bad : {first, second + 1, int64_t{-3}, int64_t{0x7fffffffffffffff},
                      static_cast<int64_t>(reinterpret_cast<intptr_t>(&points))}) {
    EXPECT_EQ(t_core.CloseFile(bad), -3) << bad;
    EXPECT_EQ(t_core.CalcWaveForm(bad, 0, points.data(), 8, 10.0), -3) << bad;
  }
  // The fill pattern is intact, so a refused waveform request does not touch the caller's buffer.
  EXPECT_EQ(points, std::vector<uint8_t>(8, 0x55));
  EXPECT_EQ(t_core.CloseFile(second), 1);
  EXPECT_EQ(t_core.CloseFile(second), -3);
}

// Closing a file while a waveform request reads it leaves the sound to the
// request until it ends; the request completes normally.
TEST_F(AnalysisTest, CloseDuringAWaveformRequestWaitsForIt) {
  const std::string path = wav("long.wav", testaudio::tones(44100 * 60, 2), 2, 44100);
  for (int round = 0; round < 5; ++round) {
    int64_t handle = 0;
    ASSERT_EQ(t_core.OpenFile(path.c_str(), false, &handle), 1);
    std::vector<uint8_t> points(4 * 60000);
    std::atomic<bool> started{false};
    int result = 0;
    std::thread reader([&] {
      // Set before the request is made, so the main thread knows only that the reader runs, not
      // that the file is already in use.
      started = true;
      result = t_core.CalcWaveForm(handle, 0, points.data(), static_cast<uint32_t>(points.size()), 1.0);
    });
    while (!started) std::this_thread::yield();
    // Delays of 0, 3, 6, 9 and 12 ms move the close to different points of the request.
    std::this_thread::sleep_for(std::chrono::milliseconds(round * 3));
    EXPECT_EQ(t_core.CloseFile(handle), 1);
    reader.join();
    // The result is a plain int, readable here because the join has ended the thread that writes
    // it.
    EXPECT_EQ(result == 1 || result == -3, true) << result;  // -3 when the close came first
    EXPECT_EQ(t_core.CloseFile(handle), -3);
  }
}

TEST_F(AnalysisTest, CleanUpClosesFilesLeftOpen) {
  const std::string path = wav("a.wav", testaudio::tones(44100, 1), 1, 44100);
  int64_t handle = 0;
  ASSERT_EQ(t_core.OpenFile(path.c_str(), false, &handle), 1);
  t_core.CleanUp();  // the sanitizer build reports the sound if it stays
  ASSERT_EQ(t_core.InitPlayer(3, 1, 44100), 1);
  std::vector<uint8_t> points(4);
  // The handle was valid before the restart; the new run must not know it.
  EXPECT_EQ(t_core.CalcWaveForm(handle, 0, points.data(), 4, 10.0), -3);
}

TEST_F(AnalysisTest, TextCommandsReachSongLengthAndSilence) {
  std::vector<int16_t> pcm(44100 * 2, 0);  // 1 s of silence, then 1 s of tone
  const auto tone = testaudio::tones(44100, 2);
  pcm.insert(pcm.end(), tone.begin(), tone.end());
  const std::string path = wav("t.wav", pcm, 2, 44100);
  EXPECT_EQ(runCommand("CalcSongLength(" + path + ")"), "2000");
  // A failed length answers a sentence, while a failed silence search below answers a plain 0.
  EXPECT_EQ(runCommand("CalcSongLength(" + file("none.wav") + ")"), "No song length calculated!");
  // The tone starts after 44100 silent frames, which is 1000 ms at this rate.
  EXPECT_EQ(runCommand("CalcSilence(" + path + ",1.5)"), "1000");
  EXPECT_EQ(runCommand("CalcSilence(" + file("none.wav") + ",1.5)"), "0");
  EXPECT_NE(log().find("sSilenceDet: 1000\n"), std::string::npos);
}

}  // namespace
