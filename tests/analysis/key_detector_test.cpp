// The key detector on its own, fed chords of harmonic tones at its own rate:
// the tuning it estimates for detuned songs, and the key it finds with the
// song's tuning corrected.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "analysis/key_detector.hpp"

namespace {

using keydetect::kKeyRate;

// I IV V I (or i iv V i) twice, one chord a second, `cents` off A = 440.
std::vector<float> cadence(int tonic, bool minor, double cents) {
  const int chords[4][2] = {{0, minor}, {5, minor}, {7, 0}, {0, minor}};
  std::vector<float> out(static_cast<size_t>(8 * kKeyRate));
  for (int c = 0; c < 8; ++c) {
    const int root = 48 + (tonic + chords[c % 4][0]) % 12;
    const int notes[4] = {root - 12, root, root + (chords[c % 4][1] ? 3 : 4), root + 7};
    for (int n : notes) {
      const double hz = 440.0 * std::pow(2.0, (n + 12 - 69) / 12.0 + cents / 1200.0);
      for (int i = 0; i < kKeyRate; ++i) {
        double v = 0.0;
        for (int h = 1; h <= 5 && hz * h < kKeyRate / 2.0; ++h) v += std::sin(2 * M_PI * hz * h * i / kKeyRate) / h;
        out[static_cast<size_t>(c * kKeyRate + i)] += static_cast<float>(0.05 * v * std::exp(-1.5 * i / kKeyRate));
      }
    }
  }
  return out;
}

keydetect::KeyEstimate detect(const std::vector<float> &samples, size_t piece = 1000) {
  keydetect::KeyDetector detector;
  EXPECT_TRUE(detector.ok());
  for (size_t at = 0; at < samples.size(); at += piece)
    detector.feed(samples.data() + at, std::min(piece, samples.size() - at));
  return detector.finish();
}

TEST(KeyDetector, EstimatesTheTuningOfDetunedSongs) {
  for (double cents : {-30.0, -12.0, 0.0, 17.0, 30.0}) {
    const keydetect::KeyEstimate estimate = detect(cadence(2, false, cents));
    EXPECT_NEAR(estimate.tuningCents, cents, 3.0) << cents << " cents";
    EXPECT_EQ(estimate.key, 3) << cents << " cents: D major";
  }
}

TEST(KeyDetector, FindsMajorAndMinorKeysOnEveryTonic) {
  for (int tonic = 0; tonic < 12; ++tonic) {
    for (bool minor : {false, true}) {
      const int expected = tonic + 1 + (minor ? 12 : 0);
      EXPECT_EQ(detect(cadence(tonic, minor, 20.0 - 4.0 * tonic)).key, expected) << keydetect::keyName(expected);
    }
  }
}

TEST(KeyDetector, TheWayTheSamplesArriveChangesNothing) {
  const std::vector<float> song = cadence(9, true, -8.0);
  const keydetect::KeyEstimate whole = detect(song, song.size());
  const keydetect::KeyEstimate pieces = detect(song, 777);
  EXPECT_EQ(whole.key, 22);
  EXPECT_EQ(pieces.key, whole.key);
  EXPECT_DOUBLE_EQ(pieces.tuningCents, whole.tuningCents);
}

TEST(KeyDetector, NoiseSilenceAndNothingHaveNoKey) {
  std::vector<float> noise(static_cast<size_t>(10 * kKeyRate));
  std::mt19937 random(3);
  std::normal_distribution<float> gauss(0.0f, 0.2f);
  for (float &v : noise) v = gauss(random);
  EXPECT_EQ(detect(noise).key, keydetect::kNoKey);
  EXPECT_EQ(detect(std::vector<float>(static_cast<size_t>(5 * kKeyRate), 0.0f)).key, keydetect::kNoKey);
  keydetect::KeyDetector nothing;
  EXPECT_EQ(nothing.finish().key, keydetect::kNoKey);
}

// Drums far louder than the music: snare-like noise bursts on every beat
// (120 a minute) over the cadence.
std::vector<float> underLoudDrums(std::vector<float> song, float level) {
  std::mt19937 random(11);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  const size_t beat = kKeyRate / 2;
  for (size_t start = 0; start < song.size(); start += beat)
    for (size_t i = 0; i < beat && start + i < song.size(); ++i)
      song[start + i] += level * gauss(random) * std::exp(-12.0f * static_cast<float>(i) / kKeyRate);
  return song;
}

TEST(KeyDetector, ASongUnderLoudDrumsKeepsItsKey) {
  const std::vector<float> song = cadence(9, true, 0.0);
  const keydetect::KeyEstimate quiet = detect(underLoudDrums(song, 0.05f));
  const keydetect::KeyEstimate loud = detect(underLoudDrums(song, 1.0f));
  EXPECT_EQ(quiet.key, 22);
  // Few of its partials stand out of the noise any more, but those that do
  // still say A minor.
  EXPECT_LT(loud.tonality, 0.1);
  EXPECT_EQ(loud.key, 22) << "tonality " << loud.tonality << ", clarity " << loud.clarity;
}

TEST(KeyNames, NamesAndCamelotCodes) {
  EXPECT_STREQ(keydetect::keyName(22), "A minor");
  EXPECT_STREQ(keydetect::camelotCode(22), "8A");
  EXPECT_STREQ(keydetect::keyName(1), "C major");
  EXPECT_STREQ(keydetect::camelotCode(1), "8B");
  // Neighbours on the wheel are a fifth apart; a minor key shares its
  // relative major's number.
  for (int key = 1; key <= 12; ++key) {
    const int fifthUp = (key - 1 + 7) % 12 + 1;
    EXPECT_EQ(std::atoi(keydetect::camelotCode(fifthUp)) % 12, (std::atoi(keydetect::camelotCode(key)) + 1) % 12);
    const int relativeMinor = (key - 1 + 9) % 12 + 13;
    EXPECT_EQ(std::atoi(keydetect::camelotCode(relativeMinor)), std::atoi(keydetect::camelotCode(key)));
    EXPECT_EQ(keydetect::camelotCode(key)[std::strlen(keydetect::camelotCode(key)) - 1], 'B');
  }
  EXPECT_STREQ(keydetect::keyName(0), "");
  EXPECT_STREQ(keydetect::keyName(25), "");
  EXPECT_STREQ(keydetect::camelotCode(-1), "");
}

}  // namespace
