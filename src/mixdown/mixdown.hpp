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
//   writer  - writeDownThread: grows the pools, drains the rings, converts
//             to 16 bits with the gains, keeps the levels and writes the
//             file. It and the control thread share the file record under
//             the recorder's file lock; the mixer never takes it. (The queues
//             themselves need no lock: each is a wait-free ring.)
//
// Gains and levels are atomics shared without a lock.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

#include "fmod.hpp"
#include "mixdown/capture_queue.hpp"
#include "mixdown/mixdown_file.hpp"

// Capture context of one captured system; the capture unit's user data.
struct MIXDOWN_SOURCE {
  CMixDown *owner = nullptr;  // non-owning
  CaptureQueue *queue = nullptr;  // this system's queue (A or B)
  // Set while the unit should queue blocks (a file is open and capture
  // started); read by the mixer thread.
  std::atomic<bool> capturing{false};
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
  // removing those of an earlier setup. 1, or -28 for a null system.
  int setup(FMOD::System *first, FMOD::System *second);
  // Opens the output file (see openMixDownFile for the results). Without
  // `custom` the file is stereo at the first system's mixer rate.
  int openFile(const char *path, unsigned int type, unsigned int bitrate, bool custom, int channels, int bits,
               float rate);
  int start();
  int pause();
  // Stops capture, writes every block captured so far, stops the writer and
  // finishes the file. 1 or the first failure of finishing it.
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

  // Seconds of audio the pool holds at start, and the free share below
  // which the writer grows it.
  static constexpr double kPoolSeconds = 10.0;
  static constexpr double kPoolLowSeconds = 5.0;
  // How far (frames) the second system may run ahead of the first, or the
  // first of the second, before the surplus is trimmed.
  static constexpr unsigned int kMaxDriftFrames = 4096;
  // A lead beyond this is cut at once (a system that stalled).
  static constexpr unsigned int kHardDriftFrames = 32768;
  // A system that delivers nothing for this long is taken as silent, so the
  // other one's queue never grows without bound.
  static constexpr double kStalledSourceSeconds = 2.0;

  friend void *writeDownThread(void *recorder);

 private:
  struct PendingBlock {
    CaptureBlock *block;
    unsigned int offset;  // frames already used
  };
  struct SourceState {
    MIXDOWN_SOURCE context;
    CaptureQueue queue;
    FMOD::DSP *unit = nullptr;
    FMOD::System *system = nullptr;
    std::deque<PendingBlock> pending;  // writer side: drained, not yet written
    uint64_t pendingFrames = 0;
  };

  bool twoSystems() const { return m_sources[1].system != nullptr; }
  void setCapturing(bool on);
  void waitForCallbacks();
  bool preparePools();
  void stopWriter();
  // Writer-side steps.
  void growPools();
  void drainRings();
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
  pthread_t m_writer{};
  bool m_writerStarted = false;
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
