// Native methods of model.PlayerNative for beat analysis. Neither takes the
// lock "global": an analysis runs beside deck control on the calling Java
// thread.
//
// Threads: the calling Java thread.
#include <jni.h>

#include "analysis/analysis_file.hpp"
#include "engine/jni/jni_args.hpp"
#include "engine/jni/native_deck_call.hpp"
#include "engine/vt_core.hpp"
#include "model_PlayerNative.h"

namespace {

// The byte-array method's fixed analysis mode: tempo and beats.
constexpr uint32_t kDefaultBeatMode = 2;

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_model_PlayerNative_CalcBPM(JNIEnv *env, jclass, jbyteArray path, jobject bpm, jint count,
                                                       jobject progress) {
  return guardNative<jlong>(__func__, [&]() -> int64_t {
    if (!native_deck::outputBufferAccepted(env, bpm, count, 1)) return kResultBadArgument;
    auto *out = directBufferAddress<float>(env, bpm);
    auto copy = getByteArrayElements(env, path);
    if (!out || !copy) return kResultBadArgument;
    if (byteArrayPathHoldsZero(env, path, copy.get())) return kAnalysisCannotOpen;
    return t_core.CalcBPM(copy.get(), out, env, progress, false, nullptr, kDefaultBeatMode, nullptr);
  });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_CalcBPMUnicode(JNIEnv *env, jclass, jstring path, jobject bpm,
                                                              jint count, jobject progress, jobject stop, jint mode,
                                                              jobject events) {
  return guardNative<jlong>(__func__, [&]() -> int64_t {
    // A null path raises NullPointerException whatever else is wrong.
    JavaStringChars chars(env, path);
    if (!chars.ok()) return kResultBadArgument;
    if (!native_deck::outputBufferAccepted(env, bpm, count, 1)) return kResultBadArgument;
    auto *out = directBufferAddress<float>(env, bpm);
    if (!out) return kResultBadArgument;
    // The stop flag may be absent; one that is given must be a direct buffer
    // of at least one int, or Java could never stop the analysis.
    int32_t *stopFlag = nullptr;
    if (stop) {
      stopFlag = directBufferAddress<int32_t>(env, stop);
      if (!stopFlag || env->GetDirectBufferCapacity(stop) < 1) return kResultBadArgument;
    }
    return t_core.CalcBPM(chars.c_str(), out, env, progress, true, stopFlag, static_cast<uint32_t>(mode), events);
  });
}

}  // extern "C"
