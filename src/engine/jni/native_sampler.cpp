// Sampler methods of model.PlayerNative: each reaches the engine core
// operation of the same name (src/master/sampler.cpp).
#include <jni.h>

#include <cstdint>

#include "engine/jni/jni_args.hpp"
#include "engine/jni/native_deck_call.hpp"
#include "engine/vt_core.hpp"
#include "model_PlayerNative.h"

using native_deck::lockedCall;

namespace {

// LoadSample's answer for a file it cannot open.
constexpr int64_t kSampleFileUnusable = -16;

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetupSampler(JNIEnv *, jclass, jint card) {
  return lockedCall(__func__, __LINE__, [&] { return t_core.SetupSampler(card); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_LoadSample(JNIEnv *env, jclass, jint slot, jbyteArray path) {
  // Two layers: guardNative wraps the whole body, while lockedCall takes the lock just for the
  // load. Fetching and checking the path happens outside the lock, so it does not delay other
  // callers.
  return guardNative<jlong>(__func__, [&, method = __func__]() -> int64_t {
    std::unique_ptr<char[]> copy = getByteArrayElements(env, path);
    // Without a copy the answer is -13 whatever the cause, and this test must come before the next
    // one, which reads the copied bytes.
    if (!copy) return kResultOutOfMemory;
    // Refused before the engine: the slot keeps the sound it holds.
    if (byteArrayPathHoldsZero(env, path, copy.get())) return kSampleFileUnusable;
    // The false tells the core that the path came as a byte array; LoadSampleUnicode passes true
    // for a Java string. The copy is freed when the outer lambda ends, so it outlasts the load but
    // not this method.
    return lockedCall(method, __LINE__, [&] { return t_core.LoadSample(slot, copy.get(), false); });
  });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_LoadSampleUnicode(JNIEnv *env, jclass, jint slot, jstring path) {
  return guardNative<jlong>(__func__, [&, method = __func__]() -> int64_t {
    // This object owns the characters c_str() points to, so it must be declared outside the locked
    // lambda and live until lockedCall has returned. When ok() is false the answer is -4 and the
    // slot is left as it was.
    JavaStringChars chars(env, path);
    if (!chars.ok()) return kResultBadArgument;
    return lockedCall(method, __LINE__, [&] { return t_core.LoadSample(slot, chars.c_str(), true); });
  });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_UnloadSample(JNIEnv *, jclass, jint slot) {
  return lockedCall(__func__, __LINE__, [&] { return t_core.UnloadSample(slot); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_PlaySample(JNIEnv *, jclass, jint slot, jboolean paused) {
  // Any nonzero jboolean counts as paused.
  return lockedCall(__func__, __LINE__, [&] { return t_core.PlaySample(slot, paused != 0); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetSampleVolume(JNIEnv *, jclass, jint slot, jint volume) {
  return lockedCall(__func__, __LINE__, [&] { return t_core.SetSampleVolume(slot, volume); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetSamplePosition(JNIEnv *, jclass, jint slot, jint position) {
  return lockedCall(__func__, __LINE__, [&] { return t_core.SetSamplePosition(slot, position); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetSampleMode(JNIEnv *, jclass, jint slot, jboolean loop) {
  return lockedCall(__func__, __LINE__, [&] { return t_core.SetSampleMode(slot, loop != 0); });
}

// Without "global": the application polls it while other calls hold that
// lock; the slot's own lock keeps the read safe.
JNIEXPORT jlong JNICALL Java_model_PlayerNative_GetSamplePosition(JNIEnv *env, jclass, jint slot, jobject position,
                                                                  jint count) {
  // Checked ahead of everything else, for room for one value, so a refused buffer answers -4
  // whatever the slot number is.
  if (!native_deck::outputBufferAccepted(env, position, count, 1)) return kResultBadArgument;
  return guardNative<jlong>(__func__, [&]() -> int64_t {
    auto *out = directBufferAddress<uint32_t>(env, position);
    // A buffer that passed the check but yields no address leaves nowhere to write. The core is
    // then not asked at all, so a 1 from here says nothing about the slot.
    if (!out) return kResultOk;
    return t_core.GetSamplePosition(slot, out);
  });
}

}  // extern "C"
