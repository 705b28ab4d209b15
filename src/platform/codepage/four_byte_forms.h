// Which characters code page 936 keeps in a four-byte form (text/text.h), one rule for every
// backend's converter: each says only whether GBK holds a character, as its own tables or the
// system know it.
#pragma once

namespace quillax::platform {

// True for a code point that travels in a four-byte form: one GBK lacks, other than a surrogate
// and U+FFFD. `in_gbk(unit)` says whether GBK holds the character `unit`; it is asked only for
// one from U+0080 on below U+10000, never a surrogate or U+FFFD.
template <typename InGbk>
bool kept_in_four_bytes(char32_t code_point, const InGbk& in_gbk) {
  if (code_point >= 0x10000) return true;
  if (code_point < 0x80 || (code_point >= 0xD800 && code_point <= 0xDFFF) || code_point == 0xFFFD) {
    return false;
  }
  return !in_gbk(static_cast<char16_t>(code_point));
}

}  // namespace quillax::platform
