/*
 * Strings from Java are copied out as UTF-16 units and then encoded; text for Java is decoded to
 * units first. Both directions put U+FFFD in place of malformed input and carry on, so a round
 * trip need not return the same bytes. The file-name variant adds one refusal to the plain
 * conversion.
 */
#include "engine/jni/java_utf8.hpp"

#include <vector>

std::string utf16ToUtf8(const uint16_t *units, size_t count) {
  std::string out;
  // Three bytes per unit is the upper bound: a surrogate pair takes four for its two units.
  out.reserve(count * 3);
  for (size_t i = 0; i < count; ++i) {
    uint32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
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
  // The exception stays pending for the Java caller.
  if (env->ExceptionCheck()) return std::nullopt;
  static_assert(sizeof(jchar) == sizeof(uint16_t));
  return utf16ToUtf8(reinterpret_cast<const uint16_t *>(units.data()), units.size());
}

std::u16string utf8ToUtf16(const std::string &utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(utf8[i]); };
  for (size_t i = 0; i < utf8.size();) {
    const uint8_t lead = byte(i);
    size_t length = 0;
    uint32_t c = 0, least = 0;
    if (lead < 0x80) {
      length = 1, c = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, c = lead & 0x1Fu, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, c = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, c = lead & 0x07u, least = 0x10000;
    }
    size_t taken = length > 0 ? 1 : 0;
    while (taken < length && i + taken < utf8.size() && (byte(i + taken) & 0xC0) == 0x80)
      c = (c << 6) | (byte(i + taken++) & 0x3Fu);
    // `least` rejects overlong forms: E0 80 80 decodes to 0, below 0x800.
    if (length == 0 || taken < length || c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out += u'\uFFFD';
      // Only the lead byte is skipped, so the bytes after it are examined afresh: E2 82 41 gives
      // U+FFFD twice, then 'A'.
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      // The reverse of the pairing above: 0x1F600 leaves 0xF600, split into 0x3D and 0x200, so
      // D83D DE00.
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += length;
  }
  return out;
}

jstring newJavaString(JNIEnv *env, const std::string &utf8) {
  const std::u16string units = utf8ToUtf16(utf8);
  static_assert(sizeof(jchar) == sizeof(char16_t));
  return env->NewString(reinterpret_cast<const jchar *>(units.data()), static_cast<jsize>(units.size()));
}

std::optional<std::string> javaFileName(JNIEnv *env, jstring name) {
  std::optional<std::string> utf8 = javaStringUtf8(env, name);
  // Unlike a null string, this refusal leaves no Java exception pending, so the caller must report
  // it itself.
  if (utf8 && utf8->find('\0') != std::string::npos) return std::nullopt;
  return utf8;
}
