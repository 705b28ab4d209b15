/*
 * Tests the double-byte-aware text helpers: finding, ASCII case folding, character length, cutting
 * to a byte limit, four-byte forms, splitting, trimming and replacing. Most cases use a
 * double-byte character whose second byte equals an ASCII separator, and check that no scan
 * matches, cuts or replaces on that trail byte. The byte arrays below are shared by several tests,
 * and each table-driven loop uses SCOPED_TRACE so a failure names its case.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include "text/ascii_case.h"

namespace quillax::text {
namespace {

// GBK characters whose trail byte is an ASCII separator: 乗 = 81 5C ('\'), 亅 = 81 7C ('|').
constexpr char kBackslashTrail[] = "\x81\x5C";
// A lead byte followed by the trail byte 7C, the same value as '|'.
constexpr char kBarTrail[] = "\x81\x7C";
// The full-width space, which trim removes just like an ASCII space.
constexpr char kFullWidthSpace[] = "\xA1\xA1";

TEST(TextFind, NeverMatchesOnATrailByte) {
  const Text t = std::string("a") + kBackslashTrail + "\\b";
  // t holds a, 81, 5C, a backslash and b. The 5C at index 2 belongs to the pair, so the first
  // match is the real backslash at 3, and from index 4 onward there is none.
  EXPECT_EQ(find(t, "\\"), 3u);
  EXPECT_EQ(find(t, "\\", 4), npos);
  EXPECT_EQ(find(kBarTrail, "|"), npos);
  // An empty needle finds nothing instead of matching at 0.
  EXPECT_EQ(find("abc", ""), npos);
  EXPECT_EQ(find_ignore_case("x Content-TYPE: y", "content-type:"), 2u);
}

// Lowering steps over double-byte characters: 丄 = 81 41 ('A' as trail byte) stays as it is.
TEST(TextAsciiLower, LowersAsciiLettersOnly) {
  EXPECT_EQ(ascii_lower("HTTPS://Shop.TEST/Ab"), "https://shop.test/ab");
  EXPECT_EQ(ascii_lower("X\x81\x41Y"), "x\x81\x41y");
  // Bytes outside A to Z pass through unchanged, including high bytes and the marks just before
  // and after each letter range.
  EXPECT_EQ(ascii_lower("\xC0\xDA@[`{"), "\xC0\xDA@[`{");
  EXPECT_TRUE(equal_ignore_case("Content-TYPE", "content-type"));
  EXPECT_FALSE(equal_ignore_case("Content-Type", "Content-Typ"));
  // [ and { differ by 0x20, just like a letter pair, so a fold that only flipped that bit would
  // call them equal.
  EXPECT_FALSE(equal_ignore_case("[", "{"));
}

TEST(TextCharLength, LeadBytePairsOnlyWithATrailByte) {
  struct Case {
    const char* name;
    std::string_view text;
    std::size_t want;
  };
  // As the cases show, a lead byte from 0x81 to 0xFE pairs with a following byte from 0x40 to 0xFE
  // other than 0x7F. Before any other byte, or at the end of the text, it counts as a single byte.
  const Case cases[] = {
      {"ASCII", "ab", 1},
      {"lowest trail", "\x81\x40", 2},
      {"highest trail", "\xFE\xFE", 2},
      {"trail 0x7E", "\x81\x7E", 2},
      {"trail 0x80", "\x81\x80", 2},
      {"before DEL", "\x81\x7F", 1},
      {"before 0xFF", "\x81\xFF", 1},
      {"before CR", "\x81\r\n", 1},
      {"before LF", "\xD6\n", 1},
      {"before a quote", "\xD6\"", 1},
      {"before a semicolon", "\xD6;", 1},
      {"before 0x3F", "\xD6?", 1},
      {"at the end", "\xD6", 1},
      {"0x80 is no lead", "\x80\x40", 1},
      {"0xFF is no lead", "\xFF\x40", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(char_length(c.text, 0), c.want);
  }
  // Every scan follows: a separator after a lone lead byte is found, split and replaced.
  EXPECT_EQ(find("\xE4\xB8\xAD\r\nx", "\r\n"), 3u);
  EXPECT_EQ(split("a\xAD;b", ";"), (std::vector<Text>{"a\xAD", "b"}));
  EXPECT_EQ(replace_texts("\x81\"", {{"\"", "\\\""}}), "\x81\\\"");
  EXPECT_EQ(trim("x\xAD "), "x\xAD");
}

TEST(TextHead, CutsOnlyBetweenCharacters) {
  Text smiley;
  // Code point 0x1F600 becomes a four-byte form, so a + smiley + b is 6 bytes long, and head must
  // keep or drop the form as a whole.
  append_four_byte_form(smiley, 0x1F600);
  const struct {
    const char* name;
    Text text;
    std::size_t max;
    Text want;
  } cases[] = {
      {"short enough", "ab", 2, "ab"},
      {"ASCII", "abc", 2, "ab"},
      {"nothing", "abc", 0, ""},
      {"a pair whole",
       "a\xD6\xD0"
       "b",
       3, "a\xD6\xD0"},
      {"a pair never split",
       "a\xD6\xD0"
       "b",
       2, "a"},
      {"a backslash trail", "a\x81\x5C", 2, "a"},
      {"a lone lead byte", "\xD6;x", 1, "\xD6"},
      {"a four-byte form whole", "a" + smiley + "b", 5, "a" + smiley},
      {"a four-byte form never split", "a" + smiley + "b", 4, "a"},
  };
  // head keeps at most max bytes and ends on a character boundary. With max 2, the pair at bytes 1
  // and 2 would need 3 bytes, so only a is kept.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(head(c.text, c.max), c.want);
  }
}

TEST(TextFourByteForm, MatchesGb18030BeyondTheBmpAndRoundTripsEveryCodePoint) {
  struct Case {
    const char* name;
    char32_t code_point;
    const char* form;
  };
  const Case cases[] = {
      {"first beyond the BMP", 0x10000, "\x90\x30\x81\x30"},
      {"emoji", 0x1F600, "\x94\x39\xFC\x36"},
      {"CJK extension B", 0x2000B, "\x95\x32\x83\x37"},
      {"last code point", 0x10FFFF, "\xE3\x32\x9A\x35"},
      {"U+0000", 0, "\x8A\x37\xFD\x34"},
      {"trade mark", 0x2122, "\x8B\x34\xDB\x36"},
      {"U+FFFF", 0xFFFF, "\x8F\x39\xFE\x39"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The leading a places the form at offset 1, which checks that four_byte_form_at reads from
    // the given offset and not only from 0.
    std::string out = "a";
    append_four_byte_form(out, c.code_point);
    EXPECT_EQ(out, std::string("a") + c.form);
    EXPECT_EQ(four_byte_form_at(out, 1), static_cast<long>(c.code_point));
  }
  // Every 37th code point round-trips, about 30,000 of them. ASSERT stops at the first failure
  // instead of printing thousands of lines.
  for (char32_t cp = 0; cp <= 0x10FFFF; cp += 37) {
    std::string out;
    append_four_byte_form(out, cp);
    ASSERT_EQ(four_byte_form_at(out, 0), static_cast<long>(cp)) << static_cast<long>(cp);
  }
  // Not a form: a GBK pair, a byte that is no digit or lead byte, too short, past U+10FFFF,
  // and GB18030's own codes below U+10000 (81 30 81 30 is U+0080 there).
  for (const char* bytes : {"\xD6\xD0\xCE\xC4", "\x94\x39\x7F\x36", "\x94\x39\xFC",
                            "\x94\x3A\xFC\x36", "\xE3\x32\x9A\x36", "\x81\x30\x81\x30"}) {
    // -1 means the bytes at that offset are not a valid four-byte form.
    EXPECT_EQ(four_byte_form_at(bytes, 0), -1) << bytes;
  }
}

TEST(TextSplit, KeepsLeadingAndInnerEmptyPiecesButNoTrailingOne) {
  struct Case {
    const char* name;
    Text text;
    Text sep;
    std::vector<Text> want;
  };
  // In the trail-byte case, the | inside the pair at bytes 1 and 2 is not a separator, so only the
  // | at index 3 splits the text.
  const Case cases[] = {
      {"empty text", "", "&", {}},
      {"plain", "a=1&b=2", "&", {"a=1", "b=2"}},
      {"trailing separator", "a=1&", "&", {"a=1"}},
      {"inner empty", "a&&b", "&", {"a", "", "b"}},
      {"leading empty", "&a", "&", {"", "a"}},
      {"multi-byte separator", "a; b;c", "; ", {"a", "b;c"}},
      {"separator as trail byte",
       std::string("x") + kBarTrail + "|y",
       "|",
       {std::string("x") + kBarTrail, "y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split(c.text, c.sep), c.want);
  }
}

TEST(TextTrim, RemovesAsciiAndFullWidthSpacesOnly) {
  EXPECT_EQ(trim("  a b  "), "a b");
  EXPECT_EQ(trim(std::string(kFullWidthSpace) + "x" + kFullWidthSpace), "x");
  // Tab, CR and LF are not trimmed; only the ASCII space and the full-width space are.
  EXPECT_EQ(trim("\tx\r\n"), "\tx\r\n");
  EXPECT_EQ(trim("   "), "");
  // B0 A1 A1: the character 啊 (B0 A1) then a stray A1 — its last two bytes are no space.
  EXPECT_EQ(trim("\xB0\xA1\xA1"), "\xB0\xA1\xA1");
  // Other characters whose lead byte is A1 are punctuation, not space: 、 。 “ ” … stay.
  for (const char* mark : {"\xA1\xA2", "\xA1\xA3", "\xA1\xB0", "\xA1\xB1", "\xA1\xAD"}) {
    SCOPED_TRACE(testing::PrintToString(mark));
    const Text t = std::string(mark) + "x" + mark;
    EXPECT_EQ(trim(t), t);
    // The outer spaces are still removed around a mark that shares its lead byte with the
    // full-width space.
    EXPECT_EQ(trim(std::string(kFullWidthSpace) + t + " "), t);
  }
}

TEST(TextReplace, ReplaceTextsRules) {
  struct Case {
    const char* name;
    Text text;
    std::vector<Replacement> pairs;
    std::optional<int> count;
    int start;
    bool case_sensitive;
    Text want;
  };
  // start is 1-based: 0 acts as 1, and a start past the end replaces nothing. count caps the
  // number of replacements, and nullopt means all of them.
  const Case cases[] = {
      {"all brackets", "[a],[b]", {{"[", ""}}, std::nullopt, 1, false, "a],b]"},
      {"count 1", "[a],[b]", {{"[", ""}}, 1, 1, false, "a],[b]"},
      {"pairs in order",
       "[\"x\",\"y\"]",
       {{"[", ""}, {"]", ""}, {"\"", ""}},
       std::nullopt,
       1,
       false,
       "x,y"},
      {"case folded", "AbAB", {{"ab", "-"}}, std::nullopt, 1, false, "--"},
      {"case sensitive", "AbAB", {{"ab", "-"}}, std::nullopt, 1, true, "AbAB"},
      {"start position", "aaaa", {{"a", "b"}}, std::nullopt, 3, false, "aabb"},
      {"start beyond end", "aa", {{"a", "b"}}, std::nullopt, 9, false, "aa"},
      {"start 0 means 1", "aa", {{"a", "b"}}, std::nullopt, 0, false, "bb"},
      {"empty search", "aa", {{"", "b"}}, std::nullopt, 1, false, "aa"},
      {"start on a trail byte begins at the next character",
       std::string(kBackslashTrail) + "\\\\",
       {{"\\", "/"}},
       std::nullopt,
       2,
       false,
       std::string(kBackslashTrail) + "//"},
      {"start on a trail byte with a count",
       std::string("a") + kBackslashTrail + "\\",
       {{"\\", "/"}},
       1,
       3,
       false,
       std::string("a") + kBackslashTrail + "/"},
      {"trail byte kept",
       std::string(kBackslashTrail) + "\\",
       {{"\\", "/"}},
       std::nullopt,
       1,
       false,
       std::string(kBackslashTrail) + "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(replace_texts(c.text, c.pairs, c.count, c.start, c.case_sensitive), c.want);
  }
  // replace_all follows the same trail-byte rule as replace_texts.
  EXPECT_EQ(replace_all(std::string(kBarTrail) + "|", "|", ","), std::string(kBarTrail) + ",");
}

}  // namespace
}  // namespace quillax::text
