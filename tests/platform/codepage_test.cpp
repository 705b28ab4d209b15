#include "platform/codepage.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/text.h"

namespace quillax::platform {
namespace {

TEST(Codepage, RoundTripsGbkAndUtf8) {
  const std::string gbk = "\xD6\xD0\xCE\xC4 abc";  // 中文 abc
  const std::u16string wide = u"中文 abc";
  EXPECT_EQ(multibyte_to_wide(gbk, kGbkCodePage), wide);
  EXPECT_EQ(wide_to_multibyte(wide, kGbkCodePage), gbk);
  EXPECT_EQ(wide_to_multibyte(wide, kUtf8CodePage), "\xE4\xB8\xAD\xE6\x96\x87 abc");
  EXPECT_EQ(multibyte_to_wide("\xE4\xB8\xAD", kUtf8CodePage), u"中");
  EXPECT_EQ(multibyte_to_wide(std::string_view("a\0b", 3), kGbkCodePage),
            std::u16string(u"a\0b", 3));
}

TEST(Codepage, BadInputBecomesReplacementAndUnmappableBecomesQuestionMark) {
  EXPECT_EQ(multibyte_to_wide("a\xE4\xB8"
                              "b",
                              kUtf8CodePage),
            u"a\uFFFDb");
  EXPECT_EQ(multibyte_to_wide("\xFF"
                              "a",
                              kUtf8CodePage),
            u"\uFFFDa");
  EXPECT_EQ(multibyte_to_wide("a\xD6", kGbkCodePage), u"a\uFFFD");  // cut in the middle
  EXPECT_EQ(wide_to_multibyte(u"a\uFFFDb", kGbkCodePage), "a?b");
  EXPECT_EQ(wide_to_multibyte(u"\U0001F600x", kGbkCodePage), "?x");  // one character
  EXPECT_EQ(wide_to_multibyte(std::u16string(1, u'\xD800') + u"x", kGbkCodePage), "?x");
  EXPECT_EQ(wide_to_multibyte(std::u16string(1, u'\xD800'), kUtf8CodePage), "?");
}

TEST(Codepage, MalformedUtf8GivesOneReplacementPerBadSequence) {
  const struct {
    const char* name;
    std::string_view utf8;
    std::u16string_view want;
  } cases[] = {
      {"overlong", "\xC0\xAFx", u"\uFFFDx"},
      {"overlong three bytes", "\xE0\x80\x80x", u"\uFFFDx"},
      {"surrogate", "\xED\xA0\x80x", u"\uFFFDx"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80x", u"\uFFFDx"},
      {"five-byte lead", "\xF8\x88\x80\x80\x80x", u"\uFFFD\uFFFDx"},
      {"lone continuation", "\x80\x80", u"\uFFFD\uFFFD"},
      {"cut at the end", "x\xF0\x9F\x98", u"x\uFFFD"},
      {"four bytes", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"largest", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(multibyte_to_wide(c.utf8, kUtf8CodePage), c.want);
  }
  EXPECT_EQ(wide_to_multibyte(u"\U0001F600", kUtf8CodePage), "\xF0\x9F\x98\x80");
  EXPECT_EQ(wide_to_multibyte(std::u16string(1, u'\xDC00') + u"\xA9", kUtf8CodePage), "?\xC2\xA9");
}

// The user-defined areas and the unassigned codes map to private-use characters the way
// Windows' code page 936 maps them, and back.
TEST(Codepage, GbkUserDefinedAndUnassignedCodesRoundTripAsPrivateUse) {
  const struct {
    std::string_view gbk;
    char16_t wide;
  } cases[] = {
      {"\xAA\xA1", 0xE000}, {"\xAF\xFE", 0xE233}, {"\xF8\xA1", 0xE234}, {"\xFE\xFE", 0xE4C5},
      {"\xA1\x40", 0xE4C6}, {"\xA1\x5C", 0xE4E2}, {"\xA1\x7E", 0xE504}, {"\xA1\x80", 0xE505},
      {"\xA1\xA0", 0xE525}, {"\xA2\x40", 0xE526}, {"\xA7\xA0", 0xE765}, {"\xA2\xAB", 0xE766},
      {"\xA6\xD9", 0xE78D}, {"\xFE\x50", 0xE815}, {"\xFE\xA0", 0xE864},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.gbk));
    EXPECT_EQ(multibyte_to_wide(c.gbk, kGbkCodePage), std::u16string(1, c.wide));
    EXPECT_EQ(wide_to_multibyte(std::u16string(1, c.wide), kGbkCodePage), c.gbk);
  }
  // A1 5C is no backslash: the JSON quote after it stays a quote.
  EXPECT_EQ(multibyte_to_wide("\xA1\x5C\"", kGbkCodePage), u"\uE4E2\"");
  EXPECT_EQ(wide_to_multibyte(u"\uE865", kGbkCodePage), "?");
}

TEST(Codepage, EveryGbkPairIsOneCharacterAndRoundTrips) {
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      const std::u16string wide = multibyte_to_wide(pair, kGbkCodePage);
      ASSERT_EQ(wide.size(), 1u) << std::hex << lead << trail;
      ASSERT_GE(wide[0], 0x80) << std::hex << lead << trail;
      ASSERT_NE(wide[0], u'\uFFFD') << std::hex << lead << trail;
      ASSERT_EQ(wide_to_multibyte(wide, kGbkCodePage), pair) << std::hex << lead << trail;
    }
  }
  // A lead byte before a byte that cannot trail it stands alone; that byte is read by itself.
  EXPECT_EQ(multibyte_to_wide("\x81\r\n\xD6\"\xFE\x7F", kGbkCodePage),
            u"\uFFFD\r\n\uFFFD\"\uFFFD\x7F");
  EXPECT_EQ(multibyte_to_wide("\x80\xFF", kGbkCodePage), u"\u20AC\uFFFD");
}

TEST(Codepage, LongUnconvertibleRunsKeepOneMarkPerCharacter) {
  const std::u16string wide =
      std::u16string(100000, u'\uFFFD') + u"\u4E2D" + std::u16string(1000, u'\xD800') + u"x";
  const std::string gbk = wide_to_multibyte(wide, kGbkCodePage);
  EXPECT_EQ(gbk, std::string(100000, '?') + "\xD6\xD0" + std::string(1000, '?') + "x");
  const std::string junk(100000, '\xFF');
  EXPECT_EQ(multibyte_to_wide(junk, kUtf8CodePage), std::u16string(100000, u'\uFFFD'));
  EXPECT_EQ(multibyte_to_wide(junk, kGbkCodePage), std::u16string(100000, u'\uFFFD'));
}

// Found by fuzzing: the converter silently skipped the tag characters U+E0000-U+E007F, so a
// character GBK lacks vanished instead of becoming "?".
TEST(Codepage, TagCharacterGbkLacksBecomesQuestionMark) {
  EXPECT_EQ(wide_to_multibyte(u"a\U000E0000b\U000E0041\U000E007F", kGbkCodePage), "a?b??");
  EXPECT_EQ(wide_to_multibyte(u"\U000E0001", kUtf8CodePage), "\xF3\xA0\x80\x81");
}

TEST(Codepage, KeepingWritesFourByteFormsThatReadBack) {
  // 😀, 𠀋 (CJK extension B) and ™ beside 中 and ASCII.
  const std::u16string wide = u"a\U0001F600\u4E2D\U0002000B\u2122b";
  const std::string kept =
      "a\x94\x39\xFC\x36\xD6\xD0\x95\x32\x83\x37\x8B\x34\xDB\x36"
      "b";
  EXPECT_EQ(wide_to_multibyte_keeping(wide, kGbkCodePage), kept);
  EXPECT_EQ(multibyte_to_wide(kept, kGbkCodePage), wide);
  EXPECT_EQ(wide_to_multibyte(wide, kGbkCodePage), "a?\xD6\xD0??b");
  EXPECT_EQ(wide_to_multibyte(wide, kUtf8CodePage),
            wide_to_multibyte(multibyte_to_wide(kept, kGbkCodePage), kUtf8CodePage));
  // A lone surrogate and U+FFFD (a character already lost) stay "?"; UTF-8 is unchanged.
  EXPECT_EQ(wide_to_multibyte_keeping(u"\xD800x\xDC00\uFFFD", kGbkCodePage), "?x??");
  EXPECT_EQ(wide_to_multibyte_keeping(u"\U0001F600", kUtf8CodePage), "\xF0\x9F\x98\x80");
  // Only the form of a character GBK lacks is read as one: the forms of 中, of "A" and of
  // U+FFFD, and a lead byte before a digit without a form, read as before.
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string want;
  };
  const Case cases[] = {
      {"form of a GBK character", "\x8C\x33\xEE\x37", u"\uFFFD3\uFFFD7"},
      {"form of ASCII", "\x8A\x38\x85\x39", u"\uFFFD8\uFFFD9"},
      {"form of U+FFFD", "\x8F\x39\xFE\x37", u"\uFFFD9\uFFFD7"},
      {"form of a surrogate", "\x8F\x31\xEF\x30", u"\uFFFD1\uFFFD0"},
      {"cut short", "\x94\x39\xFC", u"\uFFFD9\uFFFD"},
      {"past U+10FFFF", "\xE3\x32\x9A\x36", u"\uFFFD2\uFFFD6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(multibyte_to_wide(c.bytes, kGbkCodePage), c.want);
  }
}

TEST(Codepage, LocalCodePageIsGbkByDefault) { EXPECT_EQ(local_code_page(), kGbkCodePage); }

// A long text converts a piece at a time: the pieces must give exactly what the whole gives,
// however the text is made, bytes no code page reads and broken four-byte forms included.
TEST(Codepage, LocalPiecesConvertAsTheWholeText) {
  Text smiley;
  text::append_four_byte_form(smiley, 0x1F600);
  const std::string fragments[] = {"ab",
                                   "\xD6\xD0",
                                   "\x81\\",
                                   "\xFF",
                                   "\x80",
                                   "\x81!",
                                   "\xD6",
                                   smiley,
                                   "\x81\x30\x81!",
                                   "\x94\x39\xFC",
                                   "\x8F\x39\xFE\x37"};
  std::mt19937 random(11);
  for (int round = 0; round < 200; ++round) {
    std::string text;
    const int n = static_cast<int>(random() % 40);
    for (int k = 0; k < n; ++k) text += fragments[random() % std::size(fragments)];
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{9}, std::size_t{1} << 16}) {
      std::string joined;
      std::u16string wide;
      for (const std::string_view part : local_pieces(text, piece)) {
        ASSERT_FALSE(part.empty());
        ASSERT_LE(part.size(), std::max<std::size_t>(piece, 4));
        joined += part;
        wide += multibyte_to_wide(part, kGbkCodePage);
      }
      ASSERT_EQ(joined, text);
      ASSERT_EQ(wide, multibyte_to_wide(text, kGbkCodePage))
          << "piece " << piece << ": " << ::testing::PrintToString(text);
    }
  }
  // Another local code page is not cut at all.
  set_local_code_page(kUtf8CodePage);
  const std::vector<std::string_view> one = local_pieces("\xE4\xB8\xAD\xE4\xB8\xAD", 2);
  set_local_code_page(kGbkCodePage);
  EXPECT_EQ(one, std::vector<std::string_view>{"\xE4\xB8\xAD\xE4\xB8\xAD"});
}

}  // namespace
}  // namespace quillax::platform
