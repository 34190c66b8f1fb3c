// Deck methods of model.PlayerNative for effects, output levels, automatic
// gain, meters, live tempo and tone, and the normaliser calls over all
// decks. Each reaches the engine core operation of the same name
// (deck_routing_sound.cpp) unless noted.
#include <jni.h>

#include <cstdint>

#include "engine/jni/jni_args.hpp"
#include "engine/jni/native_deck_call.hpp"
#include "engine/vt_core.hpp"
#include "model_PlayerNative.h"

using native_deck::lockedCall;
using native_deck::lockedGetter;

namespace {

// GetTone's text place: the deck writes a 3-character note and its zero.
constexpr size_t kToneTextSize = 255;

}  // namespace

extern "C" {

// __func__ and __LINE__ are passed from here because inside the lambda __func__ would name the
// lambda's own operator() and not the exported method. The value goes to the core as it came: no
// range is checked on this side, so any limit on it has to be kept by the core.
JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetEqLow(JNIEnv *, jclass, jint deck, jint value) {
  return lockedCall(__func__, __LINE__, [&] { return t_core.SetEqLow(deck, value); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetEqMid(JNIEnv *, jclass, jint deck, jint value) {
  return lockedCall(__func__, __LINE__, [&] { return t_core.SetEqMid(deck, value); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetEqHigh(JNIEnv *, jclass, jint deck, jint value) {
  return lockedCall(__func__, __LINE__, [&] { return t_core.SetEqHigh(deck, value); });
}

// A NaN or an infinity is refused before the lock is asked for, so a bad call neither waits for
// other deck controls nor changes the equaliser. Integer setters such as SetEqLow need no such
// check.
JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetEqBandWidth(JNIEnv *, jclass, jint deck, jfloat octaves) {
  if (!allFinite({octaves})) return kResultBadArgument;
  return lockedCall(__func__, __LINE__, [&] { return t_core.SetEqBandWidth(deck, octaves); });
}

// All four values are checked whatever `on` says. A call that switches the echo off with a NaN
// among its values is therefore refused too, and the echo stays as it was.
JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetEcho(JNIEnv *, jclass, jint deck, jboolean on, jdouble value1,
                                                        jdouble value2, jdouble value3, jdouble value4) {
  if (!allFinite({value1, value2, value3, value4})) return kResultBadArgument;
  return lockedCall(__func__, __LINE__,
                    [&] { return t_core.SetEcho(deck, on != 0, value1, value2, value3, value4); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetFlanger(JNIEnv *, jclass, jint deck, jboolean on, jfloat dryMix,
                                                           jfloat wetMix, jfloat depth, jfloat rate) {
  if (!allFinite({dryMix, wetMix, depth, rate})) return kResultBadArgument;
  return lockedCall(__func__, __LINE__, [&] {
    // Widening a float to a double is exact, so values found finite as floats are still finite
    // here and reach the core unrounded.
    return t_core.SetFlanger(deck, on != 0, static_cast<double>(dryMix), static_cast<double>(wetMix),
                             static_cast<double>(depth), static_cast<double>(rate));
  });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetCutOff(JNIEnv *, jclass, jint deck, jint value) {
  return lockedCall(__func__, __LINE__, [&] { return t_core.SetCutOff(deck, value); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetResonance(JNIEnv *, jclass, jint deck, jint value) {
  return lockedCall(__func__, __LINE__, [&] { return t_core.SetResonance(deck, value); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetHighPassCutOff(JNIEnv *, jclass, jint deck, jint value) {
  return lockedCall(__func__, __LINE__, [&] { return t_core.SetHighPassCutOff(deck, value); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetHighPassResonance(JNIEnv *, jclass, jint deck, jint value) {
  return lockedCall(__func__, __LINE__, [&] { return t_core.SetHighPassResonance(deck, value); });
}

// A jboolean is an unsigned byte, and comparing it with 0 turns every non-zero byte into true. The
// same conversion is used for the other switches here.
JNIEXPORT jlong JNICALL Java_model_PlayerNative_EnableLowPass(JNIEnv *, jclass, jint deck, jboolean enable) {
  return lockedCall(__func__, __LINE__, [&] { return t_core.EnableLowPass(deck, enable != 0); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_EnableHighPass(JNIEnv *, jclass, jint deck, jboolean enable) {
  return lockedCall(__func__, __LINE__, [&] { return t_core.EnableHighPass(deck, enable != 0); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_EnableNormalizer(JNIEnv *, jclass, jboolean enable) {
  return lockedCall(__func__, __LINE__, [&] { return t_core.EnableNormalizer(enable != 0); });
}

// One value that is not finite refuses the whole call, so the core never gets a mixture of new and
// unusable settings. There is no deck number to pass because the setting is shared.
JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetNormalizer(JNIEnv *, jclass, jfloat fadeTime, jfloat threshold,
                                                              jfloat maxAmplification) {
  if (!allFinite({fadeTime, threshold, maxAmplification})) return kResultBadArgument;
  return lockedCall(__func__, __LINE__, [&] { return t_core.SetNormalizer(fadeTime, threshold, maxAmplification); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetNormalizerGain(JNIEnv *, jclass, jfloat gain) {
  if (!allFinite({gain})) return kResultBadArgument;
  return lockedCall(__func__, __LINE__, [&] { return t_core.SetNormalizerGain(gain); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetGain(JNIEnv *, jclass, jint deck, jint gain) {
  return lockedCall(__func__, __LINE__, [&] {
    // Nothing the core may answer is passed on: once this call returns, Java gets kResultOk
    // whatever the deck number was. SetPan does the same, while SetVolume hands back the core's
    // own code.
    t_core.SetGain(deck, gain);
    return kResultOk;
  });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetPan(JNIEnv *, jclass, jint deck, jint pan) {
  return lockedCall(__func__, __LINE__, [&] {
    t_core.SetPan(deck, pan);
    return kResultOk;
  });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetVolume(JNIEnv *, jclass, jint deck, jint volume) {
  return lockedCall(__func__, __LINE__, [&] { return t_core.SetVolume(deck, volume); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetVolumeMonitor(JNIEnv *, jclass, jint deck, jint volume) {
  return lockedCall(__func__, __LINE__, [&] { return t_core.SetVolumeMonitor(deck, volume); });
}

// The volume travels through the buffer and the return value only tells whether the call was
// accepted. Unlike GetLength, this does not go through valueOrZero, so whatever number the core
// answers is what Java reads from the first element.
JNIEXPORT jlong JNICALL Java_model_PlayerNative_GetVolume(JNIEnv *env, jclass, jint deck, jobject volume,
                                                          jint count) {
  return lockedGetter<jint>(env, __func__, __LINE__, volume, count, 1,
                            [&](jint *out) { out[0] = t_core.GetVolume(deck); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_GetVolumeMonitor(JNIEnv *env, jclass, jint deck, jobject volume,
                                                                 jint count) {
  return lockedGetter<jint>(env, __func__, __LINE__, volume, count, 1,
                            [&](jint *out) { out[0] = t_core.GetVolumeMonitor(deck); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetMute(JNIEnv *, jclass, jint deck, jboolean mute) {
  return lockedCall(__func__, __LINE__, [&] { return t_core.SetMute(deck, mute != 0); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetMuteMonitor(JNIEnv *, jclass, jint deck, jboolean mute) {
  return lockedCall(__func__, __LINE__, [&] { return t_core.SetMuteMonitor(deck, mute != 0); });
}

// The three gain control methods reach core operations with differently ordered names: enableAGC,
// setAGCAttackDelay and setAGCGainOutputLevel. Search for those when following a call into the
// core.
JNIEXPORT jlong JNICALL Java_model_PlayerNative_AGCenable(JNIEnv *, jclass, jint deck, jboolean enable) {
  return lockedCall(__func__, __LINE__, [&] { return t_core.enableAGC(deck, enable != 0); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_AGCsetAttackDelay(JNIEnv *, jclass, jint deck, jint attackMs,
                                                                  jint delayMs) {
  return lockedCall(__func__, __LINE__, [&] {
    // Java has no unsigned int, so the bits are reinterpreted: 100 stays 100, but -1 arrives as
    // 4294967295. Negative times are not refused on this side.
    return t_core.setAGCAttackDelay(deck, static_cast<uint32_t>(attackMs), static_cast<uint32_t>(delayMs));
  });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_AGCsetOutputLevel(JNIEnv *, jclass, jint deck, jfloat level) {
  if (!allFinite({level})) return kResultBadArgument;
  return lockedCall(__func__, __LINE__, [&] { return t_core.setAGCGainOutputLevel(deck, level); });
}

// Two elements are required because the core fills the array itself through `out`. A direct buffer
// with room for one int is refused before the lock, and nothing is written. The values are
// unsigned, so one above 2147483647 would read as negative in a Java int.
JNIEXPORT jlong JNICALL Java_model_PlayerNative_GetLevels(JNIEnv *env, jclass, jint deck, jobject leftRight,
                                                          jint count) {
  return lockedGetter<uint32_t>(env, __func__, __LINE__, leftRight, count, 2,
                                [&](uint32_t *out) { t_core.GetLevels(deck, out); });
}

// The element type is jfloat, so the Java side has to read the buffer as floats; read as an int,
// the same four bytes give an unrelated number.
JNIEXPORT jlong JNICALL Java_model_PlayerNative_GetBPM(JNIEnv *env, jclass, jint deck, jobject bpm, jint count) {
  return lockedGetter<jfloat>(env, __func__, __LINE__, bpm, count, 1,
                              [&](jfloat *out) { out[0] = t_core.GetBPM(deck); });
}

JNIEXPORT jstring JNICALL Java_model_PlayerNative_GetTone(JNIEnv *env, jclass, jint deck) {
  // Taken outside the lambda so that both the guard and the lock carry the exported method's name.
  const char *method = __func__;
  return guardNativeString(method, [&] {
    // Zero-filled, so that a core call that writes nothing leaves an empty string for Java and not
    // leftover stack bytes.
    char note[kToneTextSize] = {};
    {
      // The lock covers only the copy into `note`. The Java string is made after this block, from
      // the local array, so other deck controls do not wait for a Java allocation.
      CritSectScope global(g_GlobalLock, method, kNativeSourceFile, __LINE__);
      t_core.GetTone(deck, note);
      global.leave(__LINE__);
    }
    // Index 254 is the last of the 255 places. Setting it to zero bounds the text at 254
    // characters even if the array was filled to its end, so NewStringUTF cannot read past it.
    note[kToneTextSize - 1] = '\0';
    // NewStringUTF expects modified UTF-8 and answers null with an OutOfMemoryError pending when
    // it cannot build the string.
    return env->NewStringUTF(note);
  });
}

}  // extern "C"
