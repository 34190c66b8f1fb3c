// ReplayGain against an independent oracle: a second implementation of the
// published algorithm in Python (numpy/scipy, replaygain_oracle.py) on the
// same PCM, and Debian's mp3gain on the same MP3; plus the edge cases.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <utility>

#include "analysis_fixture.hpp"
#include "engine/commands/command_interface.hpp"

namespace {

// Stereo (or mono) pink noise at -20 dBFS RMS: white noise through Paul
// Kellet's pink filter, scaled; deterministic.
std::vector<int16_t> pinkNoise(size_t frames, int channels, uint32_t seed = 5) {
  std::vector<double> samples(frames * channels);
  for (int c = 0; c < channels; ++c) {
    double b[7] = {};
    uint32_t state = seed + 17u * static_cast<uint32_t>(c);
    for (size_t i = 0; i < frames; ++i) {
      state = state * 1664525u + 1013904223u;
      const double white = (static_cast<double>(state >> 8) / 16777216.0) * 2.0 - 1.0;
      b[0] = 0.99886 * b[0] + white * 0.0555179;
      b[1] = 0.99332 * b[1] + white * 0.0750759;
      b[2] = 0.96900 * b[2] + white * 0.1538520;
      b[3] = 0.86650 * b[3] + white * 0.3104856;
      b[4] = 0.55000 * b[4] + white * 0.5329522;
      b[5] = -0.7616 * b[5] - white * 0.0168980;
      samples[i * channels + c] = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + white * 0.5362;
      b[6] = white * 0.115926;
    }
  }
  double sum = 0.0;
  for (double s : samples) sum += s * s;
  const double scale = 0.1 * 32767.0 / std::sqrt(sum / static_cast<double>(samples.size()));
  std::vector<int16_t> pcm(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) pcm[i] = static_cast<int16_t>(std::lround(samples[i] * scale));
  return pcm;
}

std::vector<int16_t> sine(size_t frames, int channels, int rate, double hz, double amplitude) {
  std::vector<int16_t> pcm(frames * channels);
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      pcm[i * channels + c] = static_cast<int16_t>(std::lround(amplitude * 32767.0 * std::sin(2 * M_PI * hz * i / rate)));
  return pcm;
}

// The numbers a command prints, one per line; empty when it failed.
std::vector<double> commandNumbers(const std::string &command) {
  std::vector<double> numbers;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return numbers;
  char line[256] = {};
  while (std::fgets(line, sizeof line, pipe)) numbers.push_back(std::strtod(line, nullptr));
  if (pclose(pipe) != 0) numbers.clear();
  return numbers;
}

double commandNumber(const std::string &command) {
  const auto numbers = commandNumbers(command);
  return numbers.empty() ? NAN : numbers[0];
}

class ReplayGainTest : public AnalysisTest {
 protected:
  // The oracle on the frames the engine analyses: every full 1000-frame block.
  // One Python run for all the files (starting it costs seconds).
  std::vector<double> oracle(const std::vector<std::pair<std::string, size_t>> &files) {
    std::string command = std::string("/usr/bin/python3 '") + DE_TEST_ORACLE + "'";
    for (const auto &[path, frames] : files) command += " '" + path + "' " + std::to_string(frames / 1000 * 1000);
    return commandNumbers(command);
  }
  double oracle(const std::string &wavPath, size_t frames) {
    const auto gains = oracle({{wavPath, frames}});
    return gains.empty() ? NAN : gains[0];
  }
  int gain(const std::string &path, float *out, int32_t *stop = nullptr) {
    return t_core.CalcReplayGain(path.c_str(), out, nullptr, nullptr, false, stop);
  }
};

TEST_F(ReplayGainTest, EqualsTheOracleAtEveryRate) {
  struct Case {
    std::string what;
    int rate, channels;
    std::vector<int16_t> pcm;
  };
  std::vector<Case> cases;
  cases.push_back({"pink noise -20 dBFS stereo", 44100, 2, pinkNoise(44100 * 10 + 321, 2)});
  for (int rate : {48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000}) {
    for (int channels : {1, 2}) {
      cases.push_back({"1 kHz sine", rate, channels, sine(static_cast<size_t>(rate) * 3 + 77, channels, rate, 1000.0, 0.3)});
    }
  }
  cases.push_back({"pink noise mono", 22050, 1, pinkNoise(22050 * 6, 1, 9)});
  std::vector<std::pair<std::string, size_t>> files;
  std::vector<float> ours(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case &c = cases[i];
    const std::string path = wav("rg" + std::to_string(i) + ".wav", c.pcm, c.channels, c.rate);
    ASSERT_EQ(gain(path, &ours[i]), 1) << c.what;
    files.emplace_back(path, c.pcm.size() / c.channels);
  }
  const std::vector<double> expected = oracle(files);
  ASSERT_EQ(expected.size(), cases.size()) << "the oracle did not run";
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case &c = cases[i];
    std::printf("%-28s %6d Hz %d ch: engine %9.4f dB, oracle %9.4f dB\n", c.what.c_str(), c.rate, c.channels,
                static_cast<double>(ours[i]), expected[i]);
    // The histogram has 0.01 dB steps: equal, or one step apart at most.
    EXPECT_NEAR(ours[i], expected[i], 0.0101) << c.what << " at " << c.rate << " Hz, " << c.channels << " channel(s)";
  }
  EXPECT_NE(log().find("\n==========\nCalcReplayGain("), std::string::npos);
}

// The percentile window counted exactly: a 48 kHz tone that grows by 0.1 dB
// in every 50 ms window, so that each window falls into its own bins and one
// window too many or too few moves the gain by 0.1 dB. Counts that are
// multiples of 20 are where a floating-point 5 % came out one too high.
TEST_F(ReplayGainTest, ThePercentileWindowIsExactForEveryWindowCount) {
  constexpr int kRate = 48000;
  constexpr size_t kWindow = 2400;
  std::vector<std::pair<std::string, size_t>> files;
  std::vector<int> counts = {239, 240, 241, 260, 300};
  std::vector<float> ours;
  for (int count : counts) {
    // Rounded up to the engine's 1000-frame blocks, still short of one more window.
    const size_t frames = (count * kWindow + 999) / 1000 * 1000;
    std::vector<int16_t> pcm(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
      const double db = -40.0 + 0.1 * static_cast<double>(i / kWindow);
      const double v = std::pow(10.0, db / 20.0) * 32767.0 * std::sin(2 * M_PI * 1000.0 * i / kRate);
      pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(std::lround(v));
    }
    const std::string path = wav("windows" + std::to_string(count) + ".wav", pcm, 2, kRate);
    ours.push_back(0.0f);
    ASSERT_EQ(gain(path, &ours.back()), 1) << count;
    files.emplace_back(path, frames);
  }
  const std::vector<double> expected = oracle(files);
  ASSERT_EQ(expected.size(), counts.size()) << "the oracle did not run";
  for (size_t i = 0; i < counts.size(); ++i) {
    std::printf("%d windows: engine %8.4f dB, oracle %8.4f dB\n", counts[i], static_cast<double>(ours[i]), expected[i]);
    EXPECT_NEAR(ours[i], expected[i], 0.0101) << counts[i] << " windows";
  }
  // Louder by 0.1 dB per window: one more window of signal, 0.1 dB less gain.
  EXPECT_NEAR(ours[2] - ours[0], -0.1, 0.0201);
}

// Rates outside the filters' nine are resampled to 48 kHz: the gain matches
// the oracle's (resampled with its own polyphase filter) and that of the
// same signal made at 48 kHz.
TEST_F(ReplayGainTest, HighRatesAreResampled) {
  std::vector<std::pair<std::string, size_t>> files;
  std::vector<float> ours;
  for (int rate : {96000, 88200, 192000}) {
    const auto pcm = pinkNoise(static_cast<size_t>(rate) * 5, 2, 3);
    const std::string path = wav("hi" + std::to_string(rate) + ".wav", pcm, 2, rate);
    ours.push_back(0.0f);
    ASSERT_EQ(gain(path, &ours.back()), 1) << rate;
    files.emplace_back(path, pcm.size() / 2);
  }
  const std::vector<double> expected = oracle(files);
  ASSERT_EQ(expected.size(), files.size()) << "the oracle did not run";
  for (size_t i = 0; i < files.size(); ++i) EXPECT_NEAR(ours[i], expected[i], 0.05) << files[i].first;
  float high = 0.0f, base = 0.0f;
  ASSERT_EQ(gain(wav("s96.wav", sine(96000 * 4, 2, 96000, 1000.0, 0.3), 2, 96000), &high), 1);
  ASSERT_EQ(gain(wav("s48.wav", sine(48000 * 4, 2, 48000, 1000.0, 0.3), 2, 48000), &base), 1);
  EXPECT_NEAR(high, base, 0.02);
}

// Debian's mp3gain decodes the MP3 with a decoder of its own.
TEST_F(ReplayGainTest, AgreesWithMp3gainOnAnMp3) {
  if (!testaudio::haveTool("mp3gain") || !testaudio::haveTool("lame")) GTEST_SKIP() << "mp3gain or lame missing";
  const std::string source = wav("p.wav", pinkNoise(44100 * 20, 2, 11), 2, 44100);
  const std::string mp3 = file("p.mp3");
  ASSERT_TRUE(testaudio::run("lame --quiet -b 192 '" + source + "' '" + mp3 + "'"));
  const double theirs =
      commandNumber("mp3gain -s s -o '" + mp3 + "' 2>/dev/null | awk -F'\\t' 'NR==2 {print $3}'");
  ASSERT_FALSE(std::isnan(theirs));
  float ours = 0.0f;
  ASSERT_EQ(gain(mp3, &ours), 1);
  EXPECT_NEAR(ours, theirs, 0.05);
}

TEST_F(ReplayGainTest, EdgeCases) {
  float g = 123.0f;
  // Two full blocks (2000 frames) are less than one 50 ms window (2205).
  EXPECT_EQ(gain(wav("short.wav", pinkNoise(2500, 2), 2, 44100), &g), 1);
  EXPECT_EQ(g, -24601.0f);
  g = 123.0f;
  EXPECT_EQ(gain(wav("six.wav", std::vector<int16_t>(6 * 44100, 1000), 6, 44100), &g), 0);
  EXPECT_EQ(g, 123.0f);
  EXPECT_NE(log().find("Can't handle more than 2 channels."), std::string::npos);
  EXPECT_EQ(gain(file("missing.wav"), &g), -3);
  testaudio::writeBytes(file("text.mp3"), std::vector<uint8_t>(3000, 'q'));
  EXPECT_EQ(gain(file("text.mp3"), &g), -16);
  EXPECT_EQ(g, 123.0f);
}

// A stop request ends the pass after the current block; the flag reads 0 and
// the gain of what was analysed is written.
TEST_F(ReplayGainTest, TheStopFlagEndsTheRunEarly) {
  const std::string path = wav("long.wav", pinkNoise(44100 * 30, 2), 2, 44100);
  int32_t flag = 1;
  float g = 0.0f;
  EXPECT_EQ(gain(path, &g, &flag), 1);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(g, -24601.0f);  // one block: not one window
  flag = 0;
  EXPECT_EQ(gain(path, &g, &flag), 1);
  EXPECT_EQ(flag, 0);
  EXPECT_NEAR(g, oracle(path, 44100 * 30), 0.0101);
  flag = 7;  // only 1 asks for a stop
  EXPECT_EQ(gain(path, &g, &flag), 1);
  EXPECT_EQ(flag, 7);
}

// Each analysis has its own state: two at once give what each gives alone.
TEST_F(ReplayGainTest, TwoAnalysesAtOnce) {
  const std::string a = wav("a.wav", pinkNoise(44100 * 15, 2, 1), 2, 44100);
  const std::string b = wav("b.wav", sine(48000 * 15, 1, 48000, 440.0, 0.05), 1, 48000);
  float aloneA = 0.0f, aloneB = 0.0f;
  ASSERT_EQ(gain(a, &aloneA), 1);
  ASSERT_EQ(gain(b, &aloneB), 1);
  ASSERT_GT(std::fabs(aloneA - aloneB), 1.0f);
  for (int round = 0; round < 3; ++round) {
    float togetherA = 0.0f, togetherB = 0.0f;
    std::thread other([&] { EXPECT_EQ(gain(b, &togetherB), 1); });
    EXPECT_EQ(gain(a, &togetherA), 1);
    other.join();
    EXPECT_EQ(togetherA, aloneA);
    EXPECT_EQ(togetherB, aloneB);
  }
}

TEST_F(ReplayGainTest, TextCommand) {
  const std::string path = wav("t.wav", pinkNoise(44100 * 5, 2), 2, 44100);
  float g = 0.0f;
  ASSERT_EQ(gain(path, &g), 1);
  char expected[64];
  std::snprintf(expected, sizeof expected, "%f", static_cast<double>(g));
  EXPECT_EQ(runCommand("CalcReplayGain(" + path + ")"), expected);
  EXPECT_EQ(runCommand("CalcReplayGain(" + file("none.wav") + ")"), "ERROR!");
  EXPECT_NE(log().find(std::string("ReplayGain: ") + expected + "\n"), std::string::npos);
}

}  // namespace
