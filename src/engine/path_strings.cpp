/*
 * Copies, searches and edits path text byte by byte, keeping no state between calls. Both
 * conversion functions go through one bounded copy, so they give identical bytes in either
 * direction. The search and the strncpy variant do branch on the unicode flag.
 */
#include "engine/path_strings.hpp"

#include <cstring>

namespace {

void boundedCopy(char *destination, size_t capacity, const char *source) {
  if (capacity == 0 || !destination) return;
  if (!source) source = "";
  // One byte is kept back for the terminator: with capacity 4, "abcdef" becomes "abc". A null
  // source gives an empty string.
  const size_t length = strnlen(source, capacity - 1);
  std::memcpy(destination, source, length);
  destination[length] = '\0';
}

}  // namespace

void vt_convCharToUnicode(char *destination, size_t capacity, const char *source, bool) {
  boundedCopy(destination, capacity, source);
}

void vt_convUnicodeToChar(char *destination, size_t capacity, const char *source, bool) {
  boundedCopy(destination, capacity, source);
}

const char *vt_strstr(const char *text, const char *pattern, size_t maxPatternLength, bool unicode) {
  if (!text || !pattern) return nullptr;
  if (!unicode) return std::strstr(text, pattern);
  const size_t length = strnlen(pattern, maxPatternLength);
  if (length == 0) return text;
  for (const char *at = text; *at != '\0'; ++at)
    if (std::strncmp(at, pattern, length) == 0) return at;
  return nullptr;
}

VtCopyResult vt_strncpy(char *destination, size_t capacity, const char *source, bool unicode) {
  if (!destination || !source) return {nullptr, 0};
  const size_t required = 2 * std::strlen(source);
  // For "abc" required is 6: with the flag set, capacity 5 is refused and 6 is copied.
  if (unicode && capacity < required) return {nullptr, required};
  std::strncpy(destination, source, capacity);
  return {destination, required};
}

std::string ReplaceString(const std::string &pattern, const std::string &replacement, std::string subject) {
  // An empty pattern would match everywhere, and with an empty replacement
  // the search would never move on.
  if (pattern.empty()) return subject;
  size_t at = subject.find(pattern);
  while (at != std::string::npos) {
    subject.replace(at, pattern.size(), replacement);
    // Resuming behind the inserted text keeps a growing replacement finite: "a" to "aa" turns
    // "aba" into "aabaa".
    at = subject.find(pattern, at + replacement.size());
  }
  return subject;
}
