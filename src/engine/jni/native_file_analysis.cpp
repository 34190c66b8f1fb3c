// Native methods of model.PlayerNative for files kept open under a handle,
// song length, silence and the waveform overview. Only OpenFileUnicode and
// CloseFile take the lock "global"; the others run beside deck control on
// the calling Java thread.
//
// Threads: the calling Java thread.
#include <jni.h>

#include <cstdio>

#include "analysis/analysis_file.hpp"
#include "engine/jni/jni_args.hpp"
#include "engine/jni/native_deck_call.hpp"
#include "engine/vt_core.hpp"
#include "model_PlayerNative.h"

namespace {

// CalcSongLength's answer for a file the sound system cannot open.
constexpr int64_t kSongLengthFileUnusable = 0;

// The two unsigned 32-bit results (or one) of an analysis in an int buffer,
// or null when the buffer is refused.
uint32_t *resultSlots(JNIEnv *env, jobject buffer, jint count, jint expected) {
  if (!native_deck::outputBufferAccepted(env, buffer, count, expected)) return nullptr;
  return directBufferAddress<uint32_t>(env, buffer);
}

// `zeroInPath`: a byte path holding a 0 (byteArrayPathHoldsZero), answered
// as a file that cannot be opened once the buffer is accepted.
int64_t songLength(JNIEnv *env, const char *method, const char *path, jobject buffer, jint count, bool unicode,
                   bool zeroInPath = false) {
  uint32_t *out = resultSlots(env, buffer, count, 1);
  if (!out || !path) return kResultBadArgument;
  if (zeroInPath) return kSongLengthFileUnusable;
  return guardNative<jlong>(method, [&] { return t_core.CalcSongLength(path, out, unicode); });
}

int64_t silence(JNIEnv *env, const char *method, const char *path, jobject buffer, jint count, float startThreshold,
                float endThreshold, bool zeroInPath = false) {
  uint32_t *out = resultSlots(env, buffer, count, 2);
  if (!out || !path) return kResultBadArgument;
  if (zeroInPath) return kAnalysisCannotOpen;
  std::printf("Trying to calculate silence for: %s array pointers are: %p %p treshhold is %f\n", path,
              static_cast<void *>(out), static_cast<void *>(out + 1), static_cast<double>(startThreshold));
  std::fflush(stdout);
  return guardNative<jlong>(
      method, [&] { return t_core.CalcSilence(path, out, out + 1, startThreshold, endThreshold, false); });
}

}  // namespace

extern "C" {

// The handle of the opened file, or 0 when it could not be opened (a null
// path also raises NullPointerException).
JNIEXPORT jlong JNICALL Java_model_PlayerNative_OpenFileUnicode(JNIEnv *env, jclass, jstring path) {
  return guardNative<jlong>(__func__, [&, method = __func__]() -> int64_t {
    JavaStringChars chars(env, path);
    if (!chars.ok()) return 0;
    NATIVE_GLOBAL_LOCK(method);
    int64_t handle = 0;
    const int result = t_core.OpenFile(chars.c_str(), false, &handle);
    CRITSECT_RETURN(nativeGlobalLock, result == kResultOk ? handle : int64_t{0});
  });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_CloseFile(JNIEnv *, jclass, jlong handle) {
  if (handle == 0) return kAnalysisNoHandle;
  return native_deck::lockedCall(__func__, __LINE__, [&] { return t_core.CloseFile(handle); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_CalcSongLength(JNIEnv *env, jclass, jbyteArray path, jobject lengthMs,
                                                              jint count) {
  return guardNative<jlong>(__func__, [&] {
    auto copy = getByteArrayElements(env, path);
    return songLength(env, "Java_model_PlayerNative_CalcSongLength", copy.get(), lengthMs, count, false,
                      byteArrayPathHoldsZero(env, path, copy.get()));
  });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_CalcSongLengthUnicode(JNIEnv *env, jclass, jstring path,
                                                                     jobject lengthMs, jint count) {
  return guardNative<jlong>(__func__, [&]() -> int64_t {
    JavaStringChars chars(env, path);
    if (!chars.ok()) return kResultBadArgument;
    return songLength(env, "Java_model_PlayerNative_CalcSongLengthUnicode", chars.c_str(), lengthMs, count, true);
  });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_CalcSilence(JNIEnv *env, jclass, jbyteArray path, jobject startEndMs,
                                                           jint count, jfloat startThreshold, jfloat endThreshold) {
  if (!allFinite({startThreshold, endThreshold})) return kResultBadArgument;
  return guardNative<jlong>(__func__, [&] {
    auto copy = getByteArrayElements(env, path);
    return silence(env, "Java_model_PlayerNative_CalcSilence", copy.get(), startEndMs, count, startThreshold,
                   endThreshold, byteArrayPathHoldsZero(env, path, copy.get()));
  });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_CalcSilenceUnicode(JNIEnv *env, jclass, jstring path,
                                                                  jobject startEndMs, jint count,
                                                                  jfloat startThreshold, jfloat endThreshold) {
  return guardNative<jlong>(__func__, [&]() -> int64_t {
    JavaStringChars chars(env, path);
    if (!chars.ok()) return kResultBadArgument;
    if (!allFinite({startThreshold, endThreshold})) return kResultBadArgument;
    return silence(env, "Java_model_PlayerNative_CalcSilenceUnicode", chars.c_str(), startEndMs, count,
                   startThreshold, endThreshold);
  });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_CalcSilenceDBUnicode(JNIEnv *env, jclass, jstring path,
                                                                    jobject startEndMs, jint count,
                                                                    jfloat thresholdDb) {
  return guardNative<jlong>(__func__, [&]() -> int64_t {
    JavaStringChars chars(env, path);
    if (!chars.ok()) return kResultBadArgument;
    if (!allFinite({thresholdDb})) return kResultBadArgument;
    uint32_t *out = resultSlots(env, startEndMs, count, 2);
    if (!out) return kResultBadArgument;
    return t_core.CalcSilenceDB(chars.c_str(), out, out + 1, thresholdDb, false);
  });
}

// The points go into the direct buffer, which must hold `length` bytes.
JNIEXPORT jlong JNICALL Java_model_PlayerNative_CalcWaveForm(JNIEnv *env, jclass, jlong handle, jlong startMs,
                                                            jobject points, jint length, jdouble msPerPoint) {
  if (handle == 0) return kAnalysisNoHandle;
  if (!allFinite({msPerPoint})) return kResultBadArgument;
  return guardNative<jlong>(__func__, [&]() -> int64_t {
    if (length < 0 || !points) return kResultBadArgument;
    auto *out = directBufferAddress<uint8_t>(env, points);
    if (!out || env->GetDirectBufferCapacity(points) < static_cast<jlong>(length)) return kResultBadArgument;
    return t_core.CalcWaveForm(handle, static_cast<uint32_t>(startMs), out, static_cast<uint32_t>(length),
                               msPerPoint);
  });
}

}  // extern "C"
