// Conventions every native method of model.PlayerNative follows: how Java
// arguments are converted, how the lock "global" is taken, and how nothing
// thrown inside the engine ever crosses into the JVM.
//
// Threads: the calling Java thread.
#pragma once

#include <jni.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "engine/crit_sect.hpp"

// The source file native methods name when they enter "global".
inline constexpr const char *kNativeSourceFile = "../../src/PlayerNative";

// Enters "global" as the scope `nativeGlobalLock`, naming the native method
// (its exported name: the body usually runs in a lambda, where __func__ would
// not tell). Leave it where it is released, as any CritSectScope:
// `CRITSECT_RETURN(nativeGlobalLock, value);` or `CRITSECT_LEAVE(nativeGlobalLock);`.
#define NATIVE_GLOBAL_LOCK(method) CritSectScope nativeGlobalLock(g_GlobalLock, (method), kNativeSourceFile, __LINE__)

// A byte[] path copied into a buffer of length + 1 bytes with a terminating
// zero; a null or empty array gives an empty path. Null only when the copy
// could not be made (memory, or a Java exception is pending).
std::unique_ptr<char[]> getByteArrayElements(JNIEnv *env, jbyteArray array);

// Whether a byte[] path, as getByteArrayElements copied it into `copy`, holds
// a 0 before its end. No file name holds one, and read up to that 0 the path
// would name another file (the part before it): methods answer such a path
// as a file they cannot open, without opening anything.
bool byteArrayPathHoldsZero(JNIEnv *env, jbyteArray array, const char *copy);

// The UTF-8 bytes of a Java string (javaStringUtf8: file names on this
// platform are UTF-8 byte strings, which the JVM's modified UTF-8 is not). A
// U+0000 becomes U+FFFD, as an unpaired surrogate does: no file name holds
// it, and cut at that zero the text would name another file, so such a path
// fails to open with the method's usual code. A null string raises
// java.lang.NullPointerException in the caller; the method then answers -4
// (check ok()).
class JavaStringChars {
 public:
  JavaStringChars(JNIEnv *env, jstring string);
  JavaStringChars(const JavaStringChars &) = delete;
  JavaStringChars &operator=(const JavaStringChars &) = delete;
  bool ok() const { return ok_; }
  const char *c_str() const { return ok_ ? chars_.c_str() : nullptr; }

 private:
  std::string chars_;
  bool ok_ = false;
};

// The count-or-capacity rule of output buffers: a method expecting
// `expected` elements accepts the call when the count argument or the
// buffer's capacity equals it. A null buffer has no capacity.
bool directBufferCountAccepted(JNIEnv *env, jobject buffer, jint count, jint expected);

// Whether every real argument is a number. A NaN or an infinity handed on
// to a unit's parameters poisons its state for as long as it runs (a NaN
// flanger silences its deck until it is switched off), so native methods
// answer -4 for them before anything else.
inline bool allFinite(std::initializer_list<double> values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// The storage of a direct buffer, or null (null buffer, or not direct).
template <typename T>
T *directBufferAddress(JNIEnv *env, jobject buffer) {
  if (!buffer) return nullptr;
  return static_cast<T *>(env->GetDirectBufferAddress(buffer));
}

// Runs the body of a native method answering a jlong (or jint): anything
// thrown inside the engine is logged and answered with a failure code,
// -13 for memory, -5 for everything else.
int64_t nativeFailureCode(const char *method) noexcept;

template <typename Result, typename Body>
Result guardNative(const char *method, Body &&body) noexcept {
  try {
    return static_cast<Result>(body());
  } catch (...) {
    return static_cast<Result>(nativeFailureCode(method));
  }
}

// The same for methods answering a Java string: null on failure.
void logNativeException(const char *method) noexcept;

template <typename Body>
jstring guardNativeString(const char *method, Body &&body) noexcept {
  try {
    return body();
  } catch (...) {
    logNativeException(method);
    return nullptr;
  }
}
