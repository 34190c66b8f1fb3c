// Master-bus methods of model.PlayerNative: each reaches the engine core
// operation of the same name (src/master) under the lock "global".
#include <jni.h>

#include <cstdint>

#include "engine/jni/jni_args.hpp"
#include "engine/jni/native_deck_call.hpp"
#include "engine/vt_core.hpp"
#include "model_PlayerNative.h"

using native_deck::lockedCall;
using native_deck::lockedGetter;

extern "C" {

// Passes the gain on unchecked, so any range handling is left to the core operation. The method
// name and line are taken here, outside the lambda, where __func__ still names the native method.
JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetMasterGain(JNIEnv *, jclass, jint gain) {
  return lockedCall(__func__, __LINE__, [&] { return t_core.SetMasterGain(gain); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetMasterVolume(JNIEnv *, jclass, jint volume) {
  return lockedCall(__func__, __LINE__, [&] { return t_core.SetMasterVolume(volume); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetMasterEq(JNIEnv *, jclass, jint band, jint value,
                                                            jboolean enable) {
  // A jboolean is an integer type, so comparing it with 0 turns any nonzero value into true.
  return lockedCall(__func__, __LINE__, [&] { return t_core.SetMasterEq(band, value, enable != 0); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_AddMasterEq(JNIEnv *, jclass, jfloat centre, jfloat bandwidth) {
  // Checked before lockedCall, so a refused call answers -4 without waiting for the lock.
  if (!allFinite({centre, bandwidth})) return kResultBadArgument;
  return lockedCall(__func__, __LINE__, [&] { return t_core.AddMasterEq(centre, bandwidth); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetMasterNormalize(JNIEnv *, jclass, jboolean enable,
                                                                   jfloat fadeTime, jfloat threshold,
                                                                   jfloat maxAmplification) {
  // The three floats are checked even when enable is false: switching off with a NaN fadeTime
  // answers -4 and leaves the normaliser as it was.
  if (!allFinite({fadeTime, threshold, maxAmplification})) return kResultBadArgument;
  return lockedCall(__func__, __LINE__, [&] {
    return t_core.SetMasterNormalize(enable != 0, fadeTime, threshold, maxAmplification);
  });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_GetMasterLevels(JNIEnv *env, jclass, jobject leftRight,
                                                                jint count) {
  // The lambda drops the core's own result code, so that code cannot reach Java through it.
  return lockedGetter<uint32_t>(env, __func__, __LINE__, leftRight, count, 2,
                                [&](uint32_t *out) { t_core.GetMasterLevels(out); });
}

}  // extern "C"
