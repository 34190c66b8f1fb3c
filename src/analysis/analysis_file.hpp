// What every offline analysis shares: opening a file on the silent system,
// its format, the block cache, progress reports to Java and the stop flag.
//
// How an analysis uses it (on the calling Java thread, no control lock held
// for the decoding itself):
//
//   AnalysisSession session;                  // keeps CleanUp from taking the
//   if (!session.ok()) return -1;             // silent system away meanwhile
//   AnalysisSound sound;
//   int opened = sound.open(path, unicode);   // _openFmodSound: 1 or -3/-5/-16
//   if (opened != 1) return opened;
//   AnalysisFormat format = readAnalysisFormat(sound.get());  // 44100/2/8 defaults
//   if (format.channels > 2) { logTooManyChannels(); return 0; }
//   sound.get()->seekData(0);
//   AnalysisProgress progress(env, progressObject);   // "setValue" "(I)V"
//   AnalysisStop stop(stopFlag);                       // int in a direct buffer
//   while (readData(...) delivers frames) {
//     ...; done += frames;
//     progress.report(done, format.frames);
//     if (stop.requested()) break;            // clears the flag to 0
//   }
//   // ~AnalysisSound closes the sound and frees its MyBlockBuffer.
//
// Samples from readData are interleaved signed 16-bit whatever the file was:
// our decoders always deliver 16 bits, so no analysis has an 8-bit branch.
//
// Threads: the calling Java thread. Nothing here runs on an audio thread.
#pragma once

#include <jni.h>

#include <cstdint>

#include "fmod.hpp"

// Result codes of the analysis operations (beside the engine-wide ones).
enum AnalysisResult : int {
  kAnalysisCannotOpen = -3,        // no such file or drive, bad track, unknown handle
  kAnalysisBadTrack = -5,          // the track of a "cd://" address is not a number
  kAnalysisUnsupportedFile = -16,  // unknown format or the sound system gave no sound
  kAnalysisNoDisc = -20,
  kAnalysisNoHandle = -28,  // a zero handle from Java, or no Java environment
};

// The block cache attached (as user data) to every sound opened for
// analysis: 4096 frames of at most two channels, refilled only when a frame
// outside it is asked for.
struct MyBlockBuffer {
  static constexpr uint32_t kFrames = 4096;
  static constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

  int16_t block[kFrames * 2];
  uint32_t firstFrame = kNoBlock;  // nothing held yet
  uint32_t channels = 0;
  FMOD::Sound *sound = nullptr;
  // The CD stream a track's sub-sound came from; released with the track.
  FMOD::Sound *parent = nullptr;

  // Marks the block empty and keeps the channel count (at most 2). The frame
  // is not used: the first getSample seeks to whatever it asks for.
  void setInitialPos(uint32_t frame, uint32_t channels);
  // The 8-bit value (sample / 256, toward zero) of the frame's first channel.
  int8_t getSample(uint32_t frame);

 private:
  void refill(uint32_t frame);
};

// Sample rate, channels and bits of a sound, each keeping its default
// (44100 Hz, 2 channels, 8 bits) when the sound does not report it, and the
// length in frames (0 when unknown).
struct AnalysisFormat {
  float rate = 44100.0f;
  int channels = 2;
  int bits = 8;
  uint32_t frames = 0;
};
AnalysisFormat readAnalysisFormat(FMOD::Sound *sound);

// Writes "Can't handle more than 2 channels." to the debug log.
void logTooManyChannels();

// A shared hold on the silent system for the length of an analysis:
// CleanUp waits until no analysis holds it. ok() is false when the engine is
// not initialised (answer -1 then).
class AnalysisSession {
 public:
  AnalysisSession();
  ~AnalysisSession();
  AnalysisSession(const AnalysisSession &) = delete;
  AnalysisSession &operator=(const AnalysisSession &) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// The exclusive side, for CleanUp: waits for running analyses to end and
// keeps new ones out while it is held. Take it before the core lock.
class AnalysisShutdown {
 public:
  AnalysisShutdown();
  ~AnalysisShutdown();
  AnalysisShutdown(const AnalysisShutdown &) = delete;
  AnalysisShutdown &operator=(const AnalysisShutdown &) = delete;
};
// For CleanupPlayer, before it takes "global": asks every running analysis
// to stop (their stop checks answer true), waits for them to end, and keeps
// new ones from starting while the object lives. Holds no lock while it
// waits: an analysis's progress object may call a native method that takes
// "global", and it must be able to get it to finish.
class AnalysesStopped {
 public:
  AnalysesStopped();
  ~AnalysesStopped();
  AnalysesStopped(const AnalysesStopped &) = delete;
  AnalysesStopped &operator=(const AnalysesStopped &) = delete;
};

// True when no analysis runs at this moment (for the library's unload,
// which must not wait).
bool analysesIdle();

// A sound opened with _openFmodSound for the length of one analysis;
// closed with _closeFmodSound when the object goes.
class AnalysisSound {
 public:
  AnalysisSound() = default;
  ~AnalysisSound();
  AnalysisSound(const AnalysisSound &) = delete;
  AnalysisSound &operator=(const AnalysisSound &) = delete;
  // 1, or the open code (-3, -5, -13, -16); the engine must be initialised.
  int open(const char *path, bool unicode);
  FMOD::Sound *get() const { return sound_; }

 private:
  FMOD::Sound *sound_ = nullptr;
};

// Progress to a Java object through its method "setValue" "(I)V", looked up
// once; no calls without an environment, an object or the method. Reports
// the percentage of frames done (truncated, at most 100), and calls Java only
// when that whole number grows, so the values are monotonic. A Java
// exception thrown by setValue is cleared and ends the reports (the analysis
// itself goes on).
class AnalysisProgress {
 public:
  AnalysisProgress(JNIEnv *env, jobject target);
  void report(uint64_t done, uint64_t total);
  bool active() const { return method_ != nullptr; }

 private:
  JNIEnv *env_ = nullptr;
  jobject target_ = nullptr;
  jmethodID method_ = nullptr;
  int last_ = -1;
};

// The stop flag: a 32-bit integer in a Java direct buffer (may be absent).
// requested() is true once when Java has set it to 1, and sets it back to 0.
class AnalysisStop {
 public:
  explicit AnalysisStop(int32_t *flag) : flag_(flag) {}
  bool requested();

 private:
  int32_t *flag_;
};
