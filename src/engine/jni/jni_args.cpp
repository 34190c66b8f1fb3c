/*
 * Turns Java arguments into native buffers and C++ exceptions into log lines and result codes.
 * Failed conversions show up as a null pointer or a false `ok()`, which callers test before using
 * the text.
 */
#include "engine/jni/jni_args.hpp"

#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <utility>

#include "engine/debug_log.hpp"
#include "engine/jni/java_utf8.hpp"
#include "engine/vt_core.hpp"

std::unique_ptr<char[]> getByteArrayElements(JNIEnv *env, jbyteArray array) {
  const jsize length = array ? env->GetArrayLength(array) : 0;
  // Without nothrow, a failed allocation would throw instead of giving the null result.
  std::unique_ptr<char[]> copy(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
  if (!copy) return nullptr;
  if (length > 0) env->GetByteArrayRegion(array, 0, length, reinterpret_cast<jbyte *>(copy.get()));
  if (env->ExceptionCheck()) return nullptr;
  copy[static_cast<size_t>(length)] = '\0';
  return copy;
}

bool byteArrayPathHoldsZero(JNIEnv *env, jbyteArray array, const char *copy) {
  // `strlen` stops at the first zero: four bytes "ab\0c" measure 2, not 4.
  return array && copy && std::strlen(copy) != static_cast<size_t>(env->GetArrayLength(array));
}

JavaStringChars::JavaStringChars(JNIEnv *env, jstring string) {
  std::optional<std::string> utf8 = javaStringUtf8(env, string);
  if (!utf8) return;
  // Standard UTF-8 has a zero byte for U+0000 only.
  for (size_t at = utf8->find('\0'); at != std::string::npos; at = utf8->find('\0', at + 3))
    utf8->replace(at, 1, "\xEF\xBF\xBD");
  chars_ = std::move(*utf8);
  ok_ = true;
}

bool directBufferCountAccepted(JNIEnv *env, jobject buffer, jint count, jint expected) {
  if (count == expected) return true;
  // A buffer that is not direct reports capacity -1.
  return buffer && env->GetDirectBufferCapacity(buffer) == static_cast<jlong>(expected);
}

void logNativeException(const char *method) noexcept {
  try {
    // Rethrows the exception being handled to learn its type, so call this only from inside a
    // catch block; elsewhere `throw;` ends the process.
    throw;
  } catch (const std::exception &e) {
    debugMsg("Exception in %s: %s\n", method, e.what());
  } catch (...) {
    debugMsg("Exception in %s\n", method);
  }
}

int64_t nativeFailureCode(const char *method) noexcept {
  try {
    throw;
  } catch (const std::bad_alloc &) {
    logNativeException(method);
    return kResultOutOfMemory;
  } catch (...) {
    logNativeException(method);
    return kResultNotAvailable;
  }
}
