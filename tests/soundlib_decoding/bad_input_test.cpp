// Files that are empty, truncated, lying or not audio at all: each is refused
// with a code or opens with the length that is really there, in every mode.
#include <sys/stat.h>

#include <random>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "sound_fixture.hpp"

namespace {

const FMOD_MODE kAllModes[] = {kAccurateStream, kQuickStream, kInMemory, kCompressed};

class BadInput : public SilentSystemTest {
 protected:
  // Opens in every mode; answers the result of each (sounds are read to the
  // end and released, so a decoder that misbehaves on read shows up too).
  std::vector<FMOD_RESULT> openAll(const std::string &path, std::vector<unsigned> *lengths = nullptr) {
    // One result per mode, in the order of `kAllModes`. `lengths` gets an entry only for a mode
    // that opened, so it can be shorter; callers check the results as well.
    std::vector<FMOD_RESULT> results;
    for (FMOD_MODE mode : kAllModes) {
      FMOD::Sound *sound = nullptr;
      FMOD_RESULT r = system_->createSound(path.c_str(), mode, nullptr, &sound);
      results.push_back(r);
      if (r != FMOD_OK) {
        EXPECT_EQ(sound, nullptr);
        continue;
      }
      unsigned frames = 0;
      sound->getLength(&frames, FMOD_TIMEUNIT_PCM);
      int channels = 0;
      sound->getFormat(nullptr, nullptr, &channels, nullptr);
      // Asks for 100000 frames more than the reported length, so a decoder that delivers more than
      // it announced is caught too.
      std::vector<int16_t> pcm = readFrames(sound, frames + 100000, channels);
      // Counts the frames actually read, not the length the sound claims.
      if (lengths) lengths->push_back(static_cast<unsigned>(pcm.size() / static_cast<size_t>(channels)));
      sound->release();
    }
    return results;
  }
};

TEST_F(BadInput, RefusedWithAFormatOrFileCode) {
  // A fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 rng(99);
  std::vector<uint8_t> noise(65536);
  for (auto &b : noise) b = static_cast<uint8_t>(rng());
  std::string text = "This is not audio at all, just some notes someone saved with the wrong name.\n";
  std::vector<uint8_t> textBytes;
  for (int i = 0; i < 200; ++i) textBytes.insert(textBytes.end(), text.begin(), text.end());

  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty.wav", {}},
      {"empty.mp3", {}},
      {"notes.mp3", textBytes},
      {"notes.wav", textBytes},
      {"noise.flac", noise},
      {"noise.ogg", noise},
      {"noise", noise},
  };
  // The same bytes appear under several extensions, and once under none, because the name may
  // suggest a decoder that the content then has to refute.
  for (const Case &c : cases) {
    testaudio::writeBytes(dir_.file(c.name), c.bytes);
    for (FMOD_RESULT r : openAll(dir_.file(c.name)))
      EXPECT_TRUE(r == FMOD_ERR_FORMAT || r == FMOD_ERR_FILE_BAD) << c.name << ": " << FMOD_ErrorString(r);
  }
}

TEST_F(BadInput, MissingFileAndFolder) {
  for (FMOD_RESULT r : openAll(dir_.file("nothing-here.mp3"))) EXPECT_EQ(r, FMOD_ERR_FILE_NOTFOUND);
  ::mkdir(dir_.file("folder.mp3").c_str(), 0700);
  // The folder exists, so "not found" would be the wrong answer even though its name looks like a
  // song's.
  for (FMOD_RESULT r : openAll(dir_.file("folder.mp3"))) EXPECT_EQ(r, FMOD_ERR_FILE_BAD);
}

TEST_F(BadInput, TruncatedMp3OpensWithWhatIsThere) {
  const size_t frames = 44100 * 4;
  testaudio::writeWav16(dir_.file("src.wav"), testaudio::tones(frames, 2), 2);
  ASSERT_TRUE(testaudio::run("cd " + dir_.path().string() + " && lame --quiet -b 128 src.wav full.mp3"));
  std::vector<uint8_t> bytes = testaudio::readBytes(dir_.file("full.mp3"));
  // At a constant bitrate bytes stand for time, so keeping four tenths of the file keeps about
  // four tenths of the song.
  bytes.resize(bytes.size() * 4 / 10 + 7);  // cut inside a frame
  testaudio::writeBytes(dir_.file("cut.mp3"), bytes);

  std::vector<unsigned> lengths;
  for (FMOD_RESULT r : openAll(dir_.file("cut.mp3"), &lengths)) EXPECT_EQ(r, FMOD_OK);
  for (unsigned got : lengths) {
    // Of 176400 source frames about 70560 should be left; the bounds of 52920 and 88200 leave room
    // for the broken last frame and the encoder's padding, yet rule out the full length.
    EXPECT_GT(got, frames * 3 / 10);
    EXPECT_LT(got, frames * 5 / 10);
  }
}

TEST_F(BadInput, WavHeaderClaimingMoreDataThanTheFileHas) {
  const size_t frames = 10000;
  testaudio::writeWav16(dir_.file("ok.wav"), testaudio::tones(frames, 2), 2);
  std::vector<uint8_t> bytes = testaudio::readBytes(dir_.file("ok.wav"));
  // Find the data chunk and claim ten times as much.
  auto it = std::search(bytes.begin(), bytes.end(), std::begin("data"), std::end("data") - 1);
  // The search leaves out the literal's closing zero, which is not part of the chunk's name in the
  // file.
  ASSERT_NE(it, bytes.end());
  uint32_t claimed = static_cast<uint32_t>(frames * 4 * 10);
  // The chunk's size field follows its four-letter name. It now claims 10000 * 4 * 10 = 400000
  // bytes where 40000 are present.
  std::memcpy(&*(it + 4), &claimed, 4);
  testaudio::writeBytes(dir_.file("liar.wav"), bytes);

  std::vector<unsigned> lengths;
  for (FMOD_RESULT r : openAll(dir_.file("liar.wav"), &lengths)) EXPECT_EQ(r, FMOD_OK);
  // The length must come from the bytes present: exactly 10000 frames, neither the claimed 100000
  // nor a refusal.
  for (unsigned got : lengths) EXPECT_EQ(got, frames);
}

// Every input a fuzz target found (tests/fuzz/findings): refused with a code
// or opened, read and sought in every mode (where decks and the sampler
// seek: inside, back to the start, the last frame), under the sanitizers too.
TEST_F(BadInput, FuzzFindingsAreRefusedOrPlayed) {
  size_t count = 0;
  for (const auto &entry : std::filesystem::directory_iterator(DE_FUZZ_FINDINGS)) {
    ++count;
    const std::string name = entry.path().filename().string();
    testaudio::writeBytes(dir_.file(name), testaudio::readBytes(entry.path().string()));
    for (FMOD_MODE mode : kAllModes) {
      FMOD::Sound *sound = nullptr;
      const FMOD_RESULT r = system_->createSound(dir_.file(name).c_str(), mode, nullptr, &sound);
      EXPECT_TRUE(r == FMOD_OK || r == FMOD_ERR_FORMAT || r == FMOD_ERR_FILE_BAD) << name << ": " << FMOD_ErrorString(r);
      if (r != FMOD_OK) continue;
      unsigned frames = 0;
      sound->getLength(&frames, FMOD_TIMEUNIT_PCM);
      std::vector<uint8_t> buffer(16384);
      unsigned got = 0;
      for (int i = 0; i < 64 && sound->readData(buffer.data(), 16384, &got) == FMOD_OK; ++i) {
      }
      for (unsigned target : {frames / 2, 0u, frames ? frames - 1 : 0u}) {
        sound->seekData(target);
        sound->readData(buffer.data(), 16384, &got);
      }
      sound->release();
    }
  }
  EXPECT_GT(count, 0u);
}

}  // namespace
