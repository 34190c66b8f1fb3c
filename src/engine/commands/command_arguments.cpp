#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <locale.h>

#include "engine/commands/command_row.hpp"

int integerArgument(const std::string &argument) {
  const long value = std::strtol(argument.c_str(), nullptr, 10);
  // Where long is wider than int, a bare cast would wrap: 4294967297 would become 1 instead of
  // INT_MAX.
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

namespace {

// Commands are a wire format: "1.5" is one and a half whatever locale the
// process runs in (a JVM starts with the user's, where the decimal point may
// be a comma). Made once; never freed, it lives as long as the library.
locale_t cLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

double realArgument(const std::string &argument) {
  const locale_t c = cLocale();
  return c ? strtod_l(argument.c_str(), nullptr, c) : std::strtod(argument.c_str(), nullptr);
}

bool flagArgument(const std::string &argument) { return argument == "true"; }

std::string formatReply(const char *pattern, ...) {
  char text[256];
  va_list args;
  va_start(args, pattern);
  // Only this thread's locale changes, and only while the reply is printed.
  const locale_t c = cLocale();
  const locale_t previous = c ? uselocale(c) : static_cast<locale_t>(nullptr);
  std::vsnprintf(text, sizeof text, pattern, args);
  if (previous) uselocale(previous);
  va_end(args);
  return text;
}
