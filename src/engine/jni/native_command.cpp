// Command: the text-command interface's native method.
#include <jni.h>

#include "engine/commands/command_interface.hpp"
#include "engine/jni/java_utf8.hpp"
#include "engine/jni/jni_args.hpp"
#include "engine/vt_core.hpp"
#include "model_PlayerNative.h"

extern "C" JNIEXPORT jstring JNICALL Java_model_PlayerNative_Command(JNIEnv *env, jclass, jstring command) {
  return guardNativeString(__func__, [&, method = __func__]() -> jstring {
    JavaStringChars text(env, command);
    if (!text.ok()) return nullptr;
    std::string reply;
    {
      NATIVE_GLOBAL_LOCK(method);
      reply = runCommand(text.c_str());
      nativeGlobalLock.leave(__LINE__);
    }
    // Replies carry device and drive names, which may hold any character.
    return newJavaString(env, reply);
  });
}
