// Information methods of model.PlayerNative that touch no engine state, and
// the methods kept for older callers that answer a fixed code. None of them
// takes a lock.
#include <jni.h>
#include <uuid/uuid.h>

#include "build_names.h"
#include "engine/jni/jni_args.hpp"
#include "engine/supported_files.hpp"
#include "model_PlayerNative.h"

extern "C" {

JNIEXPORT jstring JNICALL Java_model_PlayerNative_GetVersion(JNIEnv *env, jclass) {
  return guardNativeString(__func__, [env] { return env->NewStringUTF(DECKENGINE_VERSION_TEXT); });
}

JNIEXPORT jstring JNICALL Java_model_PlayerNative_GetSupportedFiles(JNIEnv *env, jclass) {
  return guardNativeString(__func__, [env] { return env->NewStringUTF(supportedFileTypes()); });
}

// A new random identifier in the usual 8-4-4-4-12 lower-case form.
JNIEXPORT jstring JNICALL Java_model_PlayerNative_getUUID(JNIEnv *env, jclass) {
  return guardNativeString(__func__, [env] {
    uuid_t id;
    uuid_generate(id);
    char text[37];
    uuid_unparse_lower(id, text);
    return env->NewStringUTF(text);
  });
}

// There is no registry on this platform.
JNIEXPORT jstring JNICALL Java_model_PlayerNative_getReg(JNIEnv *env, jclass, jstring) {
  return guardNativeString(__func__, [env] { return env->NewStringUTF(""); });
}

JNIEXPORT jstring JNICALL Java_model_PlayerNative_getRegSubKey(JNIEnv *env, jclass, jstring, jstring) {
  return guardNativeString(__func__, [env] { return env->NewStringUTF(""); });
}

JNIEXPORT jlong JNICALL Java_model_PlayerNative_SetMemDumpDirectory(JNIEnv *, jclass, jstring) { return -25; }

JNIEXPORT jint JNICALL Java_model_PlayerNative_CalcKeyTone(JNIEnv *, jclass, jbyteArray) { return 0; }

JNIEXPORT jlong JNICALL Java_model_PlayerNative_DefineBeatCallback(JNIEnv *, jclass, jobject) { return -5; }

}  // extern "C"
