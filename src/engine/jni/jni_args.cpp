#include "engine/jni/jni_args.hpp"

#include <exception>
#include <new>

#include "engine/debug_log.hpp"
#include "engine/vt_core.hpp"

std::unique_ptr<char[]> getByteArrayElements(JNIEnv *env, jbyteArray array) {
  const jsize length = array ? env->GetArrayLength(array) : 0;
  std::unique_ptr<char[]> copy(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
  if (!copy) return nullptr;
  if (length > 0) env->GetByteArrayRegion(array, 0, length, reinterpret_cast<jbyte *>(copy.get()));
  if (env->ExceptionCheck()) return nullptr;
  copy[static_cast<size_t>(length)] = '\0';
  return copy;
}

JavaStringChars::JavaStringChars(JNIEnv *env, jstring string) : env_(env), string_(string) {
  if (!string) {
    jclass npe = env->FindClass("java/lang/NullPointerException");
    if (npe) env->ThrowNew(npe, "a path or text argument of a native method is null");
    return;
  }
  chars_ = env->GetStringUTFChars(string, nullptr);
}

JavaStringChars::~JavaStringChars() {
  if (chars_) env_->ReleaseStringUTFChars(string_, chars_);
}

bool directBufferCountAccepted(JNIEnv *env, jobject buffer, jint count, jint expected) {
  if (count == expected) return true;
  return buffer && env->GetDirectBufferCapacity(buffer) == static_cast<jlong>(expected);
}

void logNativeException(const char *method) noexcept {
  try {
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
