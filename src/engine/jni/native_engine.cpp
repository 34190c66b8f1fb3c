// Engine set-up and clean-up methods of model.PlayerNative.
#include <jni.h>

#include "analysis/analysis_file.hpp"
#include "build_names.h"
#include "engine/debug_log.hpp"
#include "engine/jni/jni_args.hpp"
#include "engine/vt_core.hpp"
#include "model_PlayerNative.h"

namespace {

// InitPlayer and InitPlayer2 are InitPlayer3 with defaults; the lock is
// taken once, naming the method Java called.
jlong initPlayer(const char *method, jint outputType, jint interpolation, jint rate) {
  // `method` has to come in as an argument, since __func__ in this helper would give its own name
  // for all three exported methods.
  return guardNative<jlong>(method, [&] {
    NATIVE_GLOBAL_LOCK(method);
    // Written under the lock and before the core is called, so this heading comes ahead of
    // anything the core logs while starting.
    debugMsg("Initialize Core Engine version:%s\n", DECKENGINE_VERSION_TEXT);
    debugMsg("========================================\n");
    // The casts keep the bits: 44100 stays 44100, while -1 becomes 4294967295. No range is checked
    // here, so the core's answer in `result` is the only verdict on the three settings.
    const int result = t_core.InitPlayer(static_cast<uint32_t>(outputType), static_cast<uint32_t>(interpolation),
                                         static_cast<uint32_t>(rate));
    CRITSECT_RETURN(nativeGlobalLock, result);
  });
}

}  // namespace

extern "C" {

// Gives the same engine call as InitPlayer3(0, 1, 44100). A changed default must be changed in
// InitPlayer2 as well, which repeats the last two.
JNIEXPORT jlong JNICALL Java_model_PlayerNative_InitPlayer(JNIEnv *, jclass) {
  return initPlayer(__func__, 0, 1, 44100);
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_InitPlayer2(JNIEnv *, jclass, jint outputType) {
  return initPlayer(__func__, outputType, 1, 44100);
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_InitPlayer3(JNIEnv *, jclass, jint outputType, jint interpolation,
                                                            jint rate) {
  return initPlayer(__func__, outputType, interpolation, rate);
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_CleanupPlayer(JNIEnv *, jclass) {
  return guardNative<jlong>(__func__, [method = __func__] {
    // First the analyses, without "global": one whose progress object calls
    // a native method needs that lock to reach its next stop check.
    AnalysesStopped analyses;
    // Declared after `analyses` and so destroyed before it: the lock is already gone when that
    // object ends, also when something throws. Swapping the two would make this thread wait for
    // the analyses while holding the lock they may need.
    NATIVE_GLOBAL_LOCK(method);
    t_core.CleanUp();
    debugMsg("======================\nCleanupPlayer after CleanUp\n=======================\n");
    // The answer is a fixed 1, whatever CleanUp did; only an exception caught by the guard can
    // lead to another result.
    CRITSECT_RETURN(nativeGlobalLock, 1);
  });
}

// The init capture `method = __func__` is evaluated in the exported method, so the lock gets its
// name even though it is taken inside the lambda.
JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetBufferSizes(JNIEnv *, jclass, jint streamBytes,
                                                               jint blockSamples, jint blockCount) {
  return guardNative<jlong>(__func__, [&, method = __func__] {
    NATIVE_GLOBAL_LOCK(method);
    const int result = t_core.SetBufferSizes(static_cast<uint32_t>(streamBytes), static_cast<uint32_t>(blockSamples),
                                             static_cast<uint32_t>(blockCount));
    CRITSECT_RETURN(nativeGlobalLock, result);
  });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetBufferSizesMS(JNIEnv *, jclass, jint streamMs, jint factor) {
  return guardNative<jlong>(__func__, [&, method = __func__] {
    NATIVE_GLOBAL_LOCK(method);
    const int result = t_core.SetBufferSizesMS(static_cast<uint32_t>(streamMs), static_cast<uint32_t>(factor));
    CRITSECT_RETURN(nativeGlobalLock, result);
  });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_ASIOControlPanel(JNIEnv *, jclass) {
  return guardNative<jlong>(__func__, [method = __func__] {
    NATIVE_GLOBAL_LOCK(method);
    CRITSECT_RETURN(nativeGlobalLock, t_core.ASIOControlPanel());
  });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetDebug(JNIEnv *, jclass, jboolean on) {
  return guardNative<jlong>(__func__, [&, method = __func__] {
    NATIVE_GLOBAL_LOCK(method);
    // The flag is a static member of CVTCore, not part of `t_core`, so it can be set before
    // InitPlayer.
    CVTCore::g_bDebug.store(on != 0);
    CRITSECT_RETURN(nativeGlobalLock, 1);
  });
}

}  // extern "C"
