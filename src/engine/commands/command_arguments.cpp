/*
 * Turns argument text into numbers and flags, and values back into reply text; unreadable input
 * yields 0 or false instead of an error.
 */
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "engine/commands/command_row.hpp"

int integerArgument(const std::string &argument) {
  const long value = std::strtol(argument.c_str(), nullptr, 10);
  // Where long is wider than int, a bare cast would wrap: 4294967297 would become 1 instead of
  // INT_MAX.
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

double realArgument(const std::string &argument) { return std::strtod(argument.c_str(), nullptr); }

bool flagArgument(const std::string &argument) { return argument == "true"; }

std::string formatReply(const char *pattern, ...) {
  char text[256];
  va_list args;
  va_start(args, pattern);
  std::vsnprintf(text, sizeof text, pattern, args);
  va_end(args);
  return text;
}
