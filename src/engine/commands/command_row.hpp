// The shape every row of the text-command interface shares, and the
// conversions its arguments go through.
//
// Threads: control threads; the caller holds the lock "global".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

using CommandArguments = std::vector<std::string>;

struct CommandRow {
  const char *word;
  size_t argumentCount;
  std::string (*action)(const CommandArguments &);
  // Whether the walk writes the reply to the debug log as "sRetVal: %s\n";
  // off for the rows that log on their own or do nothing at all.
  bool logsReply = true;
};

// The argument's leading decimal number (blanks and a sign allowed); 0
// without digits, the nearest int when it does not fit.
int integerArgument(const std::string &argument);

// The argument's leading floating-point number, with a decimal point
// whatever the process locale; 0 without one.
double realArgument(const std::string &argument);

// True exactly for the lower-case text "true".
bool flagArgument(const std::string &argument);

// printf-style text of at most 255 characters, reals with a decimal point
// whatever the process locale.
std::string formatReply(const char *pattern, ...) __attribute__((format(printf, 1, 2)));
