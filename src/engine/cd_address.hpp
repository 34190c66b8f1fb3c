// The two names of an audio-CD track, read in one place for the decks and
// the analyses:
//   a track file as the desktop shows a disc, "X:\Track 01.cda": the drive
//   is the folder the file is in, the track the number the name ends with,
//   counted from 1;
//   a CD address "cd://device/discid/track", the track counted from 1.
// Anything else is an ordinary file, whatever ".cda" or "cd://" it holds
// elsewhere ("/music/Best.CDA-rip/01.wav" is a file).
//
// Threads: any; no state.
#pragma once

#include <string>

struct CdTrackAddress {
  enum class Form { kNone, kTrackFile, kAddress };
  Form form = Form::kNone;
  std::string device;
  std::string discId;     // a CD address only; it serves the log
  std::string trackText;  // as written
  // The track counted from 1; false when the text has no number.
  bool hasNumber = false;
  long number = 0;

  bool isCdTrack() const { return form != Form::kNone; }
  // The track's sub-sound index, or -1 when there is no such track.
  int subSoundIndex() const;
};

// The path as narrow text.
CdTrackAddress parseCdTrackAddress(const std::string &path);
