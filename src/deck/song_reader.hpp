// SongReader: the song as the deck's time stretcher pulls it.
//
// It delivers the song's frames in order, in the song's own sample format.
// A loop repeats song frames [start, end) exactly: it lives here, before the
// time stretcher, so its length is song time whatever the tempo, and a tempo
// change while it plays moves nothing. Every seam is crossfaded: the frames
// that would follow the loop's end fade out over the first frames of its
// start, so a pass never clicks and is never a frame short or long.
//
// Threads: setLoop runs on control threads and only stores atomics; the
// stream thread of the deck's card picks the loop up at its next read.
// prepare and forget run on a control thread while no read can run (the
// deck's outputs are stopped). read and jumpTo run on the stream thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "fmod.hpp"

namespace deck {

class SongReader {
 public:
  // Control thread, no read running: the song to read and its format.
  // Allocates the fade buffers.
  void prepare(FMOD::Sound *song, int channels, int bytesPerSample, int rate, uint64_t lengthFrames);
  void forget();

  // Control threads. The deck moves what is heard into the loop itself
  // (a cut like a cue jump's); a read already past `end` goes on inside the
  // loop at the place it would have had there.
  void setLoop(bool on, uint64_t start, uint64_t end);

  // Stream thread: the next read starts at `frame`, without a fade (the
  // caller fades, or nothing was playing).
  void jumpTo(uint64_t frame);
  // Stream thread: fills `bytes` bytes (whole frames) of song audio; past
  // the song's end, silence. Answers the bytes filled. A song that cannot
  // be decoded further (damage, a truncated file) ends there, logged once.
  unsigned int read(void *buffer, unsigned int bytes);

  uint64_t position() const { return pos_; }  // stream thread
  // Stream thread: the last read went past the song's end (silence).
  bool pastEnd() const { return pos_ > length_; }
  int fadeFrames() const { return fadeFrames_; }

 private:
  // Reads `frames` frames at the song's current place into `out` (song
  // format); the part past the song's end is silence.
  void readRaw(unsigned char *out, size_t frames);
  void seekSong(uint64_t frame);

  FMOD::Sound *song_ = nullptr;
  int channels_ = 2;
  int bytesPerSample_ = 2;
  size_t frameBytes_ = 4;
  uint64_t length_ = 0;
  int fadeFrames_ = 0;

  std::atomic<bool> loopOn_{false};
  std::atomic<uint64_t> loopStart_{0}, loopEnd_{0};

  // Stream thread only.
  uint64_t pos_ = 0;
  // Whether an end short of the song's length was logged.
  std::atomic<bool> endReported_{false};
  std::vector<unsigned char> tail_;  // what follows a seam, faded out over the loop's start
  int fadeLeft_ = 0;
};

}  // namespace deck
