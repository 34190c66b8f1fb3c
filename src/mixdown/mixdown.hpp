// CMixDown: the mix-down recorder. It taps the final mix of one system, or
// of two systems at once, and writes it to a WAV or MP3 file on a writer
// thread of its own.
//
// Threads:
//   control - setup, openFile, start, pause, close, setGain, getLevels: a
//             Java thread under the core lock (one at a time).
//   mixer   - DSPCallback, on each captured system's mixer thread: copies
//             the block through, down-mixes it into a block from the pool
//             and hands it over through a wait-free ring. It never
//             allocates, never waits on a lock and does no I/O; when the
//             pool is empty the frames are counted as lost.
//   writer  - writeDownThread: drains the rings, converts to 16 bits with
//             the gains (and a second card to the file's rate), keeps the
//             levels and writes the file. It and the control thread share
//             the file record under the recorder's file lock; the mixer
//             never takes it.
//   keeper  - poolKeeperThread: grows the pools while a recording runs, so
//             that a writer stuck on a slow disk does not starve the mixer
//             of blocks. It takes no lock.
//
// Gains, levels, capture states and failures are atomics shared without a
// lock.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

#include "fmod.hpp"
#include "mixdown/capture_queue.hpp"
#include "mixdown/mixdown_file.hpp"
#include "mixdown/rate_converter.hpp"

// What a capture unit does with each block.
enum MixDownCapture : int {
  kCaptureOff,        // passes audio through, queues nothing
  kCaptureOn,         // queues every block
  kCaptureFadingIn,   // resuming after a pause: queues, ramping up
  kCaptureFadingOut,  // pausing: queues a short ramp down, then off
};

// Capture context of one captured system; the capture unit's user data.
struct MIXDOWN_SOURCE {
  CMixDown *owner = nullptr;  // non-owning
  CaptureQueue *queue = nullptr;  // this system's queue (A or B)
  // A MixDownCapture: set by the control thread (the writer turns it off
  // after a failure, the mixer once a fade is done).
  std::atomic<int> capture{kCaptureOff};
  // Frames of a fade at this system's rate (set before capture starts).
  unsigned int fadeFrames = 256;
  // Mixer-thread only: the state of the last block and how far a fade got.
  int lastCapture = kCaptureOff;
  unsigned int fadeDone = 0;
  // Callbacks running right now: close waits for 0 before the last drain,
  // so that no block is pushed after it.
  std::atomic<int> inCallback{0};
  // Frames queued since the recorder was made (diagnostics).
  std::atomic<uint64_t> capturedFrames{0};
};

class CMixDown {
 public:
  CMixDown();
  ~CMixDown();
  CMixDown(const CMixDown &) = delete;
  CMixDown &operator=(const CMixDown &) = delete;

  // Creates the capture units ("first Mixdown", "second Mixdown" when the
  // systems differ) bypassed at the head of each system's network, after
  // removing those of an earlier setup. 1, -28 for a null system, -34
  // while a recording runs (close it first).
  int setup(FMOD::System *first, FMOD::System *second);
  // Opens the output file (see openMixDownFile for the results). Without
  // `custom` the file is stereo at the first system's mixer rate.
  int openFile(const char *path, unsigned int type, unsigned int bitrate, bool custom, int channels, int bits,
               float rate);
  // Starts a recording into the open file, or resumes a paused one (with
  // a fade-in of a few ms). 1; -5 without setup or without an open file;
  // -13 when the pool, the threads or the resampler cannot be made; the
  // recording's failure code once it has failed.
  int start();
  // Stops capturing after a fade-out of a few ms; the writer goes on with
  // what was queued. 1.
  int pause();
  // Stops capture, writes every block captured so far, stops the writer and
  // finishes the file. 1, or what went wrong, worst first: the file's
  // failure (-32 disk full or write error, -29 no continuation file), -13
  // out of memory in the writer, -33 frames lost to a stalled writer.
  int close();
  int setGain(float first, float second);
  int getLevels(unsigned int *levels);
  // Takes the capture units out of their systems and releases them (the
  // systems are about to go).
  void releaseUnits();

  static const char *queryFormats();
  static const char *queryBitrates();
  static const char *queryXMLDescription();

  // Appends 16-bit interleaved frames to the open file (the writer's path).
  int writeToFileEx(const int16_t *frames, unsigned int count);
  static int WriteWavHeader(MIXDOWN_FILE *file);

  static FMOD_RESULT DSPCallback(FMOD_DSP_STATE *state, float *inbuffer, float *outbuffer, unsigned int length,
                                 int inchannels, int outchannels);

  // Frames lost in the current (or last) recording, on every system; while
  // the writer is still held up too (what the mixer could not queue).
  uint64_t lostFramesOfRecording() const {
    return m_lostOfRecording.load() + m_sources[0].queue.lostFramesNotTaken() + m_sources[1].queue.lostFramesNotTaken();
  }
  // Seconds of audio a stalled writer may fall behind before frames are
  // lost (the pool's largest size), at the first system's rate.
  double poolCapacitySeconds() const;
  bool recording() const { return m_recording; }

  // What the writer has seen, for diagnostics and tests.
  uint64_t lostFrames() const { return m_lostFrames.load(); }
  uint64_t writtenFrames() const { return m_writtenFrames.load(); }
  uint64_t driftFramesDropped() const { return m_driftFrames.load(); }
  // CPU time the writer threads used so far (diagnostics).
  double writerCpuSeconds() const { return m_writerCpuSeconds; }
  uint64_t capturedFrames(int system) const { return m_sources[system].context.capturedFrames.load(); }
  const MIXDOWN_FILE &file() const { return m_file; }
  // Held by the writer while it writes; whoever holds it holds the writer.
  std::mutex &fileLock() { return m_fileLock; }

  // Seconds of audio the pool holds at start, the free share below which
  // the keeper grows it (by a step at a time), and its largest size: a
  // writer held up longer than that loses frames, and the recording says so.
  static constexpr double kPoolSeconds = 10.0;
  static constexpr double kPoolLowSeconds = 5.0;
  static constexpr double kPoolStepSeconds = 2.0;
  static constexpr double kPoolMaxSeconds = 100.0;
  // Length of the fades at a pause and a resume.
  static constexpr double kFadeSeconds = 0.005;
  // How far (frames) the second system may run ahead of the first, or the
  // first of the second, before the surplus is trimmed.
  static constexpr unsigned int kMaxDriftFrames = 4096;
  // A lead beyond this is cut at once (a system that stalled).
  static constexpr unsigned int kHardDriftFrames = 32768;
  // A system that delivers nothing for this long is taken as silent, so the
  // other one's queue never grows without bound.
  static constexpr double kStalledSourceSeconds = 2.0;

  friend void *writeDownThread(void *recorder);
  friend void *poolKeeperThread(void *recorder);

 private:
  struct PendingBlock {
    CaptureBlock *block;
    unsigned int offset;  // frames already used
    bool pooled;          // from the pool (given back), or the writer's own (deleted)
  };
  struct SourceState {
    MIXDOWN_SOURCE context;
    CaptureQueue queue;
    FMOD::DSP *unit = nullptr;
    FMOD::System *system = nullptr;
    int rate = 44100;               // the system's mixer rate
    unsigned int blockFrames = 1024;  // its mixer block length
    // Pool sizes in blocks, set at the start of a recording.
    size_t poolLowBlocks = 0, poolStepBlocks = 0, poolMaxBlocks = 0;
    bool poolGrowthFailed = false;  // keeper side
    // Writer side.
    std::deque<PendingBlock> pending;  // drained, not yet written
    uint64_t pendingFrames = 0;
    RateConverter converter;  // open when the system's rate is not the file's
    std::vector<float> converted;
  };

  bool twoSystems() const { return m_sources[1].system != nullptr; }
  void setCapture(int state);
  void waitForCallbacks();
  bool prepareRecording();
  void stopThreads();
  void releasePools();
  // Keeper side.
  void keepPools();
  // Writer-side steps.
  void runWriter();
  void drainRings();
  void flushConverters();
  void queueConverted(SourceState &source);
  void followTheOtherClock(int k, unsigned int frames);
  // After a failure: nothing more is queued or written, every block goes
  // back to the pool.
  void failRecording(int code);
  void discardPending();
  // Writes what can be written; with `everything` also a lone system's
  // surplus (the other taken as silence). Needs the file lock.
  void writePending(bool everything);
  void writeFrames(unsigned int frames, bool withSecond, bool secondSilent);
  void consume(SourceState &source, unsigned int frames);
  void reportLosses();
  void rewriteHeaderNow();

  std::mutex m_fileLock;
  MIXDOWN_FILE m_file;
  SourceState m_sources[2];
  std::atomic<float> m_gain[2] = {1.0f, 1.0f};
  std::atomic<float> m_levels[2] = {0.0f, 0.0f};
  pthread_t m_writer{}, m_keeper{};
  bool m_writerStarted = false, m_keeperStarted = false;
  bool m_fileOpen = false;   // control side: a file (or memory) to record into
  bool m_recording = false;  // control side: from start to close
  // The recording's failure (-32, -29, -13), 0 while none; set by the writer.
  std::atomic<int> m_failure{0};
  std::atomic<uint64_t> m_lostOfRecording{0};
  double m_writerCpuSeconds = 0;
  std::atomic<bool> m_running{false};
  unsigned int m_blockFrames = 1024;  // the systems' mixer block length
  // Writer-side scratch for 16-bit frames.
  std::unique_ptr<int16_t[]> m_convert;
  size_t m_convertFrames = 0;
  double m_lastHeaderWrite = 0;
  double m_lastFromSecond = 0, m_lastFromFirst = 0;
  std::atomic<uint64_t> m_lostFrames{0};
  std::atomic<uint64_t> m_writtenFrames{0};
  std::atomic<uint64_t> m_driftFrames{0};
};

// Forwards to the file's owner (-28 when the record or its owner is missing).
int writeToFile(MIXDOWN_FILE *file, const int16_t *frames, unsigned int count);
// The writer thread's body; its argument is the recorder.
void *writeDownThread(void *recorder);
// The pool keeper's body; its argument is the recorder.
void *poolKeeperThread(void *recorder);
