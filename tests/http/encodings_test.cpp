#include "http/encodings.h"

#include <cstdio>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace quillax {
namespace {

// 登录成功 in GBK.
constexpr char kLoginOk[] = "\xB5\xC7\xC2\xBC\xB3\xC9\xB9\xA6";

TEST(UnescapeResponseText, ResolvesUnicodeEscapesAndLeavesTheRestAlone) {
  struct Case {
    const char* name;
    Text in;
    Text want;
  };
  // Escapes that would yield a quote, a backslash or a control character stay as written.
  // Surrogate pairs and lone surrogates both become one "?". A short escape, a trailing backslash,
  // or a 5C trail byte of a double-byte character is never read as an escape.
  const Case cases[] = {
      {"chinese escapes", R"({"info":"\u767b\u5f55\u6210\u529f"})",
       std::string("{\"info\":\"") + kLoginOk + "\"}"},
      {"upper-case hex", R"(\u767B)", "\xB5\xC7"},
      {"line breaks and apostrophe", "a\r\nb\nc'd", "a\r\nb\nc'd"},
      {"leading CR kept", "\rx", "\rx"},
      {"percent and marker untouched", "%41 100% {$} \xA1\xAF", "%41 100% {$} \xA1\xAF"},
      {"escaped quote stays", R"("a\"b")", R"("a\"b")"},
      {"escaped quote as unicode stays", R"("a\u0022b\u005cc")", R"("a\u0022b\u005cc")"},
      {"control escape stays", R"(\u000a\n\t)", R"(\u000a\n\t)"},
      {"escaped backslash is a pair", R"(\\u0041)", R"(\\u0041)"},
      {"slash escape left for the reader", R"(http:\/\/x)", R"(http:\/\/x)"},
      {"right quote escape", R"(\u2019)", "\xA1\xAF"},
      {"no gbk form", R"(\u00e9x)", "\xA8\xA6x"},  // é exists in GBK
      {"emoji pair is one character", R"(\ud83d\ude00!)", "?!"},
      {"lone surrogate", R"(\ud800x)", "?x"},
      {"short escape", R"(\u12)", R"(\u12)"},
      {"backslash at end", "a\\", "a\\"},
      {"trail byte 5C is not an escape", "\x81\x5Cu767b", "\x81\x5Cu767b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unescape_response_text(c.in), c.want);
  }
}

TEST(Encodings, Utf8AndLocal) {
  EXPECT_EQ(utf8_to_local("\xE4\xB8\xAD"), "\xD6\xD0");
  EXPECT_EQ(utf8_to_local(""), "");
  // The literal is split so that \xFF and "b" don't merge into one hex escape. The invalid byte
  // becomes "?" and the letters around it survive.
  EXPECT_EQ(utf8_to_local("a\xFF"
                          "b"),
            "a?b");
  EXPECT_EQ(local_to_utf8_text("\xD6\xD0!"), "\xE4\xB8\xAD!");
  // The UTF-16 input is read as byte pairs, low byte first, so 'a',0 is the letter a.
  EXPECT_EQ(local_to_utf8_bytes("\xD6\xD0"), (Bytes{0xE4, 0xB8, 0xAD}));
  EXPECT_EQ(unicode_bytes_to_text(Bytes{0x2D, 0x4E, 'a', 0}),
            "\xD6\xD0"
            "a");
}

// UTF-8 goes to local text a stretch at a time, in place or not: the result must be what the
// whole text's reading through UTF-16 gives, malformed sequences across a stretch's end included.
TEST(Encodings, Utf8ToLocalInStretchesReadsAsTheWhole) {
  const std::string fragments[] = {
      "a",        "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xC3\xA9",     "\xFF",
      "\x80\x80", "\xE4\xB8",     "\xF0\x9F",         "\xED\xA0\x80", "\xC0\xAF"};
  std::mt19937 random(5);
  for (int round = 0; round < 40; ++round) {
    std::string utf8;
    // Rounds 0, 8, 16, 24 and 32 build about 20000 bytes to cross any stretch boundary; other
    // rounds stay under 40 bytes. The last fragment may overshoot the length.
    const std::size_t length = round % 8 == 0 ? 20000 : random() % 40;
    while (utf8.size() < length) utf8 += fragments[random() % std::size(fragments)];
    // The reference stops at the zero byte (see BuildingBlocksStopAtZero), so both conversions
    // must drop "after the zero" too.
    if (round == 3) utf8 += std::string(1, '\0') + "after the zero";
    const Text whole = bytes_to_text(
        utf16_to_multibyte(multibyte_to_utf16(text_to_bytes(utf8), platform::kUtf8CodePage), 936));
    ASSERT_EQ(utf8_to_local(utf8), whole) << "round " << round;
    Bytes bytes = text_to_bytes(utf8);
    utf8_to_local_in_place(bytes);
    ASSERT_EQ(bytes_to_text(bytes), whole) << "round " << round;
    // In-place conversion must resize the buffer to exactly the converted length.
    ASSERT_EQ(bytes.size(), whole.size());
  }
  // A local code page whose text is longer than the UTF-8 (each bad byte three bytes of U+FFFD)
  // still converts whole.
  platform::set_local_code_page(platform::kUtf8CodePage);
  // Each of the 9000 bad bytes becomes three bytes, 27000 in all, so the in-place buffer has to
  // grow.
  Bytes bytes = text_to_bytes(std::string(9000, '\xFF'));
  utf8_to_local_in_place(bytes);
  platform::set_local_code_page(platform::kGbkCodePage);
  std::string want;
  for (int i = 0; i < 9000; ++i) want += "\xEF\xBF\xBD";
  EXPECT_EQ(bytes_to_text(bytes), want);
}

TEST(Encodings, BuildingBlocksStopAtZero) {
  // The zero stays as a two-byte UTF-16 terminator, so 'a',0 gives 'a',0,0,0. A leading zero gives
  // nothing.
  EXPECT_EQ(multibyte_to_utf16(Bytes{'a', 0, 'b'}, 936), (Bytes{'a', 0, 0, 0}));
  EXPECT_EQ(multibyte_to_utf16(Bytes{0, 'a'}, 936), Bytes{});
  // The terminator is dropped, and everything after it is ignored.
  EXPECT_EQ(utf16_to_multibyte(Bytes{'a', 0, 0, 0, 'b', 0}, 936), Bytes{'a'});
  EXPECT_EQ(utf16_to_multibyte(Bytes{}, 936), Bytes{});
}

TEST(Encodings, UrlEncode) {
  // The third argument converts local text to UTF-8 first, turning D6 D0 into E4 B8 AD. With
  // false, as on the next line, the local bytes are encoded as they are.
  EXPECT_EQ(url_encode("a b~\xD6\xD0", true, true), "a+b%7E%E4%B8%AD");
  EXPECT_EQ(url_encode("a b~\xD6\xD0", true, false), "a+b%7E%D6%D0");
  // With keep_unreserved false, even letters are escaped. A space is still "+".
  EXPECT_EQ(url_encode("ab", false, false), "%61%62");
  EXPECT_EQ(url_encode("a b", false, false), "%61+%62");
  EXPECT_EQ(url_encode("-_.'()*!", true), "-_.'()*%21");
  // Zero bytes are skipped, not encoded.
  EXPECT_EQ(percent_encode_bytes(Bytes{0x41, 0x00, 0x42}, true), "AB");
  EXPECT_EQ(url_encode(""), "");
}

// Every byte value against the rule: only letters, digits and - _ . ' ( ) * may stay (with
// keep_unreserved); a space is "+"; a zero byte is skipped; everything else, "/" "&" "=" "%"
// "+" included, is "%" and two upper-case hex digits.
TEST(Encodings, UrlEncodeEveryByteValue) {
  const std::string unreserved =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.'()*";
  char hex[4];
  for (int value = 0; value < 256; ++value) {
    SCOPED_TRACE(value);
    const char c = static_cast<char>(value);
    // "%%%02X" writes "%" and two upper-case hex digits. hex holds those three characters and the
    // terminator.
    std::snprintf(hex, sizeof hex, "%%%02X", value);
    const std::string encoded = value == 0 ? std::string()
                                : c == ' ' ? std::string("+")
                                           : std::string(hex);
    const bool stays = value != 0 && unreserved.find(c) != std::string::npos;
    EXPECT_EQ(url_encode(std::string(1, c), true), stays ? std::string(1, c) : encoded);
    EXPECT_EQ(url_encode(std::string(1, c), false), encoded);
    // percent_encode_bytes must match url_encode byte for byte.
    EXPECT_EQ(percent_encode_bytes(Bytes{static_cast<unsigned char>(value)}, true),
              url_encode(std::string(1, c), true));
  }
}

}  // namespace
}  // namespace quillax
