/*
 * Lowers ASCII letters in local text, stepping by character so no trail byte changes, and compares
 * names byte by byte without case.
 */
#include "text/ascii_case.h"

#include <algorithm>

namespace quillax::text {

Text ascii_lower(std::string_view text) {
  Text out(text);
  for (std::size_t pos = 0; pos < out.size(); pos += char_length(out, pos)) {
    out[pos] = ascii_lower(out[pos]);
  }
  return out;
}

bool equal_ignore_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace quillax::text
