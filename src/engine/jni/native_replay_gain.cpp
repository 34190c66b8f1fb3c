// Native methods of model.PlayerNative for the ReplayGain analysis. No lock:
// they run beside deck control on the calling Java thread, which also
// receives the progress calls.
//
// Threads: the calling Java thread.
#include <jni.h>

#include "analysis/analysis_file.hpp"
#include "engine/jni/jni_args.hpp"
#include "engine/jni/native_deck_call.hpp"
#include "engine/vt_core.hpp"
#include "model_PlayerNative.h"

namespace {

float *gainSlot(JNIEnv *env, jobject buffer, jint count) {
  if (!native_deck::outputBufferAccepted(env, buffer, count, 1)) return nullptr;
  return directBufferAddress<float>(env, buffer);
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_model_PlayerNative_CalcReplayGain(JNIEnv *env, jclass, jbyteArray path, jobject gainDb,
                                                              jint count, jobject progress) {
  return guardNative<jlong>(__func__, [&]() -> int64_t {
    auto copy = getByteArrayElements(env, path);
    float *out = gainSlot(env, gainDb, count);
    if (!copy || !out) return kResultBadArgument;
    if (byteArrayPathHoldsZero(env, path, copy.get())) return kAnalysisCannotOpen;
    return t_core.CalcReplayGain(copy.get(), out, env, progress, false, nullptr);
  });
}

// The stop buffer may be null (no stop); otherwise it must be a direct buffer
// holding at least its one integer.
JNIEXPORT jlong JNICALL Java_model_PlayerNative_CalcReplayGainUnicode(JNIEnv *env, jclass, jstring path,
                                                                     jobject gainDb, jint count, jobject progress,
                                                                     jobject stop) {
  return guardNative<jlong>(__func__, [&]() -> int64_t {
    JavaStringChars chars(env, path);
    if (!chars.ok()) return kResultBadArgument;
    float *out = gainSlot(env, gainDb, count);
    if (!out) return kResultBadArgument;
    int32_t *stopFlag = nullptr;
    if (stop) {
      stopFlag = directBufferAddress<int32_t>(env, stop);
      if (!stopFlag || env->GetDirectBufferCapacity(stop) < 1) return kResultBadArgument;
    }
    return t_core.CalcReplayGain(chars.c_str(), out, env, progress, true, stopFlag);
  });
}

}  // extern "C"
