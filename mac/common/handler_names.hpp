// What the Java side passes as an extension or URL scheme, made into the
// form every platform call expects, or refused before it reaches one.
#pragma once

#include <optional>
#include <string>

namespace deskpanels {

// "mp3" and ".mp3" both give "mp3"; empty names and names holding a path
// separator or NUL give none.
std::optional<std::string> NormalizedExtension(const std::string& extension);

// A URL scheme (letter, then letters, digits, '+', '-', '.') in lower case,
// as schemes compare without case; anything else gives none, so that no
// "x-scheme-handler/../.." or similar ever reaches the desktop.
std::optional<std::string> NormalizedScheme(const std::string& scheme);

}  // namespace deskpanels
