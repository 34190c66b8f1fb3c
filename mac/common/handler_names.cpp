/*
 * Turns names into one canonical form or rejects them with nullopt, using plain ASCII tests that
 * do not depend on the locale.
 */
#include "handler_names.hpp"

namespace deskpanels {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::string> NormalizedExtension(const std::string& extension) {
  std::string name = extension;
  // Only one dot is dropped: "..mp3" becomes ".mp3", and letter case is kept.
  if (!name.empty() && name.front() == '.') {
    name.erase(0, 1);
  }
  // The explicit length 3 keeps the NUL in the search set.
  if (name.empty() || name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
    return std::nullopt;
  }
  return name;
}

std::optional<std::string> NormalizedScheme(const std::string& scheme) {
  if (scheme.empty() || !IsAsciiLetter(scheme.front())) {
    return std::nullopt;
  }
  std::string name;
  name.reserve(scheme.size());
  for (char c : scheme) {
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '+' && c != '-' && c != '.') {
      return std::nullopt;
    }
    name += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return name;
}

}  // namespace deskpanels
