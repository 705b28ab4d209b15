// The code-page seam over MultiByteToWideChar / WideCharToMultiByte. The local code page is
// 936 whatever the system's ANSI code page is: the program's texts are GBK everywhere.
#include <climits>
#include <windows.h>

#include "platform/codepage.h"
#include "platform/codepage/four_byte_forms.h"
#include "text/text.h"

namespace quillax::platform {
namespace {

bool known(int code_page) { return code_page == kGbkCodePage || code_page == kUtf8CodePage; }

// Whole-text calls are split so that no length passed to the system exceeds an int.
constexpr std::size_t kPiece = std::size_t{1} << 28;

// Decodes `bytes` strictly; false when any sequence is malformed or has no mapping.
bool decode_strict(std::string_view bytes, int code_page, std::u16string& out) {
  if (bytes.empty()) return true;
  const int in_len = static_cast<int>(bytes.size());
  const int needed = MultiByteToWideChar(static_cast<UINT>(code_page), MB_ERR_INVALID_CHARS,
                                         bytes.data(), in_len, nullptr, 0);
  if (needed <= 0) return false;
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(needed));
  const int written =
      MultiByteToWideChar(static_cast<UINT>(code_page), MB_ERR_INVALID_CHARS, bytes.data(), in_len,
                          reinterpret_cast<wchar_t*>(out.data() + start), needed);
  if (written != needed) {
    out.resize(start);
    return false;
  }
  return true;
}

// The length of the character that starts `bytes` as the code page frames it (the bytes are
// not checked against the mapping, only the shape).
std::size_t frame_length(std::string_view bytes, int code_page) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return 1;
  if (code_page == kGbkCodePage) {
    if (lead == 0x80 || lead == 0xFF || bytes.size() < 2) return 1;
    const auto trail = static_cast<unsigned char>(bytes[1]);
    const bool trail_ok = (trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFE);
    return trail_ok ? 2 : 1;
  }
  // UTF-8: the lead byte's length, cut short at the first byte that does not continue it.
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  std::size_t have = 1;
  while (have < length && have < bytes.size() &&
         (static_cast<unsigned char>(bytes[have]) & 0xC0) == 0x80) {
    ++have;
  }
  return have;
}

bool is_high(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

bool encode_strict(std::u16string_view wide, int code_page, std::string& out);

// The code point as UTF-16.
std::u16string code_units(char32_t code_point) {
  if (code_point < 0x10000) return std::u16string(1, static_cast<char16_t>(code_point));
  code_point -= 0x10000;
  return {static_cast<char16_t>(0xD800 + (code_point >> 10)),
          static_cast<char16_t>(0xDC00 + (code_point & 0x3FF))};
}

// Whether code page 936 holds `unit`, as the system converts it; for kept_in_four_bytes.
bool in_gbk(char16_t unit) {
  std::string ignored;
  return encode_strict(std::u16string_view(&unit, 1), kGbkCodePage, ignored);
}

// Decodes one character at a time: a sequence that fails becomes U+FFFD. In 936 a four-byte
// form is read as its character when wide_to_multibyte_keeping would write that character so.
void decode_each(std::string_view bytes, int code_page, std::u16string& out) {
  while (!bytes.empty()) {
    if (code_page == kGbkCodePage) {
      const long code_point = text::four_byte_form_at(bytes, 0);
      if (code_point >= 0 && kept_in_four_bytes(static_cast<char32_t>(code_point), in_gbk)) {
        out += code_units(static_cast<char32_t>(code_point));
        bytes.remove_prefix(text::kFourByteFormLength);
        continue;
      }
    }
    const std::size_t length = frame_length(bytes, code_page);
    if (!decode_strict(bytes.substr(0, length), code_page, out)) out.push_back(u'\uFFFD');
    bytes.remove_prefix(length);
  }
}

// Encodes `wide` strictly; false when any character has no form in the code page.
bool encode_strict(std::u16string_view wide, int code_page, std::string& out) {
  if (wide.empty()) return true;
  const int in_len = static_cast<int>(wide.size());
  const auto* in = reinterpret_cast<const wchar_t*>(wide.data());
  BOOL used_default = FALSE;
  const DWORD flags = code_page == kUtf8CodePage ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL* used = code_page == kUtf8CodePage ? nullptr : &used_default;
  const int needed = WideCharToMultiByte(static_cast<UINT>(code_page), flags, in, in_len, nullptr,
                                         0, nullptr, used);
  if (needed <= 0 || used_default) return false;
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(needed));
  const int written = WideCharToMultiByte(static_cast<UINT>(code_page), flags, in, in_len,
                                          out.data() + start, needed, nullptr, used);
  if (written != needed || used_default) {
    out.resize(start);
    return false;
  }
  return true;
}

// Encodes one character (a surrogate pair counts as one) at a time: one that fails becomes "?",
// or with `keep` in 936 its four-byte form when it has one.
void encode_each(std::u16string_view wide, int code_page, bool keep, std::string& out) {
  while (!wide.empty()) {
    const std::size_t length = is_high(wide[0]) && wide.size() > 1 && is_low(wide[1]) ? 2 : 1;
    const bool lone = length == 1 && (is_high(wide[0]) || is_low(wide[0]));
    if (lone || !encode_strict(wide.substr(0, length), code_page, out)) {
      const char32_t code_point =
          length == 2 ? 0x10000 + ((wide[0] - 0xD800) << 10) + (wide[1] - 0xDC00) : wide[0];
      if (keep && code_page == kGbkCodePage && !lone && code_point != 0xFFFD) {
        text::append_four_byte_form(out, code_point);
      } else {
        out.push_back('?');
      }
    }
    wide.remove_prefix(length);
  }
}

std::string encode(std::u16string_view wide, int code_page, bool keep) {
  std::string out;
  if (!known(code_page)) {
    for (char16_t c : wide) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
  }
  out.reserve(wide.size() * 2);
  while (!wide.empty()) {
    std::size_t size = std::min(wide.size(), kPiece);
    if (size < wide.size() && is_high(wide[size - 1])) --size;
    const std::u16string_view piece = wide.substr(0, size);
    if (!encode_strict(piece, code_page, out)) encode_each(piece, code_page, keep, out);
    wide.remove_prefix(size);
  }
  return out;
}

}  // namespace

std::u16string multibyte_to_wide(std::string_view bytes, int code_page) {
  std::u16string out;
  if (!known(code_page)) {
    for (unsigned char c : bytes) out.push_back(c < 0x80 ? char16_t{c} : u'\uFFFD');
    return out;
  }
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    // A piece ends on a character boundary, so no character is cut in two.
    std::size_t size = std::min(bytes.size(), kPiece);
    if (size < bytes.size()) {
      std::size_t at = 0;
      while (at < size) at += frame_length(bytes.substr(at), code_page);
      size = at;
    }
    const std::string_view piece = bytes.substr(0, size);
    // The whole piece at once when it is clean; character by character only when it is not.
    if (!decode_strict(piece, code_page, out)) decode_each(piece, code_page, out);
    bytes.remove_prefix(size);
  }
  return out;
}

std::string wide_to_multibyte(std::u16string_view wide, int code_page) {
  return encode(wide, code_page, false);
}

std::string wide_to_multibyte_keeping(std::u16string_view wide, int code_page) {
  return encode(wide, code_page, true);
}

}  // namespace quillax::platform
