// Decode throughput through Sound::readData against the underlying library's
// own decode loop on the same file, side by side in one run.
//
//   bench_decode_throughput [SECONDS-OF-AUDIO]   (default 60)
//
// Prints, per format, the best of several alternating runs of each loop as a
// multiple of real time, and the ratio ours / library (target: >= 0.9);
// then the CPU time of the command-line decoders (ffmpeg, oggdec, flac,
// mpg123) on the same files, as multiples of real time beside ours.
#include <mpg123.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "fmod.hpp"

namespace {

// CPU time of the calling thread (decoding on the silent system runs on
// it): comparable with the tools' CPU time, and steadier than the clock on
// a shared machine.
double seconds(const std::function<void()> &work) {
  auto cpu = [] {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
  };
  const double t0 = cpu();
  work();
  return cpu() - t0;
}

void writeSource(const std::string &path, int secondsOfAudio) {
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
  std::vector<short> block(44100 * 2);
  // One second is built and written at a time, so memory stays at one block however long the audio
  // is. The int count from argv sets the number of blocks.
  for (int s = 0; s < secondsOfAudio; ++s) {
    for (int i = 0; i < 44100; ++i) {
      // Time is counted from the start of the file, not of the block, so the tones run on without
      // a jump at each second: s = 2, i = 22050 gives t = 2.5.
      double t = (s * 44100 + i) / 44100.0;
      // The peaks stay inside a short: at most 12000 + 4000 = 16000 on the left and about 13000 on
      // the right. std::rand is not seeded, so the noise repeats from run to run.
      block[2 * i] = static_cast<short>(12000 * std::sin(2 * M_PI * 220 * t) + 4000 * std::sin(2 * M_PI * 3520 * t));
      block[2 * i + 1] = static_cast<short>(12000 * std::sin(2 * M_PI * 330 * t) + (std::rand() % 2000 - 1000));
    }
    sf_writef_short(f, block.data(), 44100);
  }
  sf_close(f);
}


// CPU seconds (user + system) a command's children used.
double childCpuSeconds(const std::string &command) {
  // RUSAGE_CHILDREN adds up all children that have ended and been waited for, the encoders started
  // in main included, so only the difference across this command counts. std::system waits for the
  // command, which puts its time in the second reading.
  struct rusage before {}, after {};
  getrusage(RUSAGE_CHILDREN, &before);
  if (std::system(command.c_str()) != 0) return -1;
  getrusage(RUSAGE_CHILDREN, &after);
  auto secs = [](const timeval &t) { return t.tv_sec + t.tv_usec / 1e6; };
  return secs(after.ru_utime) - secs(before.ru_utime) + secs(after.ru_stime) - secs(before.ru_stime);
}

}  // namespace

int main(int argc, char **argv) {
  int audioSeconds = argc > 1 ? std::atoi(argv[1]) : 60;
  // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char dirTemplate[] = "/tmp/deckengine-bench-XXXXXX";
  std::string dir = mkdtemp(dirTemplate);
  std::string wav = dir + "/src.wav", mp3 = dir + "/src.mp3", flac = dir + "/src.flac", ogg = dir + "/src.ogg";
  writeSource(wav, audioSeconds);
  if (std::system(("lame --quiet -V 2 " + wav + " " + mp3 + " && flac -s -f " + wav + " -o " + flac +
                   " && oggenc -Q -q 5 " + wav + " -o " + ogg)
                      .c_str()) != 0) {
    std::fprintf(stderr, "encoding the test file failed (lame, flac and oggenc must be installed)\n");
    return 1;
  }

  FMOD::System *system = nullptr;
  FMOD_System_Create(&system);
  // The output type has to be chosen before init. This one needs no sound device and does not run
  // against the clock.
  system->setOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT);
  system->init(16, FMOD_INIT_NORMAL, nullptr);

  auto ourLoop = [&](const std::string &path) {
    // Opening and releasing stay outside the timed part, here and in the library loops, so only
    // the reads are compared. Each call opens the file afresh and so decodes it from the start.
    FMOD::Sound *sound = nullptr;
    system->createSound(path.c_str(), FMOD_SOFTWARE | FMOD_2D | FMOD_CREATESTREAM | FMOD_OPENONLY | FMOD_ACCURATETIME,
                        nullptr, &sound);
    std::vector<char> buf(16384);
    unsigned got = 0;
    double t = seconds([&] {
      // Any result but FMOD_OK ends the loop, the end of the file included.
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
    // The scan goes through the whole file, so it is done before the timer starts.
    mpg123_scan(h);
    std::vector<unsigned char> buf(16384);
    size_t done = 0;
    double t = seconds([&] {
      // mpg123_read answers MPG123_NEW_FORMAT when it first learns the stream's format, which is
      // not an end; stopping there would time almost nothing. MPG123_DONE or an error ends the
      // loop.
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
    std::vector<short> buf(4096 * 2);
    double t = seconds([&] {
      // 4096 stereo frames of 16 bits are 16384 bytes, the same block size as the other loops ask
      // for.
      while (sf_readf_short(f, buf.data(), 4096) > 0) {
      }
    });
    sf_close(f);
    return t;
  };

  auto vorbisfileLoop = [&] {
    OggVorbis_File vf;
    ov_fopen(ogg.c_str(), &vf);
    std::vector<char> buf(16384);
    int link = 0;
    double t = seconds([&] {
      // The arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples. The result is 0 at
      // the end and negative on an error, and both stop the loop.
      while (ov_read(&vf, buf.data(), static_cast<int>(buf.size()), 0, 2, 1, &link) > 0) {
      }
    });
    ov_clear(&vf);
    return t;
  };

  struct Row {
    const char *name;
    std::function<double()> ours, library;
    const char *libraryName;
  } rows[] = {
      {"MP3 (VBR V2)", [&] { return ourLoop(mp3); }, mpg123Loop, "mpg123_read"},
      {"FLAC", [&] { return ourLoop(flac); }, sndfileLoop, "sf_readf_short"},
      {"Ogg Vorbis q5", [&] { return ourLoop(ogg); }, vorbisfileLoop, "ov_read"},
  };
  std::printf("Decoding %d s of stereo 44.1 kHz audio; best of 7 alternating runs\n\n", audioSeconds);
  std::printf("%-14s %16s %16s %10s\n", "format", "ours (x real)", "library (x real)", "ratio");
  for (Row &row : rows) {
    // 1e9 s is a start value that the first run replaces. The smallest time is kept because
    // interference from other work mostly adds to a run.
    double bestOurs = 1e9, bestLib = 1e9;
    for (int i = 0; i < 7; ++i) {
      bestOurs = std::min(bestOurs, row.ours());
      bestLib = std::min(bestLib, row.library());
    }
    // Speed is audio length over CPU time, so the ratio of speeds is the inverse ratio of times:
    // for 60 s of audio, 0.10 s ours and 0.09 s theirs give 600x, 667x and 0.9.
    std::printf("%-14s %16.0f %16.0f %10.3f   (library loop: %s)\n", row.name, audioSeconds / bestOurs,
                audioSeconds / bestLib, bestLib / bestOurs, row.libraryName);
  }

  // The command-line decoders, whole processes on one core, best of 3.
  struct Tool {
    const char *format;
    const char *name;
    std::string command;
    // The same file that the command decodes, handed to ourLoop so that both sides do the same
    // work.
    std::string file;
  } tools[] = {
      {"MP3 (VBR V2)", "mpg123", "mpg123 -q -w /dev/null " + mp3, mp3},
      {"MP3 (VBR V2)", "ffmpeg", "ffmpeg -loglevel quiet -threads 1 -i " + mp3 + " -f null -", mp3},
      {"FLAC", "flac -d", "flac -s -d -f -o /dev/null " + flac, flac},
      {"FLAC", "ffmpeg", "ffmpeg -loglevel quiet -threads 1 -i " + flac + " -f null -", flac},
      {"Ogg Vorbis q5", "oggdec", "oggdec -Q -o /dev/null " + ogg, ogg},
      {"Ogg Vorbis q5", "ffmpeg", "ffmpeg -loglevel quiet -threads 1 -i " + ogg + " -f null -", ogg},
  };
  std::printf("\n%-14s %-10s %16s %16s %10s\n", "format", "tool", "ours (x real)", "tool (x real)", "ratio");
  for (const Tool &tool : tools) {
    double bestOurs = 1e9, bestTool = 1e9;
    for (int i = 0; i < 3; ++i) {
      bestOurs = std::min(bestOurs, ourLoop(tool.file));
      const double t = childCpuSeconds(tool.command);
      // A failed command gives -1 and is passed over; if no run counts, bestTool stays at 1e9 and
      // the tool's speed prints as 0.
      if (t > 0) bestTool = std::min(bestTool, t);
    }
    std::printf("%-14s %-10s %16.0f %16.0f %10.3f\n", tool.format, tool.name, audioSeconds / bestOurs,
                audioSeconds / bestTool, bestTool / bestOurs);
  }
  system->release();
  std::system(("rm -rf " + dir).c_str());
  return 0;
}
