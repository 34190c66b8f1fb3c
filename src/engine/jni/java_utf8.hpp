// Java strings as the UTF-8 byte strings that file names are on this
// platform, and back. The JVM's own "UTF" form is modified UTF-8 (a character
// beyond U+FFFF becomes two 3-byte surrogates, U+0000 two bytes), which would
// name another file; this reads and writes the UTF-16 code units and encodes
// them properly.
//
// Threads: the calling Java thread.
#pragma once

#include <jni.h>

#include <cstdint>
#include <optional>
#include <string>

// UTF-8 of UTF-16 code units; an unpaired surrogate becomes U+FFFD.
std::string utf16ToUtf8(const uint16_t *units, size_t count);

// The string's UTF-8 bytes; nothing for a null string (then a
// java.lang.NullPointerException is pending in the caller) or when the
// characters cannot be read.
std::optional<std::string> javaStringUtf8(JNIEnv *env, jstring string);

// The string as a file name to open or create: its UTF-8 bytes, or nothing
// as javaStringUtf8 gives nothing, and nothing for a name holding U+0000. No
// such file can exist, and cut at that zero the name would be another file's
// (one that a writer would overwrite).
std::optional<std::string> javaFileName(JNIEnv *env, jstring name);

// UTF-16 code units of UTF-8 bytes; each byte that does not belong to a
// well-formed sequence (overlong, surrogate, beyond U+10FFFF, cut short)
// becomes U+FFFD.
std::u16string utf8ToUtf16(const std::string &utf8);

// A new Java string holding the text of UTF-8 bytes (such as a device or
// file name), or null with a Java exception pending.
jstring newJavaString(JNIEnv *env, const std::string &utf8);
