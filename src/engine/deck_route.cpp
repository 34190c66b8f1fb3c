/*
 * Builds the log texts of deck operations, measuring first and then formatting into a string of
 * that size.
 */
#include "engine/deck_route.hpp"

#include <cstdarg>
#include <cstdio>

namespace deck_route {

namespace {

std::string formatted(const char *format, va_list args) {
  // The measuring pass uses up its argument list, so it runs on a copy and args stays valid for
  // the second pass.
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return {};
  // vsnprintf counts without the terminator it writes: "Stop(2)" gives length 7, a buffer of 8,
  // then a resize to 7.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<size_t>(length));
  return text;
}

bool debugLogging() { return CVTCore::g_bDebug.load(std::memory_order_relaxed); }

}  // namespace

std::string banner(const char *format, ...) {
  if (!debugLogging()) return {};
  va_list args;
  va_start(args, format);
  std::string call = formatted(format, args);
  va_end(args);
  return "\n==========\n" + call + "\n==========\n";
}

std::string logLine(const char *format, ...) {
  if (!debugLogging()) return {};
  va_list args;
  va_start(args, format);
  std::string line = formatted(format, args);
  va_end(args);
  return line;
}

bool engineInitialised() { return CPlayerList::isInitialized(); }

}  // namespace deck_route
