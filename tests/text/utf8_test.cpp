/*
 * Checks utf8_char_at, which reads the character at a byte offset of a view and returns its code
 * point and its length in bytes, with length 0 for a malformed sequence. One table-driven test
 * covers the boundaries of each sequence length and the refused forms: stray continuations,
 * overlong leads, surrogates, values past U+10FFFF, cut sequences and bytes that do not continue.
 * A second test checks that the offset is honoured and that the view's end, not the string behind
 * it, bounds the read.
 */
#include "text/utf8.h"

#include <string>

#include <gtest/gtest.h>

namespace quillax::text {
namespace {

TEST(Utf8CharAt, ReadsWellFormedCharactersAndRefusesTheRest) {
  struct Case {
    const char* name;
    std::string_view bytes;
    char32_t code_point;
    std::size_t length;  // 0: malformed
  };
  // The case "only the first character" holds two characters, but a single read must stop after
  // the first one, with length 2.
  const Case cases[] = {
      {"ASCII", "A", U'A', 1},
      {"zero byte", std::string_view("\0", 1), 0, 1},
      {"lowest two-byte", "\xC2\x80", 0x80, 2},
      {"highest two-byte", "\xDF\xBF", 0x7FF, 2},
      {"lowest three-byte", "\xE0\xA0\x80", 0x800, 3},
      {"Chinese", "\xE4\xB8\xAD", 0x4E2D, 3},
      {"just below the surrogates", "\xED\x9F\xBF", 0xD7FF, 3},
      {"just above the surrogates", "\xEE\x80\x80", 0xE000, 3},
      {"replacement character", "\xEF\xBF\xBD", 0xFFFD, 3},
      {"lowest four-byte", "\xF0\x90\x80\x80", 0x10000, 4},
      {"emoji", "\xF0\x9F\x98\x80", 0x1F600, 4},
      {"highest code point", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"only the first character", "\xC3\xA9\xC3\xA9", 0xE9, 2},
      {"stray continuation", "\x80", 0, 0},
      {"overlong lead C0", "\xC0\x80", 0, 0},
      {"overlong lead C1", "\xC1\xBF", 0, 0},
      {"overlong three-byte", "\xE0\x9F\xBF", 0, 0},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", 0, 0},
      {"surrogate", "\xED\xA0\x80", 0, 0},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
      {"lead F5", "\xF5\x80\x80\x80", 0, 0},
      {"lead FF", "\xFF", 0, 0},
      {"cut by the end", "\xE4\xB8", 0, 0},
      {"four-byte cut by the end", "\xF0\x9F\x98", 0, 0},
      {"second byte not continuing",
       "\xC3"
       "A",
       0, 0},
      {"last byte not continuing",
       "\xE4\xB8"
       "A",
       0, 0},
      {"third of four not continuing", "\xF0\x9F\xC3\xA9", 0, 0},
  };
  for (const Case& c : cases) {
    const Utf8Char got = utf8_char_at(c.bytes, 0);
    EXPECT_EQ(got.length, c.length) << c.name;
    // A refused read's code point is not compared, so whatever it holds is left unchecked.
    if (c.length != 0) {
      EXPECT_EQ(got.code_point, c.code_point) << c.name;
    }
  }
}

TEST(Utf8CharAt, ReadsFromTheGivenPlaceAndNeverPastTheEnd) {
  // The view ends inside the character: the bytes after it must not be read.
  const std::string held = "ab\xE4\xB8\xAD";
  EXPECT_EQ(utf8_char_at(held, 2).length, 3u);
  // substr(0, 4) keeps the lead byte and one continuation at offset 2. The read must be refused
  // although the string behind the view holds the third byte.
  EXPECT_EQ(utf8_char_at(std::string_view(held).substr(0, 4), 2).length, 0u);
  // Offset 1 is the ASCII 'b', which is read on its own.
  EXPECT_EQ(utf8_char_at(held, 1).code_point, U'b');
}

}  // namespace
}  // namespace quillax::text
