// UTF-8 read one character at a time: the one decoder of well-formed UTF-8 that the JSON loader
// and the code page share. Each caller keeps its own way of going on after a malformed
// sequence.
#pragma once

#include <cstddef>
#include <string_view>

namespace quillax::text {

// One character of UTF-8 text: its code point and the bytes it takes. A length of 0 means the
// bytes there are no well-formed character: a stray continuation byte, a lead byte C0, C1 or
// F5-FF, a form cut short by the end of the text or by a byte that does not continue it, an
// overlong form, a surrogate, or a code point beyond U+10FFFF.
struct Utf8Char {
  char32_t code_point = 0;
  std::size_t length = 0;
};

// The character whose first byte is at `pos` (which must be inside `bytes`); an ASCII byte is a
// character of one byte.
Utf8Char utf8_char_at(std::string_view bytes, std::size_t pos);

}  // namespace quillax::text
