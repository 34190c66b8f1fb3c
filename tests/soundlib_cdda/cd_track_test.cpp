// Decoding and seeking a disc's tracks.
#include <vector>

#include "cd_fixture.hpp"

namespace {

constexpr uint64_t kTrackFrames[2] = {13350ull * 588, 13500ull * 588};

std::vector<int16_t> expectedPcm(size_t track, uint64_t from, size_t frames) {
  const auto disc = testaudio::twoTrackDisc();
  std::vector<int16_t> pcm;
  for (uint64_t f = from; f < from + frames; ++f)
    for (int c = 0; c < 2; ++c) pcm.push_back(testaudio::cdImageSample(disc[track], track, f, c));
  return pcm;
}

std::vector<int16_t> read(FMOD::Sound *sound, size_t frames, FMOD_RESULT *result = nullptr) {
  std::vector<int16_t> pcm(frames * 2);
  unsigned int got = 0;
  FMOD_RESULT r = sound->readData(pcm.data(), static_cast<unsigned>(pcm.size() * 2), &got);
  if (result) *result = r;
  pcm.resize(got / 2);
  return pcm;
}

}  // namespace

TEST_F(CdDriveTest, TracksReportCdFormatAndTheirOwnLength) {
  FMOD::Sound *disc = openDrive(kDiscDrive);
  ASSERT_NE(disc, nullptr);
  for (int i = 0; i < 2; ++i) {
    FMOD::Sound *track = nullptr;
    ASSERT_EQ(disc->getSubSound(i, &track), FMOD_OK);
    FMOD_SOUND_TYPE type;
    FMOD_SOUND_FORMAT format;
    int channels = 0, bits = 0;
    float rate = 0;
    track->getFormat(&type, &format, &channels, &bits);
    track->getDefaults(&rate, nullptr, nullptr, nullptr);
    EXPECT_EQ(type, FMOD_SOUND_TYPE_CDDA);
    EXPECT_EQ(format, FMOD_SOUND_FORMAT_PCM16);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(rate, 44100.0f);
    unsigned int pcm = 0, ms = 0, bytes = 0;
    track->getLength(&pcm, FMOD_TIMEUNIT_PCM);
    track->getLength(&ms, FMOD_TIMEUNIT_MS);
    track->getLength(&bytes, FMOD_TIMEUNIT_PCMBYTES);
    EXPECT_EQ(pcm, kTrackFrames[i]);
    EXPECT_EQ(ms, i == 0 ? 178000u : 180000u);
    EXPECT_EQ(bytes, kTrackFrames[i] * 4);
  }
}

// Each track decodes its own signal from its first frame, and a seek lands
// on the very frame asked for, wherever it falls in a sector.
TEST_F(CdDriveTest, TrackDecodesItsSignalAndSeeksToTheSample) {
  FMOD::Sound *disc = openDrive(kDiscDrive);
  ASSERT_NE(disc, nullptr);
  for (size_t i = 0; i < 2; ++i) {
    FMOD::Sound *track = nullptr;
    ASSERT_EQ(disc->getSubSound(static_cast<int>(i), &track), FMOD_OK);
    EXPECT_EQ(read(track, 5000), expectedPcm(i, 0, 5000)) << "track " << i + 1;
    for (uint64_t at : {uint64_t{587}, uint64_t{588}, uint64_t{12345}, uint64_t{44100 * 3 + 17}, uint64_t{1}}) {
      ASSERT_EQ(track->seekData(static_cast<unsigned>(at)), FMOD_OK);
      EXPECT_EQ(read(track, 1500), expectedPcm(i, at, 1500)) << "track " << i + 1 << " at " << at;
    }
  }
}

TEST_F(CdDriveTest, TrackEndsExactlyAtItsLength) {
  FMOD::Sound *disc = openDrive(kDiscDrive);
  FMOD::Sound *first = nullptr;
  ASSERT_EQ(disc->getSubSound(0, &first), FMOD_OK);
  ASSERT_EQ(first->seekData(static_cast<unsigned>(kTrackFrames[0] - 100)), FMOD_OK);
  FMOD_RESULT r = FMOD_OK;
  std::vector<int16_t> tail = read(first, 1000, &r);
  EXPECT_EQ(tail.size(), 200u);
  EXPECT_EQ(r, FMOD_ERR_FILE_EOF);
  // Track 1's silence, not track 2's tone, fills its last frames.
  for (int16_t s : tail) EXPECT_EQ(s, 0);
}

// A deck releases the track and then the disc; a system released with a
// disc still open frees it too (both checked by the sanitizer build).
TEST_F(CdDriveTest, ReleasingATrackLeavesItToItsDisc) {
  FMOD::Sound *disc = openDrive(kDiscDrive);
  FMOD::Sound *track = nullptr;
  ASSERT_EQ(disc->getSubSound(1, &track), FMOD_OK);
  read(track, 100);
  EXPECT_EQ(track->release(), FMOD_OK);
  EXPECT_EQ(disc->getSubSound(1, &track), FMOD_OK);  // the disc still owns it
  EXPECT_EQ(read(track, 100).size(), 200u);
  FMOD::Sound *parent = nullptr;
  EXPECT_EQ(track->getSubSoundParent(&parent), FMOD_OK);
  EXPECT_EQ(parent, disc);
  EXPECT_EQ(disc->getSubSoundParent(&parent), FMOD_OK);
  EXPECT_EQ(parent, nullptr);
  EXPECT_EQ(disc->release(), FMOD_OK);

  FMOD::Sound *left = openDrive(kDiscDrive);
  ASSERT_NE(left, nullptr);  // freed with the system in TearDown
}

TEST_F(CdDriveTest, TwoOpensOfOneDriveReadIndependently) {
  FMOD::Sound *a = openDrive(kDiscDrive);
  FMOD::Sound *b = openDrive(kDiscDrive);
  FMOD::Sound *ta = nullptr, *tb = nullptr;
  a->getSubSound(1, &ta);
  b->getSubSound(1, &tb);
  ta->seekData(1000);
  EXPECT_EQ(read(tb, 300), expectedPcm(1, 0, 300));
  EXPECT_EQ(read(ta, 300), expectedPcm(1, 1000, 300));
}
