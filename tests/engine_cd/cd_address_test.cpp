// The one reading of CD-track names the decks and the analyses share: which
// names are tracks, and which drive and track they name.
#include <gtest/gtest.h>

#include "engine/cd_address.hpp"

namespace {

using Form = CdTrackAddress::Form;

TEST(CdTrackAddress, NamesAndWhatTheyAddress) {
  struct Case {
    const char *path;
    Form form;
    const char *device;
    int index;  // the sub-sound, -1 for none
  } cases[] = {
      {"X:\\Track 01.cda", Form::kTrackFile, "X:\\", 0},
      {"X:\\Track02.cda", Form::kTrackFile, "X:\\", 1},
      {"D:\\TRACK12.CDA", Form::kTrackFile, "D:\\", 11},
      {"/dev/sr0/Track 03.cda", Form::kTrackFile, "/dev/sr0", 2},
      {"X:\\Track 00.cda", Form::kTrackFile, "X:\\", -1},
      {"X:\\Track.cda", Form::kTrackFile, "X:\\", -1},
      {"cd://X:\\/0b016602/2", Form::kAddress, "X:\\", 1},
      {"cd:///dev/cdrom/6a0b3c09/7", Form::kAddress, "/dev/cdrom", 6},
      {"cd:///dev/cdrom/6a0b3c09/x", Form::kAddress, "/dev/cdrom", -1},
      // ".cda" or "cd://" elsewhere in a name: an ordinary file.
      {"/music/Best.CDA-rip/01.wav", Form::kNone, "", -1},
      {"/music/a.cda.mp3", Form::kNone, "", -1},
      {"/music/live at the cd://club.wav", Form::kNone, "", -1},
      {"cda", Form::kNone, "", -1},
      {"", Form::kNone, "", -1},
  };
  for (const Case &c : cases) {
    const CdTrackAddress address = parseCdTrackAddress(c.path);
    EXPECT_EQ(address.form, c.form) << c.path;
    EXPECT_EQ(address.device, c.device) << c.path;
    EXPECT_EQ(address.subSoundIndex(), c.index) << c.path;
  }
  EXPECT_EQ(parseCdTrackAddress("cd:///dev/cdrom/6a0b3c09/7").discId, "6a0b3c09");
}

}  // namespace
