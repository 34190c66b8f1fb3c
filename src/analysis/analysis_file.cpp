#include "analysis/analysis_file.hpp"

#include <atomic>
#include <shared_mutex>

#include "engine/debug_log.hpp"
#include "engine/errcheck.hpp"
#include "engine/player_list.hpp"
#include "engine/vt_core.hpp"

namespace {

// Analyses hold it shared for their whole run; CleanUp holds it exclusively
// while it takes the silent system down. Lock order: "global", this gate,
// "Coreglobal".
// Never destroyed: the library's unload asks it after static objects are gone.
std::shared_mutex &analysisGate() {
  static std::shared_mutex *gate = new std::shared_mutex;
  return *gate;
}

// Above 0 while a clean-up has asked the analyses to stop.
std::atomic<int> g_nAnalysisStopRequests{0};

}  // namespace

AnalysisSession::AnalysisSession() {
  analysisGate().lock_shared();
  ok_ = g_nAnalysisStopRequests.load() == 0 && CPlayerList::isInitialized() && g_SilentSystem != nullptr;
}

AnalysesStopped::AnalysesStopped() {
  g_nAnalysisStopRequests.fetch_add(1);
  // Running analyses see the request at their next stop check; new ones
  // refuse to start. Once the gate is free every analysis has ended.
  analysisGate().lock();
  analysisGate().unlock();
}

AnalysesStopped::~AnalysesStopped() { g_nAnalysisStopRequests.fetch_sub(1); }

AnalysisSession::~AnalysisSession() { analysisGate().unlock_shared(); }

AnalysisShutdown::AnalysisShutdown() { analysisGate().lock(); }

AnalysisShutdown::~AnalysisShutdown() { analysisGate().unlock(); }

bool analysesIdle() {
  if (!analysisGate().try_lock()) return false;
  analysisGate().unlock();
  return true;
}

AnalysisFormat readAnalysisFormat(FMOD::Sound *sound) {
  AnalysisFormat format;
  ERRCHECK_HERE(sound->getDefaults(&format.rate, nullptr, nullptr, nullptr));
  ERRCHECK_HERE(sound->getFormat(nullptr, nullptr, &format.channels, &format.bits));
  unsigned int frames = 0;
  ERRCHECK_HERE(sound->getLength(&frames, FMOD_TIMEUNIT_PCM));
  format.frames = frames;
  return format;
}

void logTooManyChannels() { debugMsg("Can't handle more than 2 channels."); }

AnalysisSound::~AnalysisSound() {
  if (sound_) t_core._closeFmodSound(sound_);
}

int AnalysisSound::open(const char *path, bool unicode) {
  if (sound_) {
    t_core._closeFmodSound(sound_);
    sound_ = nullptr;
  }
  return t_core._openFmodSound(path, &sound_, unicode);
}

AnalysisProgress::AnalysisProgress(JNIEnv *env, jobject target) : env_(env), target_(target) {
  if (!env || !target) return;
  jclass type = env->GetObjectClass(target);
  if (!type) return;
  method_ = env->GetMethodID(type, "setValue", "(I)V");
  // A progress object without the method is not an error of the analysis.
  if (!method_ && env->ExceptionCheck()) env->ExceptionClear();
  env->DeleteLocalRef(type);
}

void AnalysisProgress::report(uint64_t done, uint64_t total) {
  if (!method_ || total == 0) return;
  const uint64_t percent = done >= total ? 100 : done * 100 / total;
  if (static_cast<int>(percent) <= last_) return;
  last_ = static_cast<int>(percent);
  env_->CallVoidMethod(target_, method_, static_cast<jint>(percent));
  if (env_->ExceptionCheck()) {
    env_->ExceptionClear();
    debugMsg("progress object threw in setValue; no more progress reports\n");
    method_ = nullptr;
  }
}

bool AnalysisStop::requested() {
  if (g_nAnalysisStopRequests.load() > 0) return true;
  if (!flag_) return false;
  // Java writes the flag from another thread.
  std::atomic_ref<int32_t> flag(*flag_);
  int32_t expected = 1;
  return flag.compare_exchange_strong(expected, 0);
}
