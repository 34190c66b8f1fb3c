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

namespace {

// File names are UTF-8 byte strings here: the JVM's modified UTF-8 would
// name another file for characters beyond U+FFFF. A name holding U+0000
// cannot exist, and cut at that zero it would be another file's name.
std::optional<std::string> fileName(JNIEnv *env, jstring name) {
  std::optional<std::string> utf8 = javaStringUtf8(env, name);
  if (utf8 && utf8->find('\0') != std::string::npos) return std::nullopt;
  return utf8;
}

}  // namespace

extern "C" {

// The stop buffer may be null (no stop); otherwise it must be a direct
// buffer holding at least its one integer.
JNIEXPORT jlong JNICALL Java_model_PlayerNative_ConvertFile(JNIEnv *env, jclass, jstring source, jstring destination,
                                                           jobject progress, jobject stop, jint format,
                                                           jint bitrate) {
  return guardNative<jlong>(__func__, [&]() -> int64_t {
    const std::optional<std::string> from = fileName(env, source);
    if (!from) return kResultBadArgument;
    const std::optional<std::string> to = fileName(env, destination);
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
