// Path-string helpers. Every path-taking engine operation carries a unicode
// flag telling how the path came from Java; on this platform every path is
// a byte string, so the flag only changes what each function states.
#pragma once

#include <cstddef>
#include <string>

// Bounded copies: at most capacity - 1 bytes and a terminator (nothing when
// the capacity is 0). The flag is ignored.
void vt_convCharToUnicode(char *destination, size_t capacity, const char *source, bool unicode);
void vt_convUnicodeToChar(char *destination, size_t capacity, const char *source, bool unicode);

// First occurrence of the pattern in the text (case-sensitive), or null.
// With the flag set only the first maxPatternLength bytes of the pattern
// are searched for.
const char *vt_strstr(const char *text, const char *pattern, size_t maxPatternLength, bool unicode);

// What vt_strncpy did: the destination when it copied, or null and the size
// it would have needed (twice the source length) when it refused.
struct VtCopyResult {
  char *copied;
  size_t required;
};

// With the flag set and a capacity below twice the source length nothing is
// copied. Otherwise a strncpy of capacity bytes: zero-filled, and not
// terminated when the source fills the capacity.
VtCopyResult vt_strncpy(char *destination, size_t capacity, const char *source, bool unicode);

// The subject with every occurrence of the pattern replaced. Text produced by
// a replacement is never searched again. An empty pattern changes nothing.
std::string ReplaceString(const std::string &pattern, const std::string &replacement, std::string subject);
