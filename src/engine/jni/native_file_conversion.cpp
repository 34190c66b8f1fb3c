// The native method ConvertFile of model.PlayerNative. No lock: the
// conversion runs beside deck control on the calling Java thread, which
// also receives the progress calls.
//
// Threads: the calling Java thread.
#include <jni.h>

#include <optional>
#include <string>

#include "engine/jni/java_utf8.hpp"
#include "engine/jni/jni_args.hpp"
#include "engine/vt_core.hpp"
#include "model_PlayerNative.h"

extern "C" {

// The stop buffer may be null (no stop); otherwise it must be a direct
// buffer holding at least its one integer.
JNIEXPORT jlong JNICALL Java_model_PlayerNative_ConvertFile(JNIEnv *env, jclass, jstring source, jstring destination,
                                                           jobject progress, jobject stop, jint format,
                                                           jint bitrate) {
  return guardNative<jlong>(__func__, [&]() -> int64_t {
    const std::optional<std::string> from = javaFileName(env, source);
    if (!from) return kResultBadArgument;
    const std::optional<std::string> to = javaFileName(env, destination);
    if (!to) return kResultBadArgument;
    int32_t *stopFlag = nullptr;
    if (stop) {
      stopFlag = directBufferAddress<int32_t>(env, stop);
      if (!stopFlag || env->GetDirectBufferCapacity(stop) < 1) return kResultBadArgument;
    }
    return t_core.ConvertFile(from->c_str(), to->c_str(), env, progress, stopFlag, format, bitrate);
  });
}

}  // extern "C"
