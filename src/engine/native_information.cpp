// Information methods of model.PlayerNative that touch no engine state.
#include <jni.h>

#include "build_names.h"
#include "model_PlayerNative.h"

extern "C" JNIEXPORT jstring JNICALL Java_model_PlayerNative_GetVersion(JNIEnv *env, jclass) {
  return env->NewStringUTF(DECKENGINE_VERSION_TEXT);
}
