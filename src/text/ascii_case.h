// ASCII case for names on the wire and in local text: schemes, hosts, header names, markers.
// Letters outside ASCII are never changed: GBK has no case, and a trail byte that looks like a
// capital letter is half of another character.
#pragma once

#include <string_view>

#include "text/text.h"

namespace quillax::text {

// The ASCII letter's lower-case form; every other byte as it is.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The local text with its ASCII letters lowered, stepping over double-byte characters whole.
Text ascii_lower(std::string_view text);

// True when two texts are the same bytes but for the case of ASCII letters, compared byte by
// byte (for ASCII names: header names, hosts).
bool equal_ignore_case(std::string_view a, std::string_view b);

}  // namespace quillax::text
