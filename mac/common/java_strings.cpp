/*
 * Converts text between Java strings and UTF-8, passing through UTF-16 in both directions. The
 * array functions call the single-string ones for each element and stop at the first failure, so a
 * caller gets the whole list or none of it.
 */
#include "java_strings.hpp"

#include "utf.hpp"

namespace deskpanels {

std::optional<std::string> ReadJavaString(JNIEnv* env, jstring text) {
  if (text == nullptr) {
    return std::nullopt;
  }
  const jsize length = env->GetStringLength(text);
  // The length counts UTF-16 units, not characters: one emoji outside the Basic Multilingual Plane
  // takes two.
  std::u16string chars(static_cast<std::size_t>(length), u'\0');
  // GetStringRegion copies without pinning, so there is nothing to release.
  static_assert(sizeof(jchar) == sizeof(char16_t));
  env->GetStringRegion(text, 0, length, reinterpret_cast<jchar*>(chars.data()));
  if (env->ExceptionCheck()) {
    return std::nullopt;
  }
  return Utf16ToUtf8(chars);
}

std::optional<std::vector<std::string>> ReadJavaStringArray(JNIEnv* env, jobjectArray array) {
  std::vector<std::string> texts;
  if (array == nullptr) {
    return texts;
  }
  const jsize count = env->GetArrayLength(array);
  texts.reserve(static_cast<std::size_t>(count));
  for (jsize i = 0; i < count; ++i) {
    auto element = static_cast<jstring>(env->GetObjectArrayElement(array, i));
    if (env->ExceptionCheck()) {
      return std::nullopt;
    }
    std::optional<std::string> text = ReadJavaString(env, element);
    // An array of thousands of types must not run out of local references.
    env->DeleteLocalRef(element);
    // A null element also ends here, but with no Java exception pending, unlike a failed read.
    if (!text) {
      return std::nullopt;
    }
    texts.push_back(std::move(*text));
  }
  return texts;
}

jstring MakeJavaString(JNIEnv* env, const std::string& utf8) {
  // NewStringUTF would expect the JVM's modified UTF-8: characters outside
  // the Basic Multilingual Plane would be refused or garbled.
  const std::u16string chars = Utf8ToUtf16(utf8);
  // The explicit length keeps an embedded NUL from cutting the text short.
  return env->NewString(reinterpret_cast<const jchar*>(chars.data()), static_cast<jsize>(chars.size()));
}

jobjectArray MakeJavaStringArray(JNIEnv* env, const std::vector<std::string>& texts) {
  jclass stringClass = env->FindClass("java/lang/String");
  if (stringClass == nullptr) {
    return nullptr;
  }
  jobjectArray array = env->NewObjectArray(static_cast<jsize>(texts.size()), stringClass, nullptr);
  // Deleting a local reference is allowed while an exception is pending, so this can come before
  // the null check.
  env->DeleteLocalRef(stringClass);
  if (array == nullptr) {
    return nullptr;
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    jstring element = MakeJavaString(env, texts[i]);
    if (element == nullptr) {
      env->DeleteLocalRef(array);
      return nullptr;
    }
    // The array now refers to the string itself, so the local reference can go.
    env->SetObjectArrayElement(array, static_cast<jsize>(i), element);
    env->DeleteLocalRef(element);
  }
  return array;
}

}  // namespace deskpanels
