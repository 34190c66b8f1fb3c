// deskpanels.TestEnvironment: lets a Java test point the process at its own
// XDG folders and display before libDeskPanels first reads them. Java has no
// setenv of its own. Test-only; never part of libDeskPanels.
#include <jni.h>

#include <cstdlib>
#include <string>

namespace {

std::string Read(JNIEnv* env, jstring text) {
  const char* chars = env->GetStringUTFChars(text, nullptr);
  if (chars == nullptr) {
    return {};
  }
  std::string copy = chars;
  env->ReleaseStringUTFChars(text, chars);
  return copy;
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL Java_deskpanels_TestEnvironment_set(JNIEnv* env, jclass, jstring name,
                                                                      jstring value) {
  if (name == nullptr) {
    return -1;
  }
  const std::string key = Read(env, name);
  if (value == nullptr) {
    return unsetenv(key.c_str());
  }
  return setenv(key.c_str(), Read(env, value).c_str(), 1);
}
