// Byte-string primitives over local (GBK) text, shared by every layer.
//
// A GBK character is either one byte below 0x81 or a lead byte 0x81-0xFE followed by one
// trail byte 0x40-0x7E or 0x80-0xFE. Trail bytes overlap ASCII (0x5C '\\', 0x7C '|', 0x40 '@'
// ...), so every scan here steps over double-byte characters as whole units: a match never
// starts on a trail byte. A lead byte that is not followed by a trail byte (at the end of a
// text, or before CR, LF, a quote, ";" or any other byte below 0x40) stands alone, so that
// raw UTF-8 or stray bytes in wire text never swallow a line end, quote or ";" after them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillax {

// A text in the local code page (GBK bytes). The empty text and an absent text behave alike.
using Text = std::string;

// A byte array that carries its own size; may hold zero bytes.
using Bytes = std::vector<unsigned char>;

// The bytes taken as a text, up to (not including) the first zero byte.
Text bytes_to_text(const Bytes& bytes);
// The same cut made in place, for bytes that go on as text without a copy.
void cut_at_zero(Bytes& bytes);

// The bytes of a text.
Bytes text_to_bytes(std::string_view text);

namespace text {

inline constexpr std::size_t npos = std::string_view::npos;

// True for a byte that starts a double-byte GBK character.
constexpr bool is_lead_byte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// True for a byte that can end a double-byte GBK character.
constexpr bool is_trail_byte(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

// Length in bytes of the character starting at `pos`: 2 for a lead byte followed by a trail
// byte, 1 otherwise (a lone lead byte included).
std::size_t char_length(std::string_view text, std::size_t pos);

// Length in bytes of what starts at `pos` and is read as one: a four-byte form (below), else as
// char_length.
std::size_t unit_length(std::string_view text, std::size_t pos);

// The longest start of `text` of at most `max_bytes` bytes that ends between two characters: a
// double-byte character or a four-byte form (below) is never cut.
std::string_view head(std::string_view text, std::size_t max_bytes);

// The four-byte form that carries a character GBK lacks inside local text. It has the shape
// of GB18030's four-byte codes (lead byte, digit, lead byte, digit), which GBK text never holds
// since a GBK lead byte is never followed by a digit. Code points from U+10000 on take
// GB18030's own codes (90 30 81 30 on); those below take the codes numbered the same way just
// before them (8A 37 FD 34 for U+0000 to 8F 39 FE 39 for U+FFFF), which GB18030 leaves
// unassigned.
inline constexpr std::size_t kFourByteFormLength = 4;

// The code point the four-byte form at `pos` stands for, or -1 when the bytes there are not
// one (any code point up to U+10FFFF is returned: the caller decides which forms it accepts).
long four_byte_form_at(std::string_view text, std::size_t pos);

// Appends the four-byte form of `code_point` (at most U+10FFFF).
void append_four_byte_form(std::string& out, char32_t code_point);

// Position of the first occurrence of `what` at or after `from`, or npos. `from` must be on a
// character boundary. An empty `what` is never found. Case-sensitive.
std::size_t find(std::string_view text, std::string_view what, std::size_t from = 0);

// As find, but ASCII letters compare without regard to case.
std::size_t find_ignore_case(std::string_view text, std::string_view what, std::size_t from = 0);

// Pieces between occurrences of `separator`, in order. Leading and inner empty pieces remain;
// a text ending with the separator gives no trailing empty piece; an empty text gives none.
// An empty separator gives the whole text as one piece.
std::vector<Text> split(std::string_view text, std::string_view separator);

// Joins pieces with a separator.
Text join(const std::vector<Text>& pieces, std::string_view separator);

// Removes ASCII spaces and full-width spaces (GBK A1 A1) at both ends; nothing else.
Text trim(std::string_view text);

// Replaces every occurrence of `from` (non-empty) by `to`, case-sensitively, left to right.
Text replace_all(std::string_view text, std::string_view from, std::string_view to);

// One search/replacement pair of replace_texts.
struct Replacement {
  std::string_view search;
  std::string_view replacement;
};

// Applies the pairs one after the other, each to the result of the previous one. From the
// 1-based byte position `start` on (0 or less means 1; beyond the end changes nothing),
// occurrences of a pair's search text are replaced left to right, at most `count` of them
// per pair when a count is given, all of them otherwise. ASCII letters compare without regard
// to case unless `case_sensitive`. A pair with an empty search text changes nothing.
Text replace_texts(std::string_view text, const std::vector<Replacement>& pairs,
                   std::optional<int> count = std::nullopt, int start = 1,
                   bool case_sensitive = false);

}  // namespace text
}  // namespace quillax
