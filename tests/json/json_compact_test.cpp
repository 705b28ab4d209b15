// A string kept in the compact form goes to local text straight from its bytes, in pieces; the
// result must be the bytes the whole text's UTF-16 reading gives, for every input.
#include "json/json_compact.h"

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillax::json {
namespace {

Text four_byte_form(char32_t code_point) {
  Text out;
  text::append_four_byte_form(out, code_point);
  return out;
}

// The local text of the string member "a" as the reading through UTF-16 gives it.
std::string through_utf16(const Compact& c, Compact::Ref r, bool keep) {
  std::u16string wide = c.value(r).as_string();
  std::replace(wide.begin(), wide.end(), kMarker, u'\\');
  return to_local(wide, keep);
}

// Checks the piece sizes (small ones by default) and both settings of `keep` on
// `{"a":"<content>"}`.
void expect_same_in_pieces(const std::string& content, Compact::Encoding encoding,
                           const std::vector<std::size_t>& pieces = {1, 2, 3, 5, 8,
                                                                     Compact::kPiece}) {
  std::string source = "{\"a\":\"" + content + "\"}";
  const std::unique_ptr<Compact> c = Compact::build(source, encoding, 64);
  ASSERT_NE(c, nullptr) << testing::PrintToString(content);
  const Compact::Ref r = *c->member(c->root(), u"a");
  for (const bool keep : {false, true}) {
    const std::string expected = through_utf16(*c, r, keep);
    for (const std::size_t piece : pieces) {
      ASSERT_EQ(c->local_string(r, keep, piece), expected)
          << "piece " << piece << " keep " << keep << ": " << testing::PrintToString(content);
      // Read only to a limit: the start of the same text, cut between characters.
      for (const std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{3},
                                      expected.size() / 2, expected.size() - 1}) {
        ASSERT_EQ(c->local_string(r, keep, piece, limit), text::head(expected, limit))
            << "piece " << piece << " limit " << limit << " keep " << keep << ": "
            << testing::PrintToString(content);
      }
    }
  }
}

// Pieces of local text: GBK pairs (one with a backslash trail), bytes no code page reads, lone
// lead bytes (before a byte that cannot end a pair), four-byte forms whole and broken, escapes (a
// surrogate pair, lone halves, the marker) and plain ASCII.
const std::vector<std::string> kLocalFragments = {
    "ab",
    " ",
    "\xD6\xD0",
    "\x81\\",
    "\xFF",
    "\xFF\xFF\xFF",
    "\x80",
    "\x81!",
    "\xA1\xA1",
    "\xAA\xA1",
    four_byte_form(0x1F600),
    four_byte_form(0x0E01),
    "\x81\x30\x81!",
    "\x81\x30",
    "0",
    "\\n",
    "\\\"",
    "\\/",
    "\\u4E2D",
    "\\uD83D\\uDE00",
    "\\uD83D",
    "\\uDE00",
    "\\u2400",
    "\\u00e9",
    "\\u0000",
    "\\\\",
};

// Pieces of valid UTF-8: characters of one to four bytes, GBK's own and not, the marker raw.
const std::vector<std::string> kUtf8Fragments = {
    "ab",
    "\xE4\xB8\xAD",
    "\xC3\xA9",
    "\xE0\xB8\x81",
    "\xF0\x9F\x98\x80",
    "\xE2\x90\x80",
    "\xEF\xBF\xBD",
    "\\uD83D",
    "\\uDE00",
    "\\u2400",
    "\\n",
    " ",
};

TEST(JsonCompactLocalString, EachFragmentAloneAndRepeated) {
  for (const std::string& f : kLocalFragments) {
    expect_same_in_pieces(f, Compact::Encoding::Local);
    expect_same_in_pieces(f + f + f + f + f, Compact::Encoding::Local);
  }
  for (const std::string& f : kUtf8Fragments) {
    expect_same_in_pieces(f, Compact::Encoding::Utf8);
    expect_same_in_pieces(f + f + f + f + f, Compact::Encoding::Utf8);
  }
  expect_same_in_pieces("", Compact::Encoding::Local);
}

TEST(JsonCompactLocalString, RandomMixesCutAnywhere) {
  std::mt19937 random(28);
  for (int i = 0; i < 400; ++i) {
    const bool utf8 = i % 2 == 1;
    const std::vector<std::string>& fragments = utf8 ? kUtf8Fragments : kLocalFragments;
    std::uniform_int_distribution<std::size_t> pick(0, fragments.size() - 1);
    std::string content;
    const int n = 1 + static_cast<int>(random() % 24);
    for (int k = 0; k < n; ++k) content += fragments[pick(random)];
    expect_same_in_pieces(content, utf8 ? Compact::Encoding::Utf8 : Compact::Encoding::Local);
  }
}

TEST(JsonCompactLocalString, LongTextsPastOnePiece) {
  const std::size_t n = Compact::kPiece * 3 + 7;
  const std::vector<std::size_t> pieces = {Compact::kPiece};
  expect_same_in_pieces(std::string(n, '\xFF'), Compact::Encoding::Local, pieces);
  std::string mixed;
  while (mixed.size() < n) mixed += "\xD6\xD0\xFF\\uD83D\\uDE00a\x81\\\xFF\xFF\\u2400";
  expect_same_in_pieces(mixed, Compact::Encoding::Local, pieces);
  std::string utf8;
  while (utf8.size() < n) utf8 += "\xE4\xB8\xAD\xF0\x9F\x98\x80\\uD83Dx";
  expect_same_in_pieces(utf8, Compact::Encoding::Utf8, pieces);
}

}  // namespace
}  // namespace quillax::json
