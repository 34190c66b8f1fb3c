/*
 * Exercises the bounded copy, conversion, search and replace helpers on plain char buffers,
 * without starting the engine. The boolean flag means something different in each: the copy
 * demands twice the source length as capacity, the search cuts the pattern to the given count, and
 * the conversions give the same result either way. Buffers are prefilled with '#', so bytes left
 * alone can be told from zeros written.
 */
#include "engine/path_strings.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

TEST(VtStrncpy, FlagSetRefusesACapacityBelowTwiceTheSource) {
  const std::string source(200, 's');
  std::vector<char> destination(255, '#');
  // 200 characters need 2 * 200 = 400, more than the 255 available, so the call reports 400 and
  // writes nothing.
  const VtCopyResult result = vt_strncpy(destination.data(), destination.size(), source.c_str(), true);
  EXPECT_EQ(result.copied, nullptr);
  EXPECT_EQ(result.required, 400u);
  EXPECT_EQ(std::string(destination.begin(), destination.end()), std::string(255, '#'));
}

TEST(VtStrncpy, FlagClearCopiesAndZeroFills) {
  const std::string source(200, 's');
  std::vector<char> destination(255, '#');
  const VtCopyResult result = vt_strncpy(destination.data(), destination.size(), source.c_str(), false);
  EXPECT_EQ(result.copied, destination.data());
  EXPECT_EQ(std::string(destination.data(), 200), source);
  // The 55 bytes after the text are zeroed too, not just the first.
  for (size_t i = 200; i < destination.size(); ++i) EXPECT_EQ(destination[i], '\0') << i;
}

// Capacity 4 takes "abcd" with no room for a zero, so a caller that needs a terminated string must
// leave space for it.
TEST(VtStrncpy, ASourceThatFillsTheCapacityIsNotTerminated) {
  char destination[5] = {'#', '#', '#', '#', '#'};
  vt_strncpy(destination, 4, "abcdef", false);
  EXPECT_EQ(std::string(destination, 5), "abcd#");
  // With the flag set a capacity of twice the length is enough.
  char wide[6] = {'#', '#', '#', '#', '#', '#'};
  EXPECT_EQ(vt_strncpy(wide, 6, "abc", true).copied, wide);
  // The explicit length keeps the three zeros, which a plain literal would lose.
  EXPECT_EQ(std::string(wide, 6), std::string("abc\0\0\0", 6));
}

TEST(VtConv, CopiesAreBoundedAndTerminated) {
  struct Case {
    size_t capacity;
    const char *source;
    std::string expected;
  };
  // Capacity includes the terminator: 4 keeps three characters, and 1 leaves an empty string.
  for (const Case &c : {Case{4, "abcdef", "abc"}, Case{10, "abc", "abc"}, Case{1, "abc", ""}}) {
    for (bool flag : {false, true}) {
      std::vector<char> a(c.capacity + 1, '#'), b(c.capacity + 1, '#');
      vt_convCharToUnicode(a.data(), c.capacity, c.source, flag);
      vt_convUnicodeToChar(b.data(), c.capacity, c.source, flag);
      EXPECT_EQ(std::string(a.data()), c.expected);
      EXPECT_EQ(std::string(b.data()), c.expected);
      EXPECT_EQ(a[c.capacity], '#') << "wrote past the capacity";
    }
  }
  // With capacity 0 not even a terminator may be written.
  char untouched = '#';
  vt_convCharToUnicode(&untouched, 0, "abc", false);
  EXPECT_EQ(untouched, '#');
}

TEST(VtStrstr, FlagLimitsThePatternLength) {
  const char *text = "/music/abcz.mp3";
  // With the flag clear the count is ignored and all of "abcdef" is sought; with it set only "abc"
  // is, found after the seven characters of "/music/".
  EXPECT_EQ(vt_strstr(text, "abcdef", 3, false), nullptr);
  EXPECT_EQ(vt_strstr(text, "abcdef", 3, true), text + 7);
  EXPECT_EQ(vt_strstr(text, "abc", 100, false), text + 7);
  EXPECT_EQ(vt_strstr(text, "ABC", 3, true), nullptr) << "case-sensitive";
}

TEST(ReplaceString, ReplacesEveryOccurrenceWithoutRescanningReplacements) {
  struct Case {
    std::string pattern, replacement, subject, expected;
  };
  // In "aabb" the match at index 1 is removed and the outer letters join to "ab", which a rescan
  // would remove as well.
  const Case cases[] = {
      {"x", "xx", "xyx", "xxyxx"},        // a replacement is never searched again
      {"ab", "", "aabb", "ab"},           // text joined by a removal is not searched again either
      {"q", "z", "abc", "abc"},           // no occurrence: unchanged
      {"/", "\\", "a/b/c", "a\\b\\c"},    // every occurrence
      {"", "z", "abc", "abc"},            // an empty pattern changes nothing
      {"abc", "d", "abc", "d"},           // the whole subject
  };
  for (const Case &c : cases)
    EXPECT_EQ(ReplaceString(c.pattern, c.replacement, c.subject), c.expected)
        << c.pattern << " -> " << c.replacement << " in " << c.subject;
}
