// Java strings and string arrays in and out of the JNI layer.
//
// Every function runs on the calling Java thread and leaves no local
// reference behind except the object it returns.
#pragma once

#include <jni.h>

#include <optional>
#include <string>
#include <vector>

namespace deskpanels {

// The string as UTF-8; none when it is null or cannot be read (then the
// JVM has an exception pending).
std::optional<std::string> ReadJavaString(JNIEnv* env, jstring text);

// The elements of a String[] as UTF-8; none when an element is null or
// cannot be read. A null array gives an empty list.
std::optional<std::vector<std::string>> ReadJavaStringArray(JNIEnv* env, jobjectArray array);

// A new Java string; null with an exception pending when the JVM is out of memory.
jstring MakeJavaString(JNIEnv* env, const std::string& utf8);

// A new String[] holding the texts in order; null with an exception pending
// when it cannot be built.
jobjectArray MakeJavaStringArray(JNIEnv* env, const std::vector<std::string>& texts);

}  // namespace deskpanels
