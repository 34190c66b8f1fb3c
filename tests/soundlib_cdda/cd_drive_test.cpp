// Drives, opening a disc, its tracks as sub-sounds and its table of contents.
#include <cstring>
#include <filesystem>
#include <fstream>

#include "cd_fixture.hpp"
#include "cdda/cd_disc.hpp"

TEST_F(CdDriveTest, VirtualDrivesComeFirstInTheirOrder) {
  int count = 0;
  ASSERT_EQ(system_->getNumCDROMDrives(&count), FMOD_OK);
  // Further drives may follow the two virtual ones, so only indices 0 and 1 are pinned down.
  ASSERT_GE(count, 2);
  char name[256], device[256];
  ASSERT_EQ(system_->getCDROMDriveName(0, name, sizeof name, nullptr, 0, device, sizeof device), FMOD_OK);
  EXPECT_STREQ(name, kDiscDrive);
  // For a virtual drive the device string is the path of its cue sheet.
  EXPECT_EQ(device, cue_);
  ASSERT_EQ(system_->getCDROMDriveName(1, name, sizeof name, nullptr, 0, nullptr, 0), FMOD_OK);
  EXPECT_STREQ(name, kEmptyDrive);
}

TEST_F(CdDriveTest, DriveNamesAreCutToTheBufferAndStrayIndicesRefused) {
  char name[4];
  // The fill makes a missing terminator show: four bytes hold three characters of "/dev/vcd-empty"
  // and the closing zero.
  std::memset(name, 'z', sizeof name);
  ASSERT_EQ(system_->getCDROMDriveName(1, name, sizeof name, nullptr, 0, nullptr, 0), FMOD_OK);
  EXPECT_STREQ(name, "/de");
  int count = 0;
  system_->getNumCDROMDrives(&count);
  // The two values next to the valid range 0 to count - 1.
  for (int bad : {-1, count})
    EXPECT_EQ(system_->getCDROMDriveName(bad, name, sizeof name, nullptr, 0, nullptr, 0), FMOD_ERR_INVALID_PARAM);
  // Index 0 is valid here, so the refusal is due to the zero-length name buffer alone.
  EXPECT_EQ(system_->getCDROMDriveName(0, name, 0, nullptr, 0, nullptr, 0), FMOD_ERR_INVALID_PARAM);
  EXPECT_EQ(system_->getNumCDROMDrives(nullptr), FMOD_ERR_INVALID_PARAM);
}

TEST_F(CdDriveTest, MalformedEntriesAreSkipped) {
  // Split at the semicolons this gives "nameless" without an equals sign, an entry with an empty
  // name, the good "Y:\" entry and empty ones. Skipped entries must not use up an index, so "Y:\"
  // answers to 0.
  setDrives(std::string("nameless;=") + cue_ + ";Y:\\=" + cue_ + ";;");
  char name[256];
  ASSERT_EQ(system_->getCDROMDriveName(0, name, sizeof name, nullptr, 0, nullptr, 0), FMOD_OK);
  EXPECT_STREQ(name, "Y:\\");
}

TEST_F(CdDriveTest, EmptyTrayAndVanishedImageReportNoDisc) {
  FMOD::Sound *none = openDrive(kEmptyDrive, FMOD_ERR_CDDA_NODISC);
  EXPECT_EQ(none, nullptr);
  // The drive list still names the cue sheet, which existed when the system was set up. Its
  // absence has to be noticed at open time and reported like an empty tray, not as a missing file.
  std::filesystem::remove(cue_);
  openDrive(kDiscDrive, FMOD_ERR_CDDA_NODISC);
}

TEST_F(CdDriveTest, OneSubSoundPerTrackAndTheTableOfContents) {
  FMOD::Sound *disc = openDrive(kDiscDrive);
  ASSERT_NE(disc, nullptr);
  int subsounds = 0;
  ASSERT_EQ(disc->getNumSubSounds(&subsounds), FMOD_OK);
  EXPECT_EQ(subsounds, 2);
  FMOD_SOUND_TYPE type;
  disc->getFormat(&type, nullptr, nullptr, nullptr);
  EXPECT_EQ(type, FMOD_SOUND_TYPE_CDDA);

  int tags = 0, updated = 0;
  ASSERT_EQ(disc->getNumTags(&tags, &updated), FMOD_OK);
  EXPECT_EQ(tags, 1);
  EXPECT_EQ(updated, 1);
  FMOD_TAG tag;
  // A null name with index -1 asks for the next tag not yet handed out, which also clears its
  // updated mark. That is why the same call fails further down while a lookup by name and index
  // still works.
  ASSERT_EQ(disc->getTag(nullptr, -1, &tag), FMOD_OK);
  EXPECT_EQ(tag.datatype, FMOD_TAGDATATYPE_CDTOC);
  EXPECT_STREQ(tag.name, "CDTOC");
  ASSERT_EQ(tag.datalen, sizeof(FMOD_CDTOC));
  const auto *toc = static_cast<const FMOD_CDTOC *>(tag.data);
  EXPECT_EQ(toc->numtracks, 2);
  // Minute, second and frame count 75 sectors to the second and include the 2-second lead-in of
  // 150 sectors. Track 2 starts at sector 13350: 13350 + 150 = 13500, or 180 s, which is 3:00:00.
  // The lead-out follows its 13500 sectors: 26850 + 150 = 27000, or 360 s, which is 6:00:00.
  const int expected[3][3] = {{0, 2, 0}, {3, 0, 0}, {6, 0, 0}};  // two starts and the lead-out
  // One step more than there are tracks: the lead-out sits in the entry after the last track.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(toc->min[i], expected[i][0]) << i;
    EXPECT_EQ(toc->sec[i], expected[i][1]) << i;
    EXPECT_EQ(toc->frame[i], expected[i][2]) << i;
  }
  // Handed out once as updated; still readable by index.
  EXPECT_EQ(disc->getTag(nullptr, -1, &tag), FMOD_ERR_TAGNOTFOUND);
  disc->getNumTags(&tags, &updated);
  EXPECT_EQ(updated, 0);
  EXPECT_EQ(disc->getTag("CDTOC", 0, &tag), FMOD_OK);
  EXPECT_EQ(disc->getTag("TITLE", 0, &tag), FMOD_ERR_TAGNOTFOUND);
  EXPECT_EQ(disc->getTag(nullptr, 1, &tag), FMOD_ERR_TAGNOTFOUND);

  FMOD::Sound *track = nullptr;
  // With two tracks the valid indices are 0 and 1; a refused index must leave the caller without a
  // sound.
  for (int bad : {-1, 2}) {
    EXPECT_EQ(disc->getSubSound(bad, &track), FMOD_ERR_INVALID_PARAM) << bad;
    EXPECT_EQ(track, nullptr);
  }
  EXPECT_EQ(disc->release(), FMOD_OK);
}

TEST_F(CdDriveTest, DiscImageOpensByItsOwnPath) {
  // No drive entry names this path, so the cue sheet itself has to be recognised as a disc. The
  // sound is left to the system's release in TearDown.
  FMOD::Sound *disc = openDrive(cue_.c_str());
  ASSERT_NE(disc, nullptr);
  int subsounds = 0;
  disc->getNumSubSounds(&subsounds);
  EXPECT_EQ(subsounds, 2);
}

// A table whose last track starts behind the image's end cannot give a
// true disc identifier: no "CDTOC" tag, but the tracks are still there.
TEST_F(CdDriveTest, InconsistentTableGivesNoTag) {
  // The second track starts at sector 13350, but the image is only 9000 sectors long.
  std::string cue = testaudio::writeCdImage(dir_.path().string(), "short", {{0, 440.0}, {13350, 1000.0}}, 9000);
  setDrives(std::string("S:\\=") + cue);
  FMOD::Sound *disc = openDrive("S:\\");
  ASSERT_NE(disc, nullptr);
  // Starting at -1 tells a count of 0 that was really reported from a variable nobody wrote.
  int subsounds = 0, tags = -1;
  disc->getNumSubSounds(&subsounds);
  disc->getNumTags(&tags, nullptr);
  EXPECT_EQ(subsounds, 2);
  EXPECT_EQ(tags, 0);
  FMOD_TAG tag;
  EXPECT_EQ(disc->getTag(nullptr, -1, &tag), FMOD_ERR_TAGNOTFOUND);
}

TEST_F(CdDriveTest, UnreadableImageIsAReadErrorNotNoDisc) {
  std::string cue = dir_.file("broken.cue");
  // The cue sheet is well formed and present; only the data file it names is absent. A disc is
  // therefore in the drive but cannot be read.
  std::ofstream(cue) << "FILE \"missing.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
  setDrives(std::string("B:\\=") + cue);
  FMOD::Sound *disc = nullptr;
  // Called directly because `openDrive` expects one exact code, while here any error other than
  // "no disc" will do.
  FMOD_RESULT r = system_->createStream("B:\\", FMOD_OPENONLY, nullptr, &disc);
  EXPECT_NE(r, FMOD_OK);
  EXPECT_NE(r, FMOD_ERR_CDDA_NODISC);
  EXPECT_EQ(disc, nullptr);
}

// A drive's reads go through paranoia: on the test image (forced, as the
// image would be read plainly) the checked reads deliver the same samples,
// from the start and after seeks, as the image holds.
TEST_F(CdDriveTest, ParanoiaReadsDeliverTheDiscsSamples) {
  soundlib::CdDrive drive;
  ASSERT_TRUE(soundlib::findCdDrive(kDiscDrive, drive));
  for (bool paranoia : {true, false}) {
    FMOD_RESULT why = FMOD_OK;
    std::shared_ptr<soundlib::CdDisc> disc = soundlib::CdDisc::open(drive, why, paranoia);
    ASSERT_NE(disc, nullptr) << why;
    EXPECT_EQ(disc->errorCorrecting(), paranoia);
    ASSERT_EQ(disc->tracks().size(), 2u);
    const soundlib::CdTrack &track = disc->tracks()[1];
    EXPECT_EQ(track.firstLsn, 13350);
    EXPECT_EQ(track.sectors, 13500u);
    std::vector<uint8_t> raw(3 * 2352);
    // Each read takes three sectors, so the reads at 0, 1 and 3 overlap their predecessors, 5000 /
    // 588 = 8 jumps ahead and 2 goes back.
    for (uint32_t sector : {0u, 1u, 3u, 5000u / 588, 2u}) {
      ASSERT_TRUE(disc->readSectors(track.firstLsn + static_cast<int32_t>(sector), 3, raw.data()));
      for (size_t f = 0; f < 3 * 588; ++f)
        for (int c = 0; c < 2; ++c) {
          // The cast to unsigned matches the value put together from two bytes below, which is
          // never negative; a sample of -1 compares as 65535 on both sides.
          const auto expected = static_cast<uint16_t>(
              testaudio::cdImageSample(testaudio::twoTrackDisc()[1], 1, sector * 588ull + f, c));
          // Four bytes per frame, two per channel, low byte first: frame 1, channel 1 starts at
          // byte 6.
          const size_t at = f * 4 + static_cast<size_t>(c) * 2;
          ASSERT_EQ(raw[at] | (raw[at + 1] << 8), expected) << "sector " << sector << " frame " << f;
        }
    }
  }
  // Without the choice, a device gets paranoia and an image does not.
  FMOD_RESULT why = FMOD_OK;
  EXPECT_FALSE(soundlib::CdDisc::open(drive, why)->errorCorrecting());
}
