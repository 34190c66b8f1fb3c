// The C entry points: one analysis per calling thread, driven through the
// contract's fixed order of calls.
#include "vt_bd.h"

#include "beat_analyser.hpp"

#include <cmath>
#include <memory>
#include <new>

namespace {

enum class Stage { Idle, Started, Configured, Finished, Answered };

// The entry points carry no context, so two callers would share a global
// analysis; per-thread state lets two Java threads analyse at once, each
// with its own.
struct ThreadAnalysis {
  Stage stage = Stage::Idle;
  unsigned mode = 0;
  int channels = 0;
  std::unique_ptr<vtbd::BeatAnalyser> analyser;
};

thread_local ThreadAnalysis t_analysis;

constexpr unsigned kModeTempoOnly = 1;
constexpr unsigned kModeTempoAndBeats = 2;
// About 93 ms at 44.1 kHz: few calls per song, a small buffer for the caller.
constexpr unsigned kBlockFrames = 4096;

}  // namespace

extern "C" {

int VT_InitBeatDetection(unsigned int mode) {
  t_analysis = ThreadAnalysis{};
  if (mode != kModeTempoOnly && mode != kModeTempoAndBeats) return 0;
  t_analysis.mode = mode;
  t_analysis.stage = Stage::Started;
  return 1;
}

int VT_SetConfig(int channels, float sampleRate, unsigned int lengthFrames, unsigned int *blockSize) {
  if (t_analysis.stage != Stage::Started) return 0;
  if (channels < 1 || channels > 8 || !(sampleRate >= 8000.0f && sampleRate <= 192000.0f)) return 0;
  try {
    t_analysis.analyser = std::make_unique<vtbd::BeatAnalyser>(channels, sampleRate, lengthFrames);
  } catch (const std::bad_alloc &) {
    return -13;
  } catch (...) {
    return 0;
  }
  t_analysis.channels = channels;
  t_analysis.stage = Stage::Configured;
  if (blockSize) *blockSize = kBlockFrames * static_cast<unsigned>(channels) * sizeof(int16_t);
  return 1;
}

void VT_PutFrame(const void *block, unsigned int byteCount) {
  if (t_analysis.stage != Stage::Configured || !block) return;
  const size_t frames = byteCount / (sizeof(int16_t) * static_cast<size_t>(t_analysis.channels));
  try {
    t_analysis.analyser->feed(static_cast<const int16_t *>(block), frames);
  } catch (...) {
    // Out of memory while growing the onset curves: the analysis goes on
    // with what it has; the answer covers the audio analysed so far.
  }
}

void VT_FinishProcessing(void) {
  if (t_analysis.stage == Stage::Configured) {
    t_analysis.analyser->finish();
    t_analysis.stage = Stage::Finished;
  } else if (t_analysis.stage == Stage::Started) {
    // Configuration refused: nothing to analyse, still a valid order.
    t_analysis.stage = Stage::Finished;
  }
}

int VT_FindBeats(float *bpm, BeatEvent **firstEvent, unsigned int *eventCount) {
  if (t_analysis.stage != Stage::Finished) return 0;
  t_analysis.stage = Stage::Answered;
  if (bpm) *bpm = 0;
  if (firstEvent) *firstEvent = nullptr;
  if (eventCount) *eventCount = 0;
  if (!t_analysis.analyser || !t_analysis.analyser->hasAudio()) return 0;
  vtbd::BeatAnalysisResult result;
  try {
    result = t_analysis.analyser->analyse(t_analysis.mode == kModeTempoAndBeats && firstEvent);
  } catch (const std::bad_alloc &) {
    return -13;
  } catch (...) {
    return 0;
  }
  if (bpm) *bpm = static_cast<float>(result.bpm);
  // Too little audio, or nothing periodic in it: no tempo is a failure to
  // find beats, never a tempo of 0 answered as success.
  if (result.bpm <= 0) return 0;
  if (!firstEvent) return 1;

  // Built back to front so each event is linked as it is made; on running
  // out of memory the partial list is freed and nothing is answered.
  BeatEvent *head = nullptr;
  for (auto beat = result.beats.rbegin(); beat != result.beats.rend(); ++beat) {
    BeatEvent *event = new (std::nothrow) BeatEvent{beat->timeMs, static_cast<double>(beat->barPosition),
                                                    beat->salience, head};
    if (!event) {
      VT_DeleteBeats(head);
      return -13;
    }
    head = event;
  }
  *firstEvent = head;
  if (eventCount) *eventCount = static_cast<unsigned>(result.beats.size());
  return 1;
}

void VT_DeleteBeats(BeatEvent *firstEvent) {
  while (firstEvent) {
    BeatEvent *next = firstEvent->next;
    delete firstEvent;
    firstEvent = next;
  }
}

int VT_DeInitBeatDetection(void) {
  const bool started = t_analysis.stage != Stage::Idle;
  t_analysis = ThreadAnalysis{};
  return started ? 1 : 0;
}

}  // extern "C"
