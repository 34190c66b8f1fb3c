// Decode throughput through Sound::readData against the underlying library's
// own decode loop on the same file, side by side in one run.
//
//   bench_decode_throughput [SECONDS-OF-AUDIO]   (default 60)
//
// Prints, per format, the best of several alternating runs of each loop as a
// multiple of real time, and the ratio ours / library (target: >= 0.9).
#include <mpg123.h>
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "fmod.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Only the work passed in is timed, so callers open and close their decoders outside it. The clock
// is steady, so a change of the system time can't distort a run.
double seconds(const std::function<void()> &work) {
  auto t0 = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Writes the audio one second at a time through a single reused block, so memory use doesn't grow
// with the length asked for.
void writeSource(const std::string &path, int secondsOfAudio) {
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
  std::vector<short> block(44100 * 2);
  for (int s = 0; s < secondsOfAudio; ++s) {
    for (int i = 0; i < 44100; ++i) {
      // Time counts from the start of the file, not of the block, so the tones run on without a
      // click at each second: s = 1, i = 0 gives t = 1.0.
      double t = (s * 44100 + i) / 44100.0;
      block[2 * i] = static_cast<short>(12000 * std::sin(2 * M_PI * 220 * t) + 4000 * std::sin(2 * M_PI * 3520 * t));
      // The noise spans -1000 to 999, so this channel stays within 13000 and the left within
      // 16000, both clear of the 16-bit limit.
      block[2 * i + 1] = static_cast<short>(12000 * std::sin(2 * M_PI * 330 * t) + (std::rand() % 2000 - 1000));
    }
    sf_writef_short(f, block.data(), 44100);
  }
  sf_close(f);
}


}  // namespace

int main(int argc, char **argv) {
  int audioSeconds = argc > 1 ? std::atoi(argv[1]) : 60;
  char dirTemplate[] = "/tmp/deckengine-bench-XXXXXX";
  std::string dir = mkdtemp(dirTemplate);
  std::string wav = dir + "/src.wav", mp3 = dir + "/src.mp3", flac = dir + "/src.flac";
  writeSource(wav, audioSeconds);
  // The && makes the result nonzero if either encoder fails, so one check covers both files.
  if (std::system(("lame --quiet -V 2 " + wav + " " + mp3 + " && flac -s -f " + wav + " -o " + flac).c_str()) != 0) {
    std::fprintf(stderr, "encoding the test file failed (lame and flac must be installed)\n");
    return 1;
  }

  FMOD::System *system = nullptr;
  FMOD_System_Create(&system);
  system->setOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT);
  system->init(16, FMOD_INIT_NORMAL, nullptr);

  auto ourLoop = [&](const std::string &path) {
    FMOD::Sound *sound = nullptr;
    // FMOD_OPENONLY leaves the decoding to the readData calls below, so it falls inside the timed
    // part.
    system->createSound(path.c_str(), FMOD_SOFTWARE | FMOD_2D | FMOD_CREATESTREAM | FMOD_OPENONLY | FMOD_ACCURATETIME,
                        nullptr, &sound);
    std::vector<char> buf(16384);
    unsigned got = 0;
    double t = seconds([&] {
      while (sound->readData(buf.data(), static_cast<unsigned>(buf.size()), &got) == FMOD_OK) {
      }
    });
    sound->release();
    return t;
  };
  auto mpg123Loop = [&] {
    mpg123_handle *h = mpg123_new(nullptr, nullptr);
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0);
    mpg123_open(h, mp3.c_str());
    // The scan walks the whole file here, ahead of the timer, so its cost stays out of the
    // library's figure.
    mpg123_scan(h);
    std::vector<unsigned char> buf(16384);
    size_t done = 0;
    double t = seconds([&] {
      // MPG123_NEW_FORMAT only announces the output format, normally on the first read, so the
      // loop must carry on past it. MPG123_DONE or an error ends it.
      for (int err = MPG123_OK; err == MPG123_OK || err == MPG123_NEW_FORMAT;) {
        err = mpg123_read(h, buf.data(), buf.size(), &done);
      }
    });
    mpg123_close(h);
    mpg123_delete(h);
    return t;
  };
  auto sndfileLoop = [&] {
    SF_INFO info{};
    SNDFILE *f = sf_open(flac.c_str(), SFM_READ, &info);
    // 4096 frames of two 16-bit samples make 16384 bytes, the same request size as in the other
    // two loops.
    std::vector<short> buf(4096 * 2);
    double t = seconds([&] {
      while (sf_readf_short(f, buf.data(), 4096) > 0) {
      }
    });
    sf_close(f);
    return t;
  };

  struct Row {
    const char *name;
    std::function<double()> ours, library;
    const char *libraryName;
  } rows[] = {
      {"MP3 (VBR V2)", [&] { return ourLoop(mp3); }, mpg123Loop, "mpg123_read"},
      {"FLAC", [&] { return ourLoop(flac); }, sndfileLoop, "sf_readf_short"},
  };
  std::printf("Decoding %d s of stereo 44.1 kHz audio; best of 7 alternating runs\n\n", audioSeconds);
  std::printf("%-14s %16s %16s %10s\n", "format", "ours (x real)", "library (x real)", "ratio");
  for (Row &row : rows) {
    double bestOurs = 1e9, bestLib = 1e9;
    // Taking turns lets a slow spell of the machine fall on both loops, and keeping the minimum
    // drops the disturbed runs.
    for (int i = 0; i < 7; ++i) {
      bestOurs = std::min(bestOurs, row.ours());
      bestLib = std::min(bestLib, row.library());
    }
    // Times are inverted into speeds: for 60 s of audio, 0.50 s ours and 0.45 s library print 120,
    // 133 and a ratio of 0.900. Above 1 means ours is faster.
    std::printf("%-14s %16.0f %16.0f %10.3f   (library loop: %s)\n", row.name, audioSeconds / bestOurs,
                audioSeconds / bestLib, bestLib / bestOurs, row.libraryName);
  }
  system->release();
  std::system(("rm -rf " + dir).c_str());
  return 0;
}
