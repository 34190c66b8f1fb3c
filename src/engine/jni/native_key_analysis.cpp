// The native method of model.PlayerNative for key detection. No lock: it
// runs beside deck control and other analyses on the calling Java thread,
// which also receives the progress calls.
//
// Threads: the calling Java thread.
#include <jni.h>

#include "analysis/analysis_file.hpp"
#include "engine/jni/jni_args.hpp"
#include "engine/vt_core.hpp"
#include "model_PlayerNative.h"

extern "C" {

// The key goes into element 0 of a direct int buffer of at least `count`
// elements, `count` at least 1.
JNIEXPORT jlong JNICALL Java_model_PlayerNative_CalcKeyUnicode(JNIEnv *env, jclass, jstring path, jobject key,
                                                              jint count, jobject progress) {
  return guardNative<jlong>(__func__, [&]() -> int64_t {
    if (!path) return kResultBadArgument;
    if (count < 1 || !key || env->GetDirectBufferCapacity(key) < count) return kResultBadArgument;
    auto *slot = directBufferAddress<int32_t>(env, key);
    if (!slot) return kResultBadArgument;
    JavaStringChars chars(env, path);
    if (!chars.ok()) return kResultBadArgument;
    return t_core.CalcKey(chars.c_str(), slot, env, progress, true);
  });
}

}  // extern "C"
