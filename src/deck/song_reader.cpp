// Runs on the stream thread of the deck's card (read, jumpTo and what they
// call) except prepare, forget and setLoop (control threads, see the header).
#include "deck/song_reader.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "deck/transport_fade.hpp"
#include "engine/audio_log.hpp"

namespace deck {

void SongReader::prepare(FMOD::Sound *song, int channels, int bytesPerSample, int rate, uint64_t lengthFrames) {
  song_ = song;
  channels_ = std::max(1, channels);
  bytesPerSample_ = bytesPerSample == 1 ? 1 : 2;
  frameBytes_ = static_cast<size_t>(channels_) * static_cast<size_t>(bytesPerSample_);
  length_ = lengthFrames;
  fadeFrames_ = transportFadeFrames(rate);
  tail_.assign(static_cast<size_t>(fadeFrames_) * frameBytes_, 0);
  loopOn_.store(false);
  pos_ = 0;
  fadeLeft_ = 0;
  endReported_.store(false);
}

void SongReader::forget() {
  song_ = nullptr;
  length_ = 0;
  loopOn_.store(false);
}

void SongReader::setLoop(bool on, uint64_t start, uint64_t end) {
  loopStart_.store(start, std::memory_order_relaxed);
  loopEnd_.store(end, std::memory_order_relaxed);
  loopOn_.store(on, std::memory_order_release);
}

void SongReader::seekSong(uint64_t frame) {
  if (song_) song_->seekData(static_cast<unsigned int>(std::min<uint64_t>(frame, UINT32_MAX)));
  pos_ = frame;
}

void SongReader::jumpTo(uint64_t frame) {
  seekSong(frame);
  fadeLeft_ = 0;
}

namespace {

// Empty reads in a row before the song counts as ended: a decoder that hit a
// damaged region may deliver nothing once and go on at the next frame it can
// decode.
constexpr int kEmptyReadsAtAnEnd = 3;

}  // namespace

void SongReader::readRaw(unsigned char *out, size_t frames) {
  const size_t bytes = frames * frameBytes_;
  size_t got = 0;
  if (song_ && pos_ < length_) {
    // A decoder that meets damage delivers less than asked for; what it
    // delivers after that follows on at once, so the damage is skipped, not
    // heard as a gap that puts the song's frames behind its position.
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(frames, length_ - pos_)) * frameBytes_;
    int emptyReads = 0;
    while (got < wanted && emptyReads < kEmptyReadsAtAnEnd) {
      unsigned int n = 0;
      song_->readData(out + got, static_cast<unsigned int>(wanted - got), &n);
      got += n;
      emptyReads = n == 0 ? emptyReads + 1 : 0;
    }
    if (got < wanted) {
      // Nothing more can be decoded: the song ends here, as at its end.
      const uint64_t end = pos_ + got / frameBytes_;
      audioLogOnce(endReported_, "SongReader: the song cannot be decoded past frame %llu of %llu; it ends there\n",
                   static_cast<unsigned long long>(end), static_cast<unsigned long long>(length_));
      length_ = end;
    }
  }
  if (got < bytes) std::memset(out + got, 0, bytes - got);
  pos_ += frames;
}

unsigned int SongReader::read(void *buffer, unsigned int bytes) {
  unsigned char *out = static_cast<unsigned char *>(buffer);
  const size_t frames = bytes / frameBytes_;
  size_t done = 0;
  while (done < frames) {
    const bool looping = loopOn_.load(std::memory_order_acquire);
    const uint64_t start = loopStart_.load(std::memory_order_relaxed);
    const uint64_t end = loopEnd_.load(std::memory_order_relaxed);
    const bool loopValid = looping && start < end;
    if (loopValid && pos_ >= end) {
      // The seam: what follows the end is kept to fade out over the start.
      // A read already past the end (the loop was set behind it) goes on
      // inside the loop where it would have been, had it wrapped at the end.
      const uint64_t into = start + (pos_ - end) % (end - start);
      readRaw(tail_.data(), static_cast<size_t>(fadeFrames_));
      seekSong(into);
      fadeLeft_ = fadeFrames_;
    }
    size_t chunk = frames - done;
    if (loopValid && pos_ < end) chunk = static_cast<size_t>(std::min<uint64_t>(chunk, end - pos_));
    unsigned char *at = out + done * frameBytes_;
    readRaw(at, chunk);
    if (fadeLeft_ > 0) {
      const size_t n = std::min<size_t>(chunk, static_cast<size_t>(fadeLeft_));
      const size_t from = static_cast<size_t>(fadeFrames_ - fadeLeft_);
      crossfadeSamples(at, tail_.data() + from * frameBytes_, n, from, fadeFrames_, channels_, bytesPerSample_);
      fadeLeft_ -= static_cast<int>(n);
    }
    done += chunk;
  }
  return static_cast<unsigned int>(frames * frameBytes_);
}

}  // namespace deck
