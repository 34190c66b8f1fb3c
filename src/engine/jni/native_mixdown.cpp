// Mix-down methods of model.PlayerNative.
#include <jni.h>

#include "engine/jni/java_utf8.hpp"
#include "engine/jni/jni_args.hpp"
#include "engine/jni/native_deck_call.hpp"
#include "engine/vt_core.hpp"
#include "model_PlayerNative.h"

using native_deck::lockedCall;
using native_deck::lockedGetter;

namespace {

// Shared body of the three text queries, which differ only in the member function pointer. The
// caller hands in its own name and line, because __func__ and __LINE__ used here would name this
// helper.
jstring lockedText(JNIEnv *env, const char *method, int line, const char *(CVTCore::*query)()) {
  return guardNativeString(method, [&] {
    const char *text = nullptr;
    {
      // The inner block ends the locked part before the Java string is made, so other threads do
      // not wait for that allocation. The text is read after the lock is left, so a query must
      // return a pointer that stays valid beyond it.
      CritSectScope global(g_GlobalLock, method, kNativeSourceFile, line);
      text = (t_core.*query)();
      global.leave(line);
    }
    // A null text becomes an empty Java string.
    return env->NewStringUTF(text ? text : "");
  });
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_model_PlayerNative_MixDownsetup(JNIEnv *, jclass, jint firstCard, jint secondCard) {
  return lockedCall(__func__, __LINE__, [&] { return t_core.MixDown_setup(firstCard, secondCard); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_MixDownopenFile(JNIEnv *env, jclass, jstring path, jint type,
                                                                jint bitrate) {
  // Inside the lambda __func__ would name its call operator, so the native method's name is
  // captured beforehand.
  return guardNative<jlong>(__func__, [&, method = __func__]() -> int64_t {
    // Converted before the lock is taken; name owns the bytes until the lambda returns, which
    // keeps c_str() valid for the whole core call.
    const std::optional<std::string> name = javaFileName(env, path);
    if (!name) return kResultBadArgument;
    NATIVE_GLOBAL_LOCK(method);
    CRITSECT_RETURN(nativeGlobalLock, t_core.MixDown_openFile(name->c_str(), type, bitrate));
  });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_MixDownstart(JNIEnv *, jclass) {
  return lockedCall(__func__, __LINE__, [] { return t_core.MixDown_start(); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_MixDownpause(JNIEnv *, jclass) {
  return lockedCall(__func__, __LINE__, [] { return t_core.MixDown_pause(); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_MixDownclose(JNIEnv *, jclass) {
  return lockedCall(__func__, __LINE__, [] { return t_core.MixDown_close(); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_MixDownsetGain(JNIEnv *, jclass, jfloat first, jfloat second) {
  // One bad value refuses both: (1.0, NaN) answers -4 and the first gain is not applied either.
  if (!allFinite({first, second})) return kResultBadArgument;
  return lockedCall(__func__, __LINE__, [&] { return t_core.MixDown_setGain(first, second); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_MixDowngetLevels(JNIEnv *env, jclass, jobject leftRight,
                                                                 jint count) {
  // As the lambda returns nothing, the core's -1 before InitPlayer is not passed on by it.
  return lockedGetter<uint32_t>(env, __func__, __LINE__, leftRight, count, 2,
                                [](uint32_t *out) { t_core.MixDown_getLevels(out); });
}

JNIEXPORT jstring JNICALL Java_model_PlayerNative_MixDownqueryFormats(JNIEnv *env, jclass) {
  return lockedText(env, __func__, __LINE__, &CVTCore::MixDown_queryFormats);
}

JNIEXPORT jstring JNICALL Java_model_PlayerNative_MixDownqueryBitrates(JNIEnv *env, jclass) {
  return lockedText(env, __func__, __LINE__, &CVTCore::MixDown_queryBitrates);
}

JNIEXPORT jstring JNICALL Java_model_PlayerNative_MixDownqueryXMLDescription(JNIEnv *env, jclass) {
  return lockedText(env, __func__, __LINE__, &CVTCore::MixDown_queryXMLDescription);
}

}  // extern "C"
