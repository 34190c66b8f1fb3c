#include "engine/jni/java_utf8.hpp"

#include <vector>

std::string utf16ToUtf8(const uint16_t *units, size_t count) {
  std::string out;
  out.reserve(count * 3);
  for (size_t i = 0; i < count; ++i) {
    uint32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::optional<std::string> javaStringUtf8(JNIEnv *env, jstring string) {
  if (!string) {
    if (jclass npe = env->FindClass("java/lang/NullPointerException"))
      env->ThrowNew(npe, "a path or text argument of a native method is null");
    return std::nullopt;
  }
  const jsize length = env->GetStringLength(string);
  std::vector<jchar> units(static_cast<size_t>(length));
  env->GetStringRegion(string, 0, length, units.data());
  if (env->ExceptionCheck()) return std::nullopt;
  static_assert(sizeof(jchar) == sizeof(uint16_t));
  return utf16ToUtf8(reinterpret_cast<const uint16_t *>(units.data()), units.size());
}
