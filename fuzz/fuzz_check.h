// Checks shared by the fuzz targets: a failed invariant aborts (libFuzzer then saves the input),
// and the GBK character rule the targets judge results by.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace quillax::fuzz {

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

inline void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

// A GBK character is one byte, or a lead byte 0x81-0xFE followed by a trail byte 0x40-0x7E or
// 0x80-0xFE; a lead byte before anything else stands alone.
constexpr bool is_trail_byte(unsigned char c) {
  return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE);
}

inline std::size_t gbk_char_length(std::string_view text, std::size_t pos) {
  if (pos + 1 < text.size() && text::is_lead_byte(static_cast<unsigned char>(text[pos])) &&
      is_trail_byte(static_cast<unsigned char>(text[pos + 1]))) {
    return 2;
  }
  return 1;
}

// Entry i is true when a character starts at byte i; entry size() (the end) is true too.
inline std::vector<bool> gbk_boundaries(std::string_view text) {
  std::vector<bool> at(text.size() + 1, false);
  for (std::size_t pos = 0; pos < text.size(); pos += gbk_char_length(text, pos)) at[pos] = true;
  at[text.size()] = true;
  return at;
}

// The text without a lead byte left standing alone at its end, so that a match of it that
// starts on a character ends on one too.
inline std::string_view without_dangling_lead(std::string_view text) {
  if (text.empty()) return text;
  std::size_t last = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += gbk_char_length(text, pos)) last = pos;
  if (last + 1 == text.size() && text::is_lead_byte(static_cast<unsigned char>(text[last]))) {
    text.remove_suffix(1);
  }
  return text;
}

// Texts hold no zero bytes.
inline std::string without_zeros(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    if (c != '\0') out.push_back(c);
  }
  return out;
}

}  // namespace quillax::fuzz
