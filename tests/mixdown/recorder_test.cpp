// The mix-down recorder on virtual devices: what it writes, that it loses
// nothing, and its file format.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "encoded_audio.hpp"
#include "mixdown/mixdown.hpp"
#include "mixdown/mp3_encoder.hpp"
#include "recorder_fixture.hpp"

namespace {

// ---- the file writer alone ---------------------------------------------------

struct HeaderRow {
  int channels, bits, frames;
  float rate;
  uint32_t riff, data, byteRate;
  uint16_t blockAlign, headerBits;
};

class MixDownFile : public RecorderTest {};

TEST_F(MixDownFile, WavHeaderTable) {
  const HeaderRow rows[] = {
      {2, 16, 0, 44100.0f, 36, 0, 176400, 4, 16},
      {2, 16, 1000, 44100.0f, 4036, 4000, 176400, 4, 16},
      {2, 16, 1000, 48000.0f, 4036, 4000, 192000, 4, 16},
      {2, 24, 10, 44100.0f, 76, 40, 176400, 4, 16},  // a 24-bit mixer format records 16-bit samples
      {1, 16, 10, 22050.0f, 56, 20, 44100, 2, 16},
  };
  for (const HeaderRow &row : rows) {
    SCOPED_TRACE(testing::Message() << row.channels << " ch " << row.bits << " bits " << row.frames << " frames");
    MIXDOWN_FILE file;
    file.channels = row.channels;
    file.bits = row.bits;
    file.sampleRate = row.rate;
    const std::string path = dir_.file("header.wav");
    ASSERT_EQ(openMixDownFile(&file, path.c_str(), kMixDownWav, 0), 1);
    std::vector<int16_t> pcm(static_cast<size_t>(row.frames * row.channels), 7);
    ASSERT_EQ(writeMixDownFrames(&file, pcm.data(), static_cast<unsigned>(row.frames)), 1);
    ASSERT_EQ(finishMixDownFile(&file), 1);
    const Wav wav = readWav(path);
    EXPECT_EQ(wav.riffSize, row.riff);
    EXPECT_EQ(wav.dataSize, row.data);
    EXPECT_EQ(wav.byteRate, row.byteRate);
    EXPECT_EQ(wav.blockAlign, row.blockAlign);
    EXPECT_EQ(wav.bits, row.headerBits);
    EXPECT_EQ(wav.rate, static_cast<int>(row.rate));
    EXPECT_EQ(std::filesystem::file_size(path), 44u + row.data);
  }
}

TEST_F(MixDownFile, UnsupportedTypesAndUncreatableFiles) {
  MIXDOWN_FILE file;
  file.channels = 2;
  file.bits = 16;
  file.sampleRate = 44100;
  file.encoderAvailable = mpeLoadEncoder();
  const std::string path = dir_.file("type3.wav");
  EXPECT_EQ(openMixDownFile(&file, path.c_str(), 3, 0), kMixDownUnsupported);
  EXPECT_EQ(file.type, 3);
  int16_t pcm[4] = {1, 2, 3, 4};
  EXPECT_EQ(writeMixDownFrames(&file, pcm, 2), 1);  // does nothing
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(openMixDownFile(&file, dir_.file("no/such/folder.wav").c_str(), kMixDownWav, 0), kMixDownCannotCreate);
  EXPECT_EQ(file.type, 3) << "the type is not recorded after -29";
  EXPECT_EQ(openMixDownFile(&file, dir_.file("no/such/folder.mp3").c_str(), kMixDownMp3, 128), kMixDownCannotCreate);
  EXPECT_EQ(finishMixDownFile(&file), 1);
}

// A WAV recording that reaches the RIFF limit goes on in numbered files,
// each with a valid header; nothing is lost across them.
TEST_F(MixDownFile, WavContinuesInNumberedFilesAtTheRiffLimit) {
  MIXDOWN_FILE file;
  file.channels = 2;
  file.bits = 16;
  file.sampleRate = 44100;
  const std::string path = dir_.file("long.wav");
  ASSERT_EQ(openMixDownFile(&file, path.c_str(), kMixDownWav, 0), 1);
  file.maxDataBytes = 4002;  // not a whole number of frames: files end on a frame
  std::vector<int16_t> pcm(2 * 2500);
  for (size_t i = 0; i < pcm.size() / 2; ++i) pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(i);
  ASSERT_EQ(writeMixDownFrames(&file, pcm.data(), 1200), 1);
  ASSERT_EQ(writeMixDownFrames(&file, pcm.data() + 2400, 1300), 1);
  ASSERT_EQ(finishMixDownFile(&file), 1);
  std::vector<int16_t> joined;
  const std::string names[] = {path, dir_.file("long-2.wav"), dir_.file("long-3.wav")};
  const uint32_t sizes[] = {4000, 4000, 2000};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(names[k]);
    const Wav wav = readWav(names[k]);
    EXPECT_EQ(wav.dataSize, sizes[k]);
    EXPECT_EQ(wav.riffSize, sizes[k] + 36);
    joined.insert(joined.end(), wav.samples.begin(), wav.samples.end());
  }
  EXPECT_EQ(joined, pcm);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("long-4.wav")));
}

// ---- the recorder on systems ---------------------------------------------------

struct LevelRow {
  const char *what;
  float first;         // the first system's constant
  bool twoSystems;     // the second system plays silence
  float gain;          // first gain
  int16_t expected;    // in the recording
};

TEST_F(RecorderTest, SampleConversionTable) {
  const LevelRow rows[] = {
      {"0.5 clamps", 0.5f, false, 1.0f, 32767},
      {"0.25", 0.25f, false, 1.0f, 16384},
      {"-0.75 clamps", -0.75f, false, 1.0f, -32768},
      {"gain 2", 0.125f, false, 2.0f, 16384},
      {"gain above 2 is 2", 0.125f, false, 5.0f, 16384},
      {"two systems, one silent: half level", 0.25f, true, 1.0f, 8192},
  };
  for (const LevelRow &row : rows) {
    SCOPED_TRACE(row.what);
    Generator &first = newGenerator(), &second = newGenerator();
    first.kind = second.kind = Generator::kConstant;
    first.constant = row.first;
    FMOD::System *a = openSystem({}, first);
    FMOD::System *b = row.twoSystems ? openSystem({}, second) : a;
    CMixDown recorder;
    ASSERT_EQ(recorder.setup(a, b), 1);
    recorder.setGain(row.gain, 1.0f);
    const std::string path = dir_.file("level.wav");
    ASSERT_EQ(recorder.openFile(path.c_str(), kMixDownWav, 0, false, -1, -1, -1.0f), 1);
    ASSERT_EQ(recorder.start(), 1);
    play(a, 1.0, 44100, 1024);
    ASSERT_EQ(recorder.close(), 1);
    recorder.releaseUnits();
    const Wav wav = readWav(path);
    ASSERT_GT(wav.frames(), 20000u);
    // Two systems: the one that ran ahead ends the file alone, so only the
    // frames both delivered are judged. Its lead is trimmed towards the
    // small bound a frame in 256, and cut only beyond the hard one: on a
    // busy machine, where one clock may be held back for long, it may end
    // anywhere below the hard bound.
    ASSERT_GT(wav.frames(), CMixDown::kHardDriftFrames + 1024u + 4410u);
    const size_t judged = row.twoSystems ? 2 * (wav.frames() - CMixDown::kHardDriftFrames - 1024) : wav.samples.size();
    size_t off = 0;
    for (size_t i = 0; i < judged; ++i) off += wav.samples[i] != row.expected;
    EXPECT_EQ(off, 0u) << "first sample " << wav.samples[0];
    TearDown();
  }
}

// 30 s of a counter: every frame captured is in the file, in order, once.
TEST_F(RecorderTest, LongRecordingHasNoDroppedOrRepeatedFrame) {
  Generator &g = newGenerator();
  FMOD::System *system = openSystem({}, g);
  CMixDown recorder;
  ASSERT_EQ(recorder.setup(system, system), 1);
  const std::string path = dir_.file("counter.wav");
  ASSERT_EQ(recorder.openFile(path.c_str(), kMixDownWav, 0, false, -1, -1, -1.0f), 1);
  ASSERT_EQ(recorder.start(), 1);
  play(system, 30.0, 44100, 1024);
  ASSERT_EQ(recorder.close(), 1);
  const Wav wav = readWav(path);
  EXPECT_EQ(wav.frames(), recorder.capturedFrames(0));
  EXPECT_GE(wav.frames(), 30u * 44100u);
  EXPECT_EQ(counterBreaks(wav, 0), std::vector<size_t>{});
  EXPECT_EQ(counterBreaks(wav, 1), std::vector<size_t>{});
  EXPECT_EQ(recorder.lostFrames(), 0u);
  // The writer's cost, for the record (not judged here: a figure, not a test).
  std::printf("writer CPU at 10x speed: %.3f s for %.1f s of audio (%.2f %% of one core per audio second)\n",
              recorder.writerCpuSeconds(), wav.frames() / 44100.0,
              100.0 * recorder.writerCpuSeconds() / (wav.frames() / 44100.0));
}

// The writer held up for 5 s (as by a stalled disk) at real-time speed:
// the pool carries the capture through and nothing is lost.
TEST_F(RecorderTest, WriterHeldUpFiveSecondsLosesNothing) {
  Generator &g = newGenerator();
  FMOD::System *system = openSystem({1.0, 44100, 1024}, g);
  CMixDown recorder;
  ASSERT_EQ(recorder.setup(system, system), 1);
  const std::string path = dir_.file("stall.wav");
  ASSERT_EQ(recorder.openFile(path.c_str(), kMixDownWav, 0, false, -1, -1, -1.0f), 1);
  ASSERT_EQ(recorder.start(), 1);
  play(system, 0.5, 44100, 1024);
  {
    std::lock_guard<std::mutex> stall(recorder.fileLock());
    std::this_thread::sleep_for(std::chrono::seconds(5));
  }
  play(system, 0.5, 44100, 1024);
  ASSERT_EQ(recorder.close(), 1);
  const Wav wav = readWav(path);
  EXPECT_EQ(recorder.lostFrames(), 0u);
  EXPECT_EQ(wav.frames(), recorder.capturedFrames(0));
  EXPECT_GE(wav.frames(), static_cast<size_t>(5.5 * 44100));
  EXPECT_EQ(counterBreaks(wav, 0), std::vector<size_t>{});
  std::printf("writer CPU at real-time speed: %.3f s over %.1f s of audio (5 s of it held up)\n",
              recorder.writerCpuSeconds(), wav.frames() / 44100.0);
}

// close right after a burst of capture writes every block captured.
TEST_F(RecorderTest, CloseRightAfterABurstKeepsEveryBlock) {
  Generator &g = newGenerator();
  FMOD::System *system = openSystem({40.0, 44100, 1024}, g);
  CMixDown recorder;
  ASSERT_EQ(recorder.setup(system, system), 1);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::string path = dir_.file("burst" + std::to_string(round) + ".wav");
    const uint64_t before = recorder.capturedFrames(0);
    ASSERT_EQ(recorder.openFile(path.c_str(), kMixDownWav, 0, false, -1, -1, -1.0f), 1);
    ASSERT_EQ(recorder.start(), 1);
    play(system, 2.0, 44100, 1024);
    ASSERT_EQ(recorder.close(), 1);
    const Wav wav = readWav(path);
    EXPECT_GT(wav.frames(), 0u);
    EXPECT_EQ(wav.frames(), recorder.capturedFrames(0) - before) << "blocks of this recording missing or carried over";
    EXPECT_EQ(counterBreaks(wav, 0), std::vector<size_t>{});
  }
}

// pause then start resumes into the same file; what was queued at the
// pause is written; the levels read 0 while paused.
TEST_F(RecorderTest, PauseAndStartKeepQueuedBlocks) {
  Generator &g = newGenerator();
  g.kind = Generator::kCounter;
  FMOD::System *system = openSystem({10.0, 44100, 1024}, g);
  CMixDown recorder;
  ASSERT_EQ(recorder.setup(system, system), 1);
  const std::string path = dir_.file("pause.wav");
  ASSERT_EQ(recorder.openFile(path.c_str(), kMixDownWav, 0, false, -1, -1, -1.0f), 1);
  ASSERT_EQ(recorder.start(), 1);
  play(system, 1.0, 44100, 1024);
  unsigned int levels[2] = {99, 99};
  recorder.getLevels(levels);
  EXPECT_GT(levels[0], 0u);
  {
    // Blocks pile up in the queue while the writer is held, then the pause.
    std::lock_guard<std::mutex> hold(recorder.fileLock());
    play(system, 1.0, 44100, 1024);
    ASSERT_EQ(recorder.pause(), 1);
  }
  recorder.getLevels(levels);
  EXPECT_EQ(levels[0], 0u);
  EXPECT_EQ(levels[1], 0u);
  play(system, 1.0, 44100, 1024);
  recorder.getLevels(levels);
  EXPECT_EQ(levels[0], 0u) << "the writer drained the queue after the pause";
  ASSERT_EQ(recorder.start(), 1);
  play(system, 1.0, 44100, 1024);
  ASSERT_EQ(recorder.close(), 1);
  const Wav wav = readWav(path);
  EXPECT_EQ(wav.frames(), recorder.capturedFrames(0));
  // One join, the pause: its fade-out and fade-in (5 ms each) are the only
  // frames that do not step by one.
  const std::vector<size_t> breaks = counterBreaks(wav, 0);
  ASSERT_FALSE(breaks.empty());
  EXPECT_LE(breaks.back() - breaks.front(), 2 * static_cast<size_t>(CMixDown::kFadeSeconds * 44100) + 2);
}

TEST_F(RecorderTest, Mp3RecordingDecodesToTheRecordedLength) {
  Generator &g = newGenerator();
  g.kind = Generator::kSine;
  FMOD::System *system = openSystem({}, g);
  CMixDown recorder;
  ASSERT_EQ(recorder.setup(system, system), 1);
  const std::string path = dir_.file("mix.mp3");
  testing::internal::CaptureStdout();
  ASSERT_EQ(recorder.openFile(path.c_str(), kMixDownMp3, 128, false, -1, -1, -1.0f), 1);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(recorder.start(), 1);
  play(system, 5.0, 44100, 1024);
  ASSERT_EQ(recorder.close(), 1);
  const encoded::Decoded decoded = encoded::decodeAccurate(path);
  EXPECT_EQ(decoded.channels, 2);
  EXPECT_EQ(decoded.rate, 44100.0f);
  const double recorded = static_cast<double>(recorder.writtenFrames());
  EXPECT_NEAR(static_cast<double>(decoded.frames()), recorded, 1152.0);
  EXPECT_GE(recorded, 5.0 * 44100);
}

// Two systems with different block lengths and a second clock 5 % fast:
// mixed by frames, the first system's counter comes through whole and the
// second's surplus is trimmed instead of piling up. A busy machine holds
// either clock back, so the speeds alone do not make the second one lead:
// at the end the first card's mixer is held (lockDSP) while the second one
// mixes half a second more, as when a card's clock stalls.
TEST_F(RecorderTest, TwoSystemsMixByFramesAndKeepDriftBounded) {
  Generator &first = newGenerator(), &second = newGenerator();
  first.counterScale = 2.0f;  // halved by the two-system mix
  second.kind = Generator::kConstant;
  FMOD::System *a = openSystem({10.0, 44100, 512}, first);
  FMOD::System *b = openSystem({10.5, 44100, 1024}, second);
  CMixDown recorder;
  ASSERT_EQ(recorder.setup(a, b), 1);
  const std::string path = dir_.file("two.wav");
  ASSERT_EQ(recorder.openFile(path.c_str(), kMixDownWav, 0, false, -1, -1, -1.0f), 1);
  ASSERT_EQ(recorder.start(), 1);
  play(a, 10.0, 44100, 512);
  ASSERT_EQ(a->lockDSP(), FMOD_OK);
  const uint64_t lead = 44100 / 2;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (recorder.capturedFrames(1) < recorder.capturedFrames(0) + lead && std::chrono::steady_clock::now() < giveUp)
    play(b, 0.05, 44100, 1024);
  ASSERT_EQ(a->unlockDSP(), FMOD_OK);
  ASSERT_EQ(recorder.close(), 1);
  Wav wav = readWav(path);
  EXPECT_EQ(recorder.lostFrames(), 0u);
  const uint64_t firstFrames = recorder.capturedFrames(0), secondFrames = recorder.capturedFrames(1);
  ASSERT_GT(secondFrames, firstFrames) << "the second clock did not run ahead";
  EXPECT_GE(firstFrames, 10u * 44100u);
  // The second system ran ahead (about 5 % on an idle machine): all but a
  // bounded lead of its surplus is left out, and that lead ends the file
  // after the first system's last frame.
  ASSERT_GE(wav.frames(), firstFrames);
  EXPECT_LE(wav.frames() - firstFrames, CMixDown::kHardDriftFrames + 1024u);
  EXPECT_EQ(wav.frames(), secondFrames - recorder.driftFramesDropped());
  wav.samples.resize(firstFrames * 2);
  EXPECT_EQ(counterBreaks(wav, 0), std::vector<size_t>{});
}

}  // namespace
