#include "utf.hpp"

#include <gtest/gtest.h>

namespace {

using deskpanels::Utf16ToUtf8;
using deskpanels::Utf8ToUtf16;

struct RoundTrip {
  const char* what;
  std::u16string utf16;
  std::string utf8;
};

// Characters of every UTF-8 length, a character outside the BMP (where the
// JVM's modified UTF-8 differs from UTF-8) and an embedded NUL.
TEST(Utf, ConvertsBothWaysWithoutLoss) {
  const RoundTrip cases[] = {
      {"ascii", u"org.example.Player", "org.example.Player"},
      {"two bytes", u"Pl\u00e4tt", "Pl\xc3\xa4tt"},
      {"three bytes", u"\u20ac\u65e5", "\xe2\x82\xac\xe6\x97\xa5"},
      {"four bytes", u"\U0001F3B5.mp3", "\xf0\x9f\x8e\xb5.mp3"},
      {"NUL", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
      {"empty", u"", ""},
  };
  for (const RoundTrip& c : cases) {
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << c.what;
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.what;
  }
}

TEST(Utf, UnpairedSurrogatesBecomeReplacementCharacters) {
  EXPECT_EQ(Utf16ToUtf8(std::u16string{u'a', char16_t(0xD83C)}), "a\xef\xbf\xbd");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t(0xDF75), u'b'}), "\xef\xbf\xbd" "b");
}

// A file name that is not UTF-8 must still reach Java as a valid string, one
// U+FFFD per bad byte, the rest intact.
TEST(Utf, InvalidUtf8BecomesOneReplacementPerByte) {
  const struct {
    const char* what;
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"Latin-1 byte", "caf\xe9.mp3", u"caf\uFFFD.mp3"},
      {"truncated sequence", "a\xe2\x82", u"a\uFFFD\uFFFD"},
      {"overlong slash", "\xc0\xaf", u"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.what;
  }
}

}  // namespace
