/*
 * Checks how a display name is picked from a passwd GECOS field, with the login name as fallback.
 */
#include "account_name.hpp"

#include <gtest/gtest.h>

namespace {

TEST(AccountName, FullNameIsTheFirstGecosFieldElseTheLoginName) {
  // In a GECOS field "&" stands for the capitalised login name, so "& Smith" with "ada" gives "Ada
  // Smith".
  const struct {
    const char* gecos;
    const char* login;
    const char* expected;
  } cases[] = {
      {"Ada Lovelace", "ada", "Ada Lovelace"},
      {"Ada Lovelace,Room 4,555-1234,,", "ada", "Ada Lovelace"},
      {"J\xc3\xbcrgen M\xc3\xbcller,,,", "jm", "J\xc3\xbcrgen M\xc3\xbcller"},
      {"& Smith", "ada", "Ada Smith"},
      {"", "ada", "ada"},
      {",,,", "ada", "ada"},
      {"   ", "ada", "ada"},
      {"  Ada  ,x", "ada", "Ada"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(deskpanels::account::FullNameFromGecos(c.gecos, c.login), c.expected) << "'" << c.gecos << "'";
  }
}

}  // namespace
