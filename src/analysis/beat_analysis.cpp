// Beat analysis of a file: CVTCore::CalcBPM decodes the file on the silent
// system, feeds it to the beat-detection component (vt_bd) block by block and
// hands the tempo and the beat events to Java.
//
// Threads: the calling Java thread, with no control lock held; deck control
// goes on meanwhile. vt_bd keeps its state per thread, so two Java threads
// may analyse at once.
#include <jni.h>

#include <cstdint>
#include <memory>
#include <new>

#include "analysis/analysis_file.hpp"
#include "deck/tempo/analysed_tempo.hpp"
#include "engine/debug_log.hpp"
#include "engine/errcheck.hpp"
#include "engine/vt_core.hpp"
#include "vt_bd.h"

namespace {

constexpr int kBeatsNotFound = -22;

// The Java side of the events: the list's "add" and the BeatEvent class with
// its constructor and setters, looked up once per analysis. Anything missing
// (no environment, no list, class not found) delivers nothing.
class BeatEventSink {
 public:
  BeatEventSink(JNIEnv *env, jobject list) : env_(env), list_(list) {
    if (!env_ || !list_) return;
    jclass listClass = env_->GetObjectClass(list_);
    if (!listClass) return;
    add_ = env_->GetMethodID(listClass, "add", "(Ljava/lang/Object;)Z");
    env_->DeleteLocalRef(listClass);
    if (!add_) {
      env_->ExceptionClear();
      return;
    }
    class_ = env_->FindClass("com/veltrane/model/pn/BeatEvent");
    if (!class_) {
      env_->ExceptionClear();
      return;
    }
    constructor_ = env_->GetMethodID(class_, "<init>", "()V");
    setKeyDown_ = env_->GetMethodID(class_, "setKeyDown", "(D)V");
    setScoreBeat_ = env_->GetMethodID(class_, "setScoreBeat", "(D)V");
    setSalience_ = env_->GetMethodID(class_, "setSalience", "(D)V");
    if (!constructor_ || !setKeyDown_ || !setScoreBeat_ || !setSalience_) {
      env_->ExceptionClear();
      constructor_ = nullptr;
    }
  }
  ~BeatEventSink() {
    if (class_) env_->DeleteLocalRef(class_);
  }
  BeatEventSink(const BeatEventSink &) = delete;
  BeatEventSink &operator=(const BeatEventSink &) = delete;

  // Appends one event; false once Java has thrown (a setter or "add"), after
  // which nothing more is delivered and the exception reaches the caller.
  bool deliver(const BeatEvent &event) {
    if (!constructor_ || failed_) return false;
    jobject object = env_->NewObject(class_, constructor_);
    if (!object) {
      failed_ = true;
      return false;
    }
    env_->CallVoidMethod(object, setKeyDown_, event.keyDown);
    if (!env_->ExceptionCheck()) env_->CallVoidMethod(object, setScoreBeat_, event.scoreBeat);
    if (!env_->ExceptionCheck()) env_->CallVoidMethod(object, setSalience_, event.salience);
    if (!env_->ExceptionCheck()) env_->CallBooleanMethod(list_, add_, object);
    // One local reference per beat would pile up to thousands on a long
    // file; the list holds the object now.
    env_->DeleteLocalRef(object);
    failed_ = env_->ExceptionCheck();
    return !failed_;
  }

 private:
  JNIEnv *env_;
  jobject list_;
  jmethodID add_ = nullptr;
  jclass class_ = nullptr;
  jmethodID constructor_ = nullptr, setKeyDown_ = nullptr, setScoreBeat_ = nullptr, setSalience_ = nullptr;
  bool failed_ = false;
};

// Feeds the sound to vt_bd in the component's block size; a last, partial
// block is not fed.
void feedSound(FMOD::Sound *sound, const AnalysisFormat &format, uint32_t blockBytes, AnalysisProgress &progress,
               AnalysisStop &stop) {
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[blockBytes]);
  if (!block) return;
  const uint64_t bytesPerSample = format.bits == 16 ? 2 : 1;
  const uint64_t channels = static_cast<uint64_t>(format.channels);
  uint64_t fed = 0;
  for (;;) {
    unsigned int got = 0;
    const FMOD_RESULT result = sound->readData(block.get(), blockBytes, &got);
    if (result != FMOD_OK && result != FMOD_ERR_FILE_EOF) ERRCHECK_AS("CalcBPM", result);
    if (result != FMOD_OK || got < blockBytes) break;
    if (format.frames > 0 && fed / bytesPerSample / channels >= format.frames) break;
    VT_PutFrame(block.get(), got);
    fed += blockBytes;
    progress.report(fed / bytesPerSample / channels, format.frames);
    if (stop.requested()) break;
  }
}

}  // namespace

int CVTCore::CalcBPM(const char *path, float *bpm, JNIEnv *env, jobject progressObject, bool unicode, int32_t *stopFlag,
                     uint32_t mode, jobject events) {
  AnalysisSession session;
  if (!session.ok()) return kResultNotInitialised;
  debugMsg("\n==========\nCalcBPM()\n==========\n");
  AnalysisProgress progress(env, progressObject);
  AnalysisStop stop(stopFlag);
  BeatEventSink sink(env, events);

  AnalysisSound sound;
  const int opened = sound.open(path, unicode);
  if (opened != kResultOk) return opened;
  const AnalysisFormat format = readAnalysisFormat(sound.get());
  ERRCHECK_AS("CalcBPM", sound.get()->seekData(0));

  if (VT_InitBeatDetection(mode) != 1) return 0;
  unsigned int blockBytes = 0;
  if (VT_SetConfig(format.channels, format.rate, format.frames, &blockBytes) == 1 && blockBytes > 0) {
    feedSound(sound.get(), format, blockBytes, progress, stop);
  }
  VT_FinishProcessing();

  BeatEvent *first = nullptr;
  unsigned int count = 0;
  float found = 0.0f;
  const int findResult = VT_FindBeats(&found, &first, &count);
  if (bpm) *bpm = found;
  // A deck that plays this song shows its live tempo at this octave.
  deck::rememberAnalysedTempo(path, findResult == 1 ? found : 0.0f);
  for (BeatEvent *event = first; event; event = event->next) {
    if (!sink.deliver(*event)) break;
  }
  VT_DeleteBeats(first);
  if (VT_DeInitBeatDetection() != 1) return 0;
  return findResult == 1 ? kResultOk : kBeatsNotFound;
}
