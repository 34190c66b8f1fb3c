// The shape shared by the deck methods of model.PlayerNative: argument
// checks first, then the lock "global" named with the exported method and
// its line, then the engine core; nothing thrown inside crosses into Java.
//
// Threads: the calling Java thread.
#pragma once

#include <jni.h>

#include <cstdint>

#include "engine/jni/jni_args.hpp"
#include "engine/vt_core.hpp"

namespace native_deck {

// Runs `body` (answering an engine code) under "global"; the code reaches
// Java widened with its sign.
template <typename Body>
jlong lockedCall(const char *method, int line, Body &&body) {
  return guardNative<jlong>(method, [&] {
    // One statement at the call's line: the lock is released on it too.
    CritSectScope global(g_GlobalLock, method, kNativeSourceFile, line);
    return global.leaving(static_cast<int64_t>(body()), line);
  });
}

// An output buffer the engine may write `expected` elements of `T` into:
// the count-or-capacity rule, and never a buffer whose known capacity is
// smaller than what would be written into it.
bool outputBufferAccepted(JNIEnv *env, jobject buffer, jint count, jint expected);

// The value a getter writes for Java: the core answers its codes (-1 not
// initialised, -2 no deck) in place of a value, which a polling interface
// would show as a time; those cases write 0. Call under "global", where the
// engine cannot be started or stopped between the check and the call.
int valueOrZero(int deck, int coreAnswer);

// A locked getter that writes into the first elements of a direct buffer and
// answers 1: -4 before the lock when the buffer is refused; with a buffer
// without an address (not direct) nothing is called or written.
template <typename T, typename Body>
jlong lockedGetter(JNIEnv *env, const char *method, int line, jobject buffer, jint count, jint expected,
                   Body &&body) {
  if (!outputBufferAccepted(env, buffer, count, expected)) return kResultBadArgument;
  return guardNative<jlong>(method, [&] {
    CritSectScope global(g_GlobalLock, method, kNativeSourceFile, line);
    if (T *out = directBufferAddress<T>(env, buffer)) body(out);
    return global.leaving(int64_t{kResultOk}, line);
  });
}

}  // namespace native_deck
