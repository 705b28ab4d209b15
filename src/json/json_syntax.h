// The characters of JSON text that its reader and its writer both go by. Internal to src/json.
#pragma once

#include <algorithm>
#include <string_view>
#include <utility>

namespace quillax::json {

constexpr bool is_json_space(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// True for a text of JSON white space only (the empty text included).
inline bool is_blank(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), is_json_space);
}

// The one-letter escapes JSON and script strings share: letter and character.
inline constexpr std::pair<char16_t, char16_t> kShortEscapes[] = {
    {u'b', u'\b'}, {u't', u'\t'}, {u'n', u'\n'}, {u'f', u'\f'}, {u'r', u'\r'},
};

// The character a one-letter escape stands for, or 0.
constexpr char16_t unescape_letter(char16_t letter) {
  for (const auto& [l, c] : kShortEscapes) {
    if (l == letter) return c;
  }
  return 0;
}

// The letter that escapes a character, or 0.
constexpr char16_t escape_letter(char16_t c) {
  for (const auto& [l, ch] : kShortEscapes) {
    if (ch == c) return l;
  }
  return 0;
}

}  // namespace quillax::json
