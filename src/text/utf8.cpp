/*
 * Decodes one UTF-8 character from its lead byte. The lead picks the length and its payload bits,
 * the first continuation byte is checked against a narrowed range, and each later one must be
 * 10xxxxxx.
 */
#include "text/utf8.h"

namespace quillax::text {

Utf8Char utf8_char_at(std::string_view bytes, std::size_t pos) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = at(pos);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t code = 0;
  // The second byte's range rules out overlong forms, surrogates and what lies past U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {};
  }
  // The length is checked before any byte past pos is read. For E2 82 AC the code goes from 2 to
  // 130 to 8364 (U+20AC).
  if (bytes.size() - pos < length || at(pos + 1) < low || at(pos + 1) > high) return {};
  code = code << 6 | (at(pos + 1) & 0x3F);
  for (std::size_t k = 2; k < length; ++k) {
    if ((at(pos + k) & 0xC0) != 0x80) return {};
    code = code << 6 | (at(pos + k) & 0x3F);
  }
  return {code, length};
}

}  // namespace quillax::text
