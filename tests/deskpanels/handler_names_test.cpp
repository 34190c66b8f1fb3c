/*
 * Checks how file extensions and URI schemes are normalised, with std::nullopt as the answer for
 * input that is refused.
 */
#include "handler_names.hpp"

#include <gtest/gtest.h>

namespace {

TEST(HandlerNames, ExtensionsLoseOneLeadingDotAndRefusePaths) {
  // The embedded NUL needs the explicit length 4, and the split literal keeps "\0" and "3" from
  // merging into one octal escape.
  const struct {
    std::string in;
    std::optional<std::string> out;
  } cases[] = {
      {"mp3", "mp3"},           {".mp3", "mp3"},    {"MP3", "MP3"},
      {"tar.gz", "tar.gz"},     {"..mp3", ".mp3"},  {"", std::nullopt},
      {".", std::nullopt},      {"a/b", std::nullopt}, {"a\\b", std::nullopt},
      {std::string("mp\0" "3", 4), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(deskpanels::NormalizedExtension(c.in), c.out) << "'" << c.in << "'";
  }
}

TEST(HandlerNames, SchemesAreLowerCasedAndValidated) {
  // A scheme has to start with a letter: "2fa" is refused, while "x-my.app2" may end in a digit.
  const struct {
    std::string in;
    std::optional<std::string> out;
  } cases[] = {
      {"https", "https"},         {"HTTPS", "https"},        {"svn+ssh", "svn+ssh"},
      {"x-my.app2", "x-my.app2"}, {"", std::nullopt},        {"2fa", std::nullopt},
      {"http:", std::nullopt},    {"a/../b", std::nullopt},  {"sp ace", std::nullopt},
      {"\xc3\xa4pp", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(deskpanels::NormalizedScheme(c.in), c.out) << "'" << c.in << "'";
  }
}

}  // namespace
