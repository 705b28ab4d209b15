// The code-page seam on POSIX.
//
// GBK (code page 936) goes through two tables built once from glibc's CP936 converter. The
// codes glibc leaves undefined are mapped the way Windows' code page 936 maps them: the three
// user-defined areas and the other unassigned codes become private-use characters, and those
// characters go back to their codes, so every GBK pair round-trips and none ever comes out as
// an ASCII byte. UTF-8 is converted here directly. Both directions take time linear in their
// input, however much of it cannot be converted.
#include <array>
#include <cstdint>
#include <vector>

#include <iconv.h>

#include "platform/codepage.h"
#include "platform/codepage/four_byte_forms.h"
#include "text/text.h"
#include "text/utf8.h"

namespace quillax::platform {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';

constexpr bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool is_low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A block of GBK codes: lead bytes and trail bytes from..to, taken row by row.
struct CodeBlock {
  unsigned char lead_from, lead_to, trail_from, trail_to;
};

// Windows' private-use assignments, in its order from U+E000 on: the user-defined areas
// AAA1-AFFE (U+E000-U+E233), F8A1-FEFE (U+E234-U+E4C5) and A140-A7A0 (U+E4C6-U+E765), then
// the remaining unassigned codes one by one (U+E766-U+E864).
constexpr CodeBlock kUserDefinedAreas[] = {
    {0xAA, 0xAF, 0xA1, 0xFE},
    {0xF8, 0xFE, 0xA1, 0xFE},
    {0xA1, 0xA7, 0x40, 0xA0},
};
constexpr CodeBlock kUnassignedCodes[] = {
    {0xA2, 0xA2, 0xAB, 0xB0}, {0xA2, 0xA2, 0xE3, 0xE4}, {0xA2, 0xA2, 0xEF, 0xF0},
    {0xA2, 0xA2, 0xFD, 0xFE}, {0xA4, 0xA4, 0xF4, 0xFE}, {0xA5, 0xA5, 0xF7, 0xFE},
    {0xA6, 0xA6, 0xB9, 0xC0}, {0xA6, 0xA6, 0xD9, 0xDF}, {0xA6, 0xA6, 0xEC, 0xED},
    {0xA6, 0xA6, 0xF3, 0xF3}, {0xA6, 0xA6, 0xF6, 0xFE}, {0xA7, 0xA7, 0xC2, 0xD0},
    {0xA7, 0xA7, 0xF2, 0xFE}, {0xA8, 0xA8, 0x96, 0xA0}, {0xA8, 0xA8, 0xBC, 0xBC},
    {0xA8, 0xA8, 0xBF, 0xBF}, {0xA8, 0xA8, 0xC1, 0xC4}, {0xA8, 0xA8, 0xEA, 0xFE},
    {0xA9, 0xA9, 0x58, 0x58}, {0xA9, 0xA9, 0x5B, 0x5B}, {0xA9, 0xA9, 0x5D, 0x5F},
    {0xA9, 0xA9, 0x89, 0x95}, {0xA9, 0xA9, 0x97, 0xA3}, {0xA9, 0xA9, 0xF0, 0xFE},
    {0xD7, 0xD7, 0xFA, 0xFE}, {0xFE, 0xFE, 0x50, 0x7E}, {0xFE, 0xFE, 0x80, 0xA0},
};
constexpr char16_t kFirstPrivateUse = 0xE000;

// Both directions of code page 936. A zero entry means "no mapping" (U+0000 and byte 0 are
// handled before any lookup).
struct GbkTables {
  std::vector<char16_t> to_wide = std::vector<char16_t>(0x10000);  // (lead << 8 | trail) or byte
  std::vector<std::uint16_t> to_gbk = std::vector<std::uint16_t>(0x10000);  // code unit -> code
};

// The character glibc's converter gives for the GBK code `bytes`, or 0.
char16_t iconv_decode(iconv_t cd, const char* bytes, std::size_t size) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(bytes);
  std::size_t in_left = size;
  unsigned char out[8];
  char* outp = reinterpret_cast<char*>(out);
  std::size_t out_left = sizeof out;
  if (iconv(cd, &in, &in_left, &outp, &out_left) == static_cast<std::size_t>(-1)) return 0;
  if (in_left != 0 || sizeof out - out_left != 2) return 0;
  return static_cast<char16_t>(out[0] | (out[1] << 8));
}

GbkTables build_gbk_tables() {
  GbkTables t;
  for (unsigned c = 0; c < 0x80; ++c) t.to_wide[c] = static_cast<char16_t>(c);
  const iconv_t cd = iconv_open("UTF-16LE", "CP936");
  if (cd != reinterpret_cast<iconv_t>(-1)) {
    for (unsigned c = 0x80; c <= 0xFF; ++c) {
      const char byte = static_cast<char>(c);
      t.to_wide[c] = iconv_decode(cd, &byte, 1);
    }
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
        if (!text::is_trail_byte(static_cast<unsigned char>(trail))) continue;
        const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        t.to_wide[lead << 8 | trail] = iconv_decode(cd, pair, 2);
      }
    }
    iconv_close(cd);
  }
  char16_t next = kFirstPrivateUse;
  const auto assign = [&](const CodeBlock& block) {
    for (unsigned lead = block.lead_from; lead <= block.lead_to; ++lead) {
      for (unsigned trail = block.trail_from; trail <= block.trail_to; ++trail) {
        if (text::is_trail_byte(static_cast<unsigned char>(trail)))
          t.to_wide[lead << 8 | trail] = next++;
      }
    }
  };
  for (const CodeBlock& block : kUserDefinedAreas) assign(block);
  for (const CodeBlock& block : kUnassignedCodes) assign(block);
  // The reverse table; where two codes gave one character, the first code keeps it.
  for (unsigned code = 0x80; code <= 0xFFFF; ++code) {
    const char16_t wide = t.to_wide[code];
    if (wide >= 0x80 && t.to_gbk[wide] == 0) t.to_gbk[wide] = static_cast<std::uint16_t>(code);
  }
  return t;
}

const GbkTables& gbk_tables() {
  static const GbkTables tables = build_gbk_tables();
  return tables;
}

// A malformed or incomplete sequence becomes one U+FFFD; it ends at its first byte, or, when
// that byte starts a multi-byte form, after the continuation bytes that follow it (three at
// most).
std::u16string utf8_to_wide(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const auto continuation = [&](std::size_t i) {
    return i < bytes.size() && (at(i) & 0xC0) == 0x80;
  };
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const unsigned char lead = at(pos);
    if (lead < 0x80) {
      out.push_back(lead);
      ++pos;
      continue;
    }
    const text::Utf8Char c = text::utf8_char_at(bytes, pos);
    if (c.length == 0) {
      out.push_back(kReplacement);
      ++pos;
      if (lead >= 0xC0) {
        for (int k = 0; k < 3 && continuation(pos); ++k) ++pos;
      }
      continue;
    }
    char32_t code = c.code_point;
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    pos += c.length;
  }
  return out;
}

// A lone surrogate becomes "?".
std::string wide_to_utf8(std::u16string_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t code = wide[i];
    if (is_high_surrogate(wide[i]) && i + 1 < wide.size() && is_low_surrogate(wide[i + 1])) {
      code = 0x10000 + ((code - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    } else if (is_high_surrogate(wide[i]) || is_low_surrogate(wide[i])) {
      out.push_back('?');
      continue;
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | code >> 6));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | code >> 12));
      out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | code >> 18));
      out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

// Whether GBK holds `unit`, for kept_in_four_bytes.
auto held_by(const GbkTables& t) {
  return [&t](char16_t unit) { return t.to_gbk[unit] != 0; };
}

void append_code_point(std::u16string& out, char32_t code_point) {
  if (code_point < 0x10000) {
    out.push_back(static_cast<char16_t>(code_point));
    return;
  }
  code_point -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
}

// A lead byte without a trail byte after it, and a byte glibc cannot read alone, become
// U+FFFD; the byte after a lone lead byte is read on its own. A four-byte form is read as its
// character only when wide_to_gbk would write that character so.
std::u16string gbk_to_wide(std::string_view bytes) {
  const GbkTables& t = gbk_tables();
  std::u16string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[pos]);
    if (c < 0x80) {
      out.push_back(c);
      ++pos;
      continue;
    }
    if (text::is_lead_byte(c) && pos + 1 < bytes.size()) {
      const auto next = static_cast<unsigned char>(bytes[pos + 1]);
      if (text::is_trail_byte(next)) {
        const char16_t wide = t.to_wide[c << 8 | next];
        out.push_back(wide != 0 ? wide : kReplacement);
        pos += 2;
        continue;
      }
      const long code_point = text::four_byte_form_at(bytes, pos);
      if (code_point >= 0 && kept_in_four_bytes(static_cast<char32_t>(code_point), held_by(t))) {
        append_code_point(out, static_cast<char32_t>(code_point));
        pos += text::kFourByteFormLength;
        continue;
      }
    }
    out.push_back(t.to_wide[c] != 0 ? t.to_wide[c] : kReplacement);
    ++pos;
  }
  return out;
}

// A character without a GBK form becomes "?", a surrogate pair one "?"; with `keep`, such a
// character becomes its four-byte form instead, except for a lone surrogate and U+FFFD.
std::string wide_to_gbk(std::u16string_view wide, bool keep) {
  const GbkTables& t = gbk_tables();
  std::string out;
  out.reserve(wide.size() * 2);
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const char16_t c = wide[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    char32_t code_point = c;
    if (is_high_surrogate(c) && i + 1 < wide.size() && is_low_surrogate(wide[i + 1])) {
      code_point = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
    }
    const std::uint16_t code = code_point < 0x10000 ? t.to_gbk[c] : 0;
    if (code == 0) {
      if (keep && kept_in_four_bytes(code_point, held_by(t))) {
        text::append_four_byte_form(out, code_point);
      } else {
        out.push_back('?');
      }
    } else if (code < 0x100) {
      out.push_back(static_cast<char>(code));
    } else {
      out.push_back(static_cast<char>(code >> 8));
      out.push_back(static_cast<char>(code & 0xFF));
    }
  }
  return out;
}

}  // namespace

std::u16string multibyte_to_wide(std::string_view bytes, int code_page) {
  switch (code_page) {
    case kGbkCodePage:
      return gbk_to_wide(bytes);
    case kUtf8CodePage:
      return utf8_to_wide(bytes);
    default: {
      std::u16string out;
      out.reserve(bytes.size());
      for (unsigned char c : bytes) out.push_back(c < 0x80 ? char16_t{c} : kReplacement);
      return out;
    }
  }
}

std::string wide_to_multibyte(std::u16string_view wide, int code_page) {
  switch (code_page) {
    case kGbkCodePage:
      return wide_to_gbk(wide, false);
    case kUtf8CodePage:
      return wide_to_utf8(wide);
    default: {
      std::string out;
      out.reserve(wide.size());
      for (char16_t c : wide) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
      return out;
    }
  }
}

std::string wide_to_multibyte_keeping(std::u16string_view wide, int code_page) {
  return code_page == kGbkCodePage ? wide_to_gbk(wide, true) : wide_to_multibyte(wide, code_page);
}

}  // namespace quillax::platform
