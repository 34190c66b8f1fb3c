// UTF-16 <-> UTF-8 for the JNI layer. Java hands out its strings in UTF-16
// (or in its own "modified" UTF-8, which differs for NUL and for every
// character outside the Basic Multilingual Plane), while the desktop APIs
// take standard UTF-8; converting through UTF-16 keeps every character.
#pragma once

#include <string>
#include <string_view>

namespace deskpanels {

// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// Bytes that are not UTF-8 (a file name from an old disk, say) become U+FFFD
// each, so a result always reaches Java as a valid string.
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace deskpanels
