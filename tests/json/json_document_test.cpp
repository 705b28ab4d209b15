/*
 * Tests JsonDocument across its whole surface. Loading covers local GBK text, UTF-8-or-local text
 * and taken bytes, each with the result and root each gives. Paths are checked along with the rule
 * that turns a leading "da" into the root name. Reads cover text, numbers, counts, names, leaf
 * values and child documents. Writes cover text mode and JSON mode, plus array edits, copies that
 * share an engine, and the nesting limit. Large loads are kept as the text and an index until
 * something changes them, and helpers check that every read gives the same on that form, the tree
 * form and a small document. json_text_object and json_object_source are compared with what a
 * document writes.
 */
#include "json/json_document.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace quillax {
namespace {

// GBK: 中 = D6 D0, 文 = CE C4; 乗 = 81 5C has a backslash as its trail byte.
const Text kZhong = "\xD6\xD0";
const Text kWen = "\xCE\xC4";
const Text kBackslashTrail = "\x81\x5C";

// A failed load is recorded as a non-fatal failure and the document is still returned, so the
// calling test goes on and its own expectations show what the failure left behind.
JsonDocument loaded(const Text& text) {
  JsonDocument doc;
  EXPECT_TRUE(doc.load(text)) << text;
  return doc;
}

// Each case gives load's second argument (raw), the result it must return and what to_json writes
// afterwards. A failure on empty or blank text leaves no root, so to_json gives "". A failure on
// text that fails to parse leaves a null root and gives "null". A string root whose content parses
// is read once more, and with raw set it stays a string.
TEST(JsonLoad, ResultAndRootFollowTheExpressionRules) {
  struct Case {
    const char* name;
    Text text;
    bool raw;
    bool ok;
    Text json;
  };
  // Duplicate keys keep the first key's place but take the last value: {"a":1,"b":2,"a":3} writes
  // {"a":3,"b":2}. Numbers are held as doubles, so a 20-digit integer comes back rounded, and
  // literals beyond the double's range become Infinity, which to_json writes as null.
  const Case cases[] = {
      {"empty text leaves the root missing", "", false, false, ""},
      {"blank text", " \r\n", false, false, ""},
      {"null", "null", false, false, "null"},
      {"zero", "0", false, true, "0"},
      {"empty object", "{}", false, true, "{}"},
      {"false", "false", false, true, "false"},
      {"string holding a number is read again", "\"200\"", false, true, "200"},
      {"string holding an array", "\"[1, 2]\"", false, true, "[1,2]"},
      {"string holding a string is read twice only", "\"\\\"x\\\"\"", false, true, "\"x\""},
      {"string holding abc fails, root null", "\"abc\"", false, false, "null"},
      {"string holding nothing", "\"\"", false, false, ""},
      {"HTML page", "<html><body>502 Bad Gateway</body></html>", false, false, "null"},
      {"raw string stays a string", "\"200\"", true, true, "\"200\""},
      {"raw empty text fails", "", true, false, "null"},
      {"duplicate key keeps first place, last value", "{\"a\":1,\"b\":2,\"a\":3}", false, true,
       "{\"a\":3,\"b\":2}"},
      {"whitespace between tokens", " [ 1 ,\n2 ] ", false, true, "[1,2]"},
      {"big integer loses precision like a double", "[12345678901234567890]", false, true,
       "[12345678901234567000]"},
      {"minus zero", "[-0]", false, true, "[0]"},
      {"literal too large is Infinity, written null", "[1e400,-1e400]", false, true, "[null,null]"},
      {"literal too small is zero", "[1e-400]", false, true, "[0]"},
      {"raw tab inside a string is taken", "[\"a\tb\"]", false, true, "[\"a\\tb\"]"},
      {"raw line break inside a string fails", "[\"a\nb\"]", false, false, "null"},
      {"truncated object", "{\"a\":", false, false, "null"},
      {"truncated string", "[\"abc", false, false, "null"},
      {"truncated escape", "[\"\\u12\"]", false, false, "null"},
      {"invalid escape", "[\"\\x41\"]", false, false, "null"},
      {"trailing comma", "[1,]", false, false, "null"},
      {"text after the value", "1 2", false, false, "null"},
      {"leading zero", "[01]", false, false, "null"},
      {"single quotes", "['a']", false, false, "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsonDocument doc;
    // A fresh document for each case means no earlier root can leak into a failing case's to_json.
    EXPECT_EQ(doc.load(c.text, c.raw), c.ok);
    EXPECT_EQ(doc.to_json(), c.json);
  }
}

// The earlier successful load must not survive the failed one. Every read then falls back to its
// empty value: "" for text, 0 for numbers and counts, JsonOther for the type, and "" from a child
// document, since no root remains.
TEST(JsonLoad, AFailedLoadLeavesEveryReadEmpty) {
  JsonDocument doc = loaded("{\"msg\":{\"code\":0}}");
  EXPECT_FALSE(doc.load("<html>oops</html>"));
  EXPECT_EQ(doc.get_text("msg.code"), "");
  EXPECT_EQ(doc.child_document("msg.code").to_json(), "");
  EXPECT_EQ(doc.count("data"), 0);
  EXPECT_EQ(doc.get_number("msg.code"), 0);
  EXPECT_EQ(doc.type_of("msg.code"), JsonType::JsonOther);
}

// The error reports the line as 1-based and the column as a 0-based index into that line. In "
// \"b\":}", the closing brace that ends the object too early sits at index 5: space, quote, b,
// quote and colon come first. err.text is that whole line.
TEST(JsonLoad, ErrorDetailsPlaceTheFailure) {
  JsonDocument doc;
  ScriptError err;
  EXPECT_FALSE(doc.load("{\"a\":1,\n \"b\":}", false, &err));
  EXPECT_NE(err.number, 0);
  EXPECT_FALSE(err.description.empty());
  EXPECT_EQ(err.line, 2);
  EXPECT_EQ(err.column, 5);
  EXPECT_EQ(err.text, " \"b\":}");
  // A string's content read again is where the failure lies.
  EXPECT_FALSE(doc.load("\"[1,\\nx]\"", false, &err));
  EXPECT_EQ(err.line, 2);
  EXPECT_EQ(err.column, 0);
  EXPECT_EQ(err.text, "x]");
  // A successful load resets the error it was given: number and line go back to 0.
  EXPECT_TRUE(doc.load("[1]", false, &err));
  EXPECT_EQ(err.number, 0);
  EXPECT_EQ(err.line, 0);
}

// Both bytes of a GBK pair must be taken together, or the 5C trail byte would start an escape and
// eat the closing quote. The member name and the value both round-trip through get_text and
// to_json.
TEST(JsonLoad, GbkTextConvertsWithoutTakingTrailBytesForEscapes) {
  // The trail byte 5C of 乗 must not start an escape; the member name is Chinese.
  JsonDocument doc = loaded("{\"" + kZhong + kWen + "\":\"" + kBackslashTrail + "\"}");
  EXPECT_EQ(doc.get_text(kZhong + kWen), kBackslashTrail);
  EXPECT_EQ(doc.to_json(), "{\"" + kZhong + kWen + "\":\"" + kBackslashTrail + "\"}");
  // A lead byte without its trail becomes U+FFFD, written as an escape.
  JsonDocument bad = loaded("[\"a\x81\"]");
  EXPECT_EQ(bad.to_json(), "[\"a\\ufffd\"]");
}

// 😀, 𠀋 and ™ in the four-byte forms that carry characters GBK lacks through local text.
const Text kEmoji = "\x94\x39\xFC\x36";
const Text kExtB = "\x95\x32\x83\x37";
const Text kTradeMark = "\x8B\x34\xDB\x36";

// By default, conversion to local text turns each character GBK lacks into "?".
// keep_every_character makes this document carry such characters as four-byte forms in every read:
// text, JSON, child documents, element text, member names and quoted path names. The copy taken
// before the call keeps the default. A document loaded from that output without the call reads "?"
// again.
TEST(JsonLocalText, KeepingDocumentsCarryCharactersGbkLacksThroughLocalText) {
  JsonDocument source = loaded(
      R"({"t":"\u4e2d\ud83d\ude00\ud840\udc0b\u2122","s":["\ud83d\ude00a","b"],"\u2122":1})");
  // By default such a character leaves as "?".
  EXPECT_EQ(source.get_text("t"), kZhong + "???");
  const JsonDocument before = source;
  source.keep_every_character();
  EXPECT_EQ(before.get_text("t"), kZhong + "???");

  const Text title = kZhong + kEmoji + kExtB + kTradeMark;
  EXPECT_EQ(source.get_text("t"), title);
  EXPECT_EQ(source.get_json("s"), "[\"" + kEmoji + "a\",\"b\"]");
  EXPECT_EQ(source.child_document("s").to_json(), "[\"" + kEmoji + "a\",\"b\"]");
  EXPECT_EQ(source.element_text(0, "s"), kEmoji + "a");
  std::vector<Text> names;
  source.member_names(names, "");
  EXPECT_EQ(names.back(), kTradeMark);
  EXPECT_EQ(source.get_number("['" + kTradeMark + "']"), 1);

  // Set again in text mode, written, and loaded back: the same characters, in any document.
  JsonDocument out;
  out.keep_every_character();
  ASSERT_TRUE(out.set_value("t", title));
  EXPECT_EQ(out.to_json(), "{\"t\":\"" + title + "\"}");
  JsonDocument back = loaded(out.to_json());
  back.keep_every_character();
  EXPECT_EQ(back.get_text("t"), title);
  EXPECT_EQ(loaded(out.to_json()).get_text("t"), kZhong + "???");
}

// load_utf8_or_local reads the body as UTF-8 only when it is valid UTF-8 beyond ASCII. In the
// second case, the bytes C3 97 are valid UTF-8 for ×, so they are converted to the GBK pair for ×.
TEST(JsonLoad, Utf8OrLocalReadsOnlyValidUtf8BeyondAsciiAsUtf8) {
  struct Case {
    const char* name;
    Text body;
    Text want;  // get_text("t")
  };
  const Case utf8[] = {
      {"raw UTF-8", "{\"t\":\"\xE4\xB8\xAD\xF0\x9F\x98\x80\xE2\x84\xA2\"}",
       kZhong + kEmoji + kTradeMark},
      {"GBK bytes that happen to be UTF-8", "{\"t\":\"\xC3\x97\"}", "\xA1\xC1"},  // ×
  };
  for (const Case& c : utf8) {
    SCOPED_TRACE(c.name);
    JsonDocument doc;
    doc.keep_every_character();
    EXPECT_TRUE(doc.load_utf8_or_local(c.body));
    EXPECT_EQ(doc.get_text("t"), c.want);
  }
  // Anything else reads exactly as load reads it.
  const Text local[] = {
      R"({"t":"\u4e2d\ud83d\ude00"})",
      "{\"t\":\"" + kZhong + kWen + "\"}",
      "{\"t\":\"\xC0\xAF" + kZhong + "\"}",  // overlong
      "{\"t\":\"\xED\xA0\x80\"}",            // a surrogate in UTF-8
      "{\"t\":\"\xE4\xB8\"}",                // cut short
      "{\"t\":\"\xF4\x90\x80\x80\"}",        // past U+10FFFF
      "{\"t\":\"a\x81\"}",
  };
  for (const Text& body : local) {
    SCOPED_TRACE(body);
    JsonDocument doc;
    // The result is not checked because some of these bodies are read the same way by both loads
    // but not accepted by either; only the written document is compared.
    doc.load_utf8_or_local(body);
    EXPECT_EQ(doc.to_json(), loaded(body).to_json());
  }
}

TEST(JsonSerialise, WritesTheCompactEscapedForm) {
  struct Case {
    const char* name;
    Text in;
    Text want;
  };
  const Case cases[] = {
      {"short escapes", "[\"\\b\\t\\n\\f\\r\"]", "[\"\\b\\t\\n\\f\\r\"]"},
      {"other controls as lowercase \\u", "[\"\\u0001\\u001F\\u007f\\u009f\"]",
       "[\"\\u0001\\u001f\\u007f\\u009f\"]"},
      {"format characters",
       "[\"\\u00AD\\u0600\\u070f\\u17b5\\u200c\\u2028\\u202f\\u2060\\ufeff\\ufff0\"]",
       "[\"\\u00ad\\u0600\\u070f\\u17b5\\u200c\\u2028\\u202f\\u2060\\ufeff\\ufff0\"]"},
      {"quote and backslash", "[\"a\\\"b\\\\c\"]", "[\"a\\\"b\\\\c\"]"},
      {"slash unchanged", "[\"a\\/b\"]", "[\"a/b\"]"},
      {"Chinese unchanged", "[\"\\u4e2d\"]", "[\"" + kZhong + "\"]"},
      {"character GBK lacks", "[\"\\ud83d\\ude00\",\"\\ud800\"]", "[\"?\",\"?\"]"},
      {"marker written as a backslash", "[\"\\u2400n\"]", "[\"\\n\"]"},
      {"nesting without spaces", "{ \"a\" : [ { } , [ ] , null , true ] }",
       "{\"a\":[{},[],null,true]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(loaded(c.in).to_json(), c.want);
  }
}

// Numbers are written in the script's shortest form. From 1e21 up, the exponent form is used with
// an explicit plus sign. 0.000001 stays a decimal while 1e-7 takes an exponent, and 100E2 becomes
// 10000. get_text of a number member gives the same text as to_json.
TEST(JsonSerialise, NumbersUseTheShortestScriptForm) {
  struct Case {
    Text in;
    Text want;
  };
  const Case cases[] = {
      {"200", "200"},           {"1.5", "1.5"},
      {"0.1", "0.1"},           {"-2.5e-3", "-0.0025"},
      {"0.000001", "0.000001"}, {"1e-7", "1e-7"},
      {"1.25e-7", "1.25e-7"},   {"123456789012345680000", "123456789012345680000"},
      {"1e21", "1e+21"},        {"1.5e300", "1.5e+300"},
      {"5e-324", "5e-324"},     {"1.7976931348623157e308", "1.7976931348623157e+308"},
      {"100E2", "10000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(loaded("[" + c.in + "]").to_json(), "[" + c.want + "]");
    JsonDocument doc = loaded("{\"n\":" + c.in + "}");
    EXPECT_EQ(doc.get_text("n"), c.want);
  }
}

// Arbitrary 64-bit patterns reinterpreted as doubles must come back bit-for-bit equal after
// to_json and a reload. Infinities and NaNs are skipped, since Infinity is written as null.
// Negative zero is written as 0, hence the expected value.
TEST(JsonSerialise, NumbersRoundTripThroughTheirText) {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<std::uint64_t> bits;
  for (int i = 0; i < 5000; ++i) {
    const std::uint64_t b = bits(rng);
    double x;
    static_assert(sizeof x == sizeof b);
    std::memcpy(&x, &b, sizeof x);
    if (!std::isfinite(x)) continue;
    JsonDocument doc;
    doc.set_number("n", x);
    JsonDocument back = loaded(doc.to_json());
    ASSERT_EQ(back.get_number("n"), x == 0 ? 0.0 : x) << doc.to_json();
  }
}

// One document read through every path form.
const char kPaths[] =
    "{\"title\":\"t\",\"x\":1,\"data\":{\"data\":[{\"name\":\"n0\",\"shop_id\":7},"
    "{\"name\":\"n1\"}],\"last_page\":3},\"arr\":[1,\"a\",null,[2,[3,null]],{}],"
    "\"n\":null,\"s\":\"abc\",\"t\":true,\"f\":1.5,\"da\":{\"y\":2},\"10\":\"ten\","
    "\"num\":\" 12.5 \"}";

// The empty path is the root. get_text of an object is "[object Object]". An array's text joins
// its elements with commas, with null as empty and nested arrays flattened, giving
// "1,a,,2,3,,[object Object]". A null or absent value has type JsonNull and does not exist.
// Stepping through one gives JsonOther. A property or index on a string gives JsonNull.
TEST(JsonPath, ResolvesEveryFormAndTheRootNameRule) {
  struct Case {
    const char* path;
    JsonType type;
    Text text;
    bool exists;
  };
  const Case cases[] = {
      {"", JsonType::JsonObject, "[object Object]", true},
      {"title", JsonType::JsonString, "t", true},
      {"data.data[1].name", JsonType::JsonString, "n1", true},
      {"data['last_page']", JsonType::JsonNumber, "3", true},
      {"data.data[0]['shop_id']", JsonType::JsonNumber, "7", true},
      {"data[\"last_page\"]", JsonType::JsonNumber, "3", true},
      {"['title']", JsonType::JsonString, "t", true},
      {"[10]", JsonType::JsonString, "ten", true},
      {"arr['1']", JsonType::JsonString, "a", true},
      {"arr", JsonType::JsonArray, "1,a,,2,3,,[object Object]", true},
      {"arr[3][1][0]", JsonType::JsonNumber, "3", true},
      {"arr[2]", JsonType::JsonNull, "", false},
      {"arr[9]", JsonType::JsonNull, "", false},
      {"t", JsonType::JsonBoolean, "true", true},
      {"f", JsonType::JsonNumber, "1.5", true},
      {"missing", JsonType::JsonNull, "", false},
      {"missing.x", JsonType::JsonOther, "", false},
      {"n", JsonType::JsonNull, "", false},
      {"n.x", JsonType::JsonOther, "", false},
      {"s.length", JsonType::JsonNull, "", false},
      {"s[0]", JsonType::JsonNull, "", false},
      // "da.x" is absolute while root.x holds a value ...
      {"da.x", JsonType::JsonNumber, "1", true},
      {"da", JsonType::JsonObject, "[object Object]", true},
      // ... and relative otherwise: da.y becomes da.da.y.
      {"da.y", JsonType::JsonNumber, "2", true},
      // Leading name "data" is not the root name.
      {"data.last_page", JsonType::JsonNumber, "3", true},
      {"a..b", JsonType::JsonOther, "", false},
      {".x", JsonType::JsonOther, "", false},
      {"arr[", JsonType::JsonOther, "", false},
      {"arr[1", JsonType::JsonOther, "", false},
      {"x y", JsonType::JsonOther, "", false},
  };
  // A const document is used because every call in the loop must be a pure read.
  const JsonDocument doc = loaded(kPaths);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(doc.type_of(c.path), c.type);
    EXPECT_EQ(doc.get_text(c.path), c.text);
    EXPECT_EQ(doc.exists(c.path), c.exists);
  }
}

// resolve_path rewrites its argument in place to the full path under the root name and returns
// whether a value is there. "title" becomes "da.title" and "" becomes "da". "da.x" stays as is
// because the root holds x, while "da.zz" becomes "da.da.zz" because it does not hold zz.
TEST(JsonPath, ResolvePathRewritesToTheFullPath) {
  struct Case {
    Text path;
    Text full;
    bool exists;
  };
  const Case cases[] = {
      {"", "da", true},       {"[0]", "da[0]", false},      {"title", "da.title", true},
      {"da.x", "da.x", true}, {"da.zz", "da.da.zz", false}, {"data.data", "da.data.data", true},
      {"da", "da", true},
  };
  const JsonDocument doc = loaded(kPaths);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Text path = c.path;
    EXPECT_EQ(doc.resolve_path(path), c.exists);
    EXPECT_EQ(path, c.full);
  }
  JsonDocument empty;
  // A document that never loaded anything gives empty text even for a path that uses the root
  // name.
  EXPECT_EQ(empty.get_text("da.x"), "");
}

TEST(JsonRead, NumbersCountsAndNames) {
  const JsonDocument doc = loaded(kPaths);
  const std::pair<const char*, double> numbers[] = {
      {"x", 1}, {"f", 1.5}, {"t", -1},      {"num", 12.5},    {"s", 0},
      {"n", 0}, {"", 0},    {"missing", 0}, {"missing.x", 0},
  };
  for (const auto& [path, want] : numbers) {
    SCOPED_TRACE(path);
    EXPECT_EQ(doc.get_number(path), want);
  }
  const std::pair<const char*, int> counts[] = {
      {"data.data", 2}, {"arr", 5}, {"arr[4]", 0}, {"s", 0}, {"missing", 0}, {"missing.x", 0},
  };
  for (const auto& [path, want] : counts) {
    SCOPED_TRACE(path);
    EXPECT_EQ(doc.count(path), want);
  }
  EXPECT_EQ(loaded("[]").count(""), 0);

  // member_names clears the vector first, so "stale" must be gone. It returns the number of names
  // in document order, and anything that is not an object gives 0 and an empty vector.
  std::vector<Text> names{"stale"};
  EXPECT_EQ(doc.member_names(names, "data.data[0]"), 2);
  EXPECT_EQ(names, (std::vector<Text>{"name", "shop_id"}));
  for (const char* path : {"arr", "s", "n", "missing", "missing.x"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(doc.member_names(names, path), 0);
    EXPECT_TRUE(names.empty());
  }
  // An empty trailing name is dropped like any trailing empty piece.
  EXPECT_EQ(loaded("{\"\":1,\"a\":2,\"\":3}").member_names(names, ""), 2);
  EXPECT_EQ(names, (std::vector<Text>{"", "a"}));
}

// Surrounding white space is ignored, including the ideographic space U+3000. A 0x or 0X prefix is
// read as hexadecimal, but only without a sign, so "-0x10" gives 0. Any leftover character, a lone
// sign or dot, "NaN" and the lowercase "infinity" all give 0. A signed or plain "Infinity" and an
// overflowing "1e400" give infinity.
TEST(JsonRead, NumberOfAStringFollowsTheScriptConversion) {
  const struct {
    const char* json;  // the string's JSON form
    double want;
  } cases[] = {
      {R"("5")", 5},       {R"("05")", 5},     {R"(".5")", 0.5},
      {R"("5.")", 5},      {R"(" 5 ")", 5},    {R"("\t\r\n5\u3000")", 5},
      {R"("+5")", 5},      {R"("-.5e1")", -5}, {R"("5.e2")", 500},
      {R"("1E-2")", 0.01}, {R"("0x1F")", 31},  {R"("0XfF")", 255},
      {R"("")", 0},        {R"("   ")", 0},    {R"("-0x10")", 0},
      {R"("0x")", 0},      {R"(".")", 0},      {R"("+")", 0},
      {R"("5e")", 0},      {R"("5 5")", 0},    {R"("1,000")", 0},
      {R"("abc")", 0},     {R"("NaN")", 0},    {R"("infinity")", 0},
      {R"("5px")", 0},     {R"("e5")", 0},     {R"("..5")", 0},
      {R"("5..")", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(loaded(std::string("{\"v\":") + c.json + "}").get_number("v"), c.want);
  }
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(loaded(R"({"v":"-Infinity"})").get_number("v"), -inf);
  EXPECT_EQ(loaded(R"({"v":" +Infinity "})").get_number("v"), inf);
  EXPECT_EQ(loaded(R"({"v":"1e400"})").get_number("v"), inf);
}

// A literal beyond the double's range keeps its sign, whichever way it is read.
TEST(JsonRead, ALiteralTooLargeIsInfinityWithItsSign) {
  const double inf = std::numeric_limits<double>::infinity();
  // -0.1e401 equals -1e400, so a fractional mantissa with a large exponent must overflow as well.
  // get_text gives "-Infinity" while to_json writes such a value as null.
  const JsonDocument doc = loaded(R"({"neg":-1e400,"pos":1e400,"text":"-1e400","frac":-0.1e401})");
  EXPECT_EQ(doc.get_text("neg"), "-Infinity");
  EXPECT_EQ(doc.get_number("neg"), -inf);
  EXPECT_EQ(doc.get_text("pos"), "Infinity");
  EXPECT_EQ(doc.get_number("pos"), inf);
  EXPECT_EQ(doc.get_number("text"), -inf);
  EXPECT_EQ(doc.get_number("frac"), -inf);
}

// A quoted name may hold an escaped quote or use double quotes. On an object, '01' and '1' are two
// different names. On an array, only a quoted index in its plain form selects an element: '1'
// reads 11, while '01' matches nothing.
TEST(JsonPath, QuotedNamesAreNamesNotIndexes) {
  const JsonDocument doc = loaded(R"({"a'b":1,"01":2,"1":3,"arr":[10,11]})");
  EXPECT_EQ(doc.get_number("['a\\'b']"), 1);
  EXPECT_EQ(doc.get_number("[\"a'b\"]"), 1);
  EXPECT_EQ(doc.get_number("['01']"), 2);
  EXPECT_EQ(doc.get_number("['1']"), 3);
  // On an array, '01' is a member name that no element carries; '1' is the element.
  EXPECT_EQ(doc.get_text("arr['01']"), "");
  EXPECT_FALSE(doc.exists("arr['01']"));
  EXPECT_EQ(doc.get_text("arr['1']"), "11");
}

// element_text gives only a string element's text unless its third argument is true, in which case
// other values give their JSON. An index out of range or negative gives "". On an object, the
// index is taken as a member name, so 1 reads "one". element_document gives the element as a
// document of its own.
TEST(JsonRead, ElementReads) {
  const JsonDocument doc = loaded("{\"a\":[\"s\",2,{\"k\":1}],\"o\":{\"1\":\"one\"}}");
  EXPECT_EQ(doc.element_text(0, "a"), "s");
  EXPECT_EQ(doc.element_text(1, "a"), "");  // only a string gives its text
  EXPECT_EQ(doc.element_text(1, "a", true), "2");
  EXPECT_EQ(doc.element_text(2, "a", true), "{\"k\":1}");
  EXPECT_EQ(doc.element_text(5, "a", true), "");
  EXPECT_EQ(doc.element_text(-1, "a", true), "");
  EXPECT_EQ(doc.element_text(1, "o"), "one");
  EXPECT_EQ(doc.element_text(0, "missing.x", true), "");
  EXPECT_EQ(doc.element_document(2, "a").get_text("k"), "1");
  EXPECT_EQ(doc.element_document(1, "a").to_json(), "2");
  EXPECT_EQ(doc.get_json("a[2]"), "{\"k\":1}");
  EXPECT_EQ(doc.get_text("a[2]", true), "{\"k\":1}");
  EXPECT_EQ(loaded("{\"n\":null}").get_json("n"), "null");
}

// With the third argument true, the walk enters nested objects and arrays in document order and
// skips nulls. With false it stays at the top level, so b's 2 is left out. An empty text followed
// by other leaves stays, but one at the very end is dropped (d in the nested document). The vector
// is cleared first.
TEST(JsonRead, LeafValues) {
  const JsonDocument doc = loaded(
      "{\"a\":\"x\",\"b\":{\"c\":2},\"d\":\"\",\"e\":[true,null,\"s\",\"\",1.5],\"f\":null}");
  std::vector<Text> values{"stale"};
  EXPECT_EQ(doc.leaf_values(values, "", true), 7);
  EXPECT_EQ(values, (std::vector<Text>{"x", "2", "", "true", "s", "", "1.5"}));
  const JsonDocument nested = loaded("{\"a\":\"x\",\"b\":{\"c\":2},\"d\":\"\"}");
  EXPECT_EQ(nested.leaf_values(values, "", true), 2);
  EXPECT_EQ(values, (std::vector<Text>{"x", "2"}));
  EXPECT_EQ(nested.leaf_values(values, "", false), 1);
  EXPECT_EQ(values, (std::vector<Text>{"x"}));
  EXPECT_EQ(nested.leaf_values(values, "a"), 0);  // a string has no members
  EXPECT_EQ(nested.leaf_values(values, "missing.x", true), 0);
}

// A child document reads its value back as an expression. The string "200" becomes the number 200,
// "abc" fails to a null root, and a missing path or an empty string gives no root at all (""). -0
// becomes 0, and a string holding "q" with its quotes gives the string "q".
TEST(JsonChildDocument, ReadsTheValueBackAsAnExpression) {
  const JsonDocument doc = loaded(
      "{\"n\":200,\"s200\":\"200\",\"abc\":\"abc\",\"nul\":null,\"o\":{\"b\":[1,2]},"
      "\"arr\":\"[1,2]\",\"b\":true,\"empty\":\"\",\"code\":\"0\",\"neg\":-0,"
      "\"quoted\":\"\\\"q\\\"\",\"deep\":{\"x\":[1,{\"y\":\"z\"}]}}");
  struct Case {
    const char* path;
    Text json;
  };
  const Case cases[] = {
      {"n", "200"},           {"s200", "200"},
      {"abc", "null"},        {"nul", "null"},
      {"missing", ""},        {"missing.x", ""},
      {"o", "{\"b\":[1,2]}"}, {"arr", "[1,2]"},
      {"b", "true"},          {"empty", ""},
      {"code", "0"},          {"neg", "0"},
      {"quoted", "\"q\""},    {"deep", "{\"x\":[1,{\"y\":\"z\"}]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(doc.child_document(c.path).to_json(), c.json);
  }
  // The child holds a copy: changing it leaves the source alone.
  JsonDocument child = doc.child_document("o");
  child.set_value("b", "changed");
  EXPECT_EQ(doc.get_json("o"), "{\"b\":[1,2]}");
  EXPECT_EQ(child.to_json(), "{\"b\":\"changed\"}");
}

TEST(JsonChildDocument, GoesThroughTheWrittenText) {
  JsonDocument doc;
  doc.set_value("m", "a\\n");            // written "a\n": reads back as a, line break
  doc.set_value("u", "\\u0032\\u0030");  // written "\u0032\u0030": reads back as 20
  doc.set_number("inf", std::numeric_limits<double>::infinity());
  doc.assign_json("holes", "[1]");
  doc.set_element(2, "holes", "3", true);
  doc.set_value("gone", "", true);  // a member that holds nothing
  EXPECT_EQ(doc.child_document("m").to_json(), "null");
  EXPECT_EQ(doc.child_document("u").to_json(), "20");
  EXPECT_EQ(doc.child_document("inf").to_json(), "null");
  EXPECT_EQ(doc.child_document("holes").to_json(), "[1,null,3]");
  EXPECT_EQ(doc.child_document("").to_json(),
            "{\"m\":\"a\\n\",\"u\":\"20\",\"inf\":null,\"holes\":[1,null,3]}");
}

// Every text that leaves a document turns the marker into a backslash: get_text, get_json,
// to_json, and element reads even where the path itself names the marker.
TEST(JsonMarker, EveryLeavingTextTurnsTheMarkerIntoABackslash) {
  const JsonDocument doc = loaded("{\"a\":\"x\\u2400y\",\"k\\u2400\":[\"\\u2400\"]}");
  EXPECT_EQ(doc.get_text("a"), "x\\y");
  EXPECT_EQ(doc.get_json("a"), "\"x\\y\"");
  EXPECT_EQ(doc.to_json(), "{\"a\":\"x\\y\",\"k\\\":[\"\\\"]}");
  EXPECT_EQ(doc.element_text(0, "['k\\u2400']"), "\\");
  // Names and leaf values keep the marker (GBK has no form for it).
  std::vector<Text> out;
  doc.member_names(out, "");
  EXPECT_EQ(out[1], "k?");
  doc.leaf_values(out, "", false);
  EXPECT_EQ(out, (std::vector<Text>{"x?y"}));
}

TEST(JsonSetValue, TextModeStoresTextsExactly) {
  const Text values[] = {
      "it's", "say \"hi\"", "a\r\nb", kZhong + kWen, kBackslashTrail, "a\\nb", "\\u4e2d", "",
  };
  for (const Text& v : values) {
    SCOPED_TRACE(v);
    JsonDocument doc;
    doc.set_value("v", v);
    EXPECT_EQ(doc.get_text("v"), v);
  }
  JsonDocument doc;
  doc.set_value("q", "a'\"\r\n" + kZhong);
  doc.set_value("bs", "x\\ny\\u4e2d");
  EXPECT_EQ(doc.to_json(), "{\"q\":\"a'\\\"\\r\\n" + kZhong + "\",\"bs\":\"x\\ny\\u4e2d\"}");
}

TEST(JsonSetValue, BuildsTheReleaseBodyInOrder) {
  JsonDocument doc;
  doc.set_value("title", "a");
  doc.set_value("parent_id", "7");
  doc.set_value("title", "b");  // an existing member keeps its place
  EXPECT_EQ(doc.to_json(), "{\"title\":\"b\",\"parent_id\":\"7\"}");
}

// set_value only creates the last step of a path. A parent that is missing, null or a string, or a
// name used on an array, leaves the document as it was. An index past an array's end pads with
// nulls, and a quoted '0' on an array is an index. The root-name rule applies to writes too. The
// empty path replaces the root, and index 4294967294 is refused.
TEST(JsonSetValue, WhereTheMemberIsCreated) {
  struct Case {
    const char* name;
    Text start;
    const char* path;
    Text want;
  };
  const Case cases[] = {
      {"parent missing", "{}", "b.c", "{}"},
      {"parent null", "{\"b\":null}", "b.c", "{\"b\":null}"},
      {"parent a string", "{\"b\":\"s\"}", "b.c", "{\"b\":\"s\"}"},
      {"nested object", "{\"b\":{}}", "b.c", "{\"b\":{\"c\":\"v\"}}"},
      {"array grows with holes", "{\"a\":[1]}", "a[3]", "{\"a\":[1,null,null,\"v\"]}"},
      {"quoted index on an array", "{\"a\":[1]}", "a['0']", "{\"a\":[\"v\"]}"},
      {"name on an array changes nothing", "{\"a\":[1]}", "a.len", "{\"a\":[1]}"},
      {"da.x without x is da.da.x", "{}", "da.x", "{}"},
      {"da.x with x is absolute", "{\"x\":1}", "da.x", "{\"x\":\"v\"}"},
      {"the root", "{\"x\":1}", "", "\"v\""},
      {"far index refused", "{\"a\":[]}", "a[4294967294]", "{\"a\":[]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsonDocument doc;
    doc.load(c.start);
    doc.set_value(c.path, "v");
    EXPECT_EQ(doc.to_json(), c.want);
  }
}

// In JSON mode, an object value is merged into an existing object. Its members go in order, nested
// objects merge recursively, arrays are appended to, and other members are replaced. An empty or
// unparseable value changes nothing. An array target is replaced rather than merged, and a string
// value whose content parses is read again, as in load.
TEST(JsonSetValue, JsonModeMergesIntoObjectsAndSetsElsewhere) {
  struct Case {
    const char* name;
    Text start;
    const char* path;
    Text value;
    Text want;
  };
  const Case cases[] = {
      {"merge keeps order and recurses", "{\"o\":{\"a\":\"y\",\"b\":{\"d\":2}}}", "o",
       "{\"a\":\"x\",\"b\":{\"c\":1}}", "{\"o\":{\"a\":\"x\",\"b\":{\"d\":2,\"c\":1}}}"},
      {"merge appends to an array member", "{\"o\":{\"l\":[1]}}", "o", "{\"l\":[2,3]}",
       "{\"o\":{\"l\":[1,2,3]}}"},
      {"merge replaces number and null members", "{\"o\":{\"n\":1,\"z\":null}}", "o",
       "{\"n\":{\"x\":1},\"z\":[1]}", "{\"o\":{\"n\":{\"x\":1},\"z\":[1]}}"},
      {"merge into the root", "{\"a\":1}", "", "{\"b\":2}", "{\"a\":1,\"b\":2}"},
      {"empty value merges nothing", "{\"o\":{\"a\":1}}", "o", "", "{\"o\":{\"a\":1}}"},
      {"empty value at a missing member", "{\"a\":1}", "m", "", "{\"a\":1}"},
      {"bad merge source changes nothing", "{\"o\":{\"a\":1}}", "o",
       "{\"a\":", "{\"o\":{\"a\":1}}"},
      {"array replaced, not merged", "{\"a\":[1]}", "a", "[2]", "{\"a\":[2]}"},
      {"string content read again", "{}", "n", "\"200\"", "{\"n\":200}"},
      {"string holding abc changes nothing", "{\"n\":1}", "n", "\"abc\"", "{\"n\":1}"},
      {"null", "{\"n\":1}", "n", "null", "{\"n\":null}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsonDocument doc;
    doc.load(c.start);
    doc.set_value(c.path, c.value, true);
    EXPECT_EQ(doc.to_json(), c.want);
  }
  // A member set to nothing keeps its place for a later value.
  JsonDocument doc;
  doc.set_value("m", "", true);
  doc.set_value("a", "1", true);
  EXPECT_EQ(doc.to_json(), "{\"a\":1}");
  doc.set_value("m", "2", true);
  EXPECT_EQ(doc.to_json(), "{\"m\":2,\"a\":1}");
  EXPECT_TRUE(doc.assign_json("a", "[true]"));
  EXPECT_FALSE(doc.assign_json("a", "nope"));
  EXPECT_EQ(doc.to_json(), "{\"m\":2,\"a\":[true]}");
}

TEST(JsonArrays, AddSetAndRemoveElements) {
  struct Case {
    const char* name;
    Text start;
    std::function<void(JsonDocument&)> change;
    Text want;
  };
  const Case cases[] = {
      {"add raw to a missing member", "{}", [](JsonDocument& d) { d.array_add("1", "list", true); },
       "{\"list\":[1]}"},
      {"add at front", "{\"list\":[1]}",
       [](JsonDocument& d) { d.array_add("2", "list", true, true); }, "{\"list\":[2,1]}"},
      {"add replaces an object", "{\"list\":{\"a\":1}}",
       [](JsonDocument& d) { d.array_add("1", "list", true); }, "{\"list\":[1]}"},
      {"raw string stays a string", "{}",
       [](JsonDocument& d) { d.array_add("\"200\"", "l", true); }, "{\"l\":[\"200\"]}"},
      {"quoted text has its escapes read", "{}",
       [](JsonDocument& d) { d.array_add("a\\tb\\x41\\u4e2d\\'", "l"); },
       "{\"l\":[\"a\\tbA" + kZhong + "'\"]}"},
      {"a bare quote changes nothing at all", "{\"l\":{}}",
       [](JsonDocument& d) { d.array_add("it's", "l"); }, "{\"l\":{}}"},
      {"a line break changes nothing", "{}", [](JsonDocument& d) { d.array_add("a\nb", "l"); },
       "{}"},
      {"a trailing backslash changes nothing", "{}",
       [](JsonDocument& d) { d.array_add("a\\", "l"); }, "{}"},
      {"empty raw text makes the array only", "{}",
       [](JsonDocument& d) { d.array_add("", "l", true); }, "{\"l\":[]}"},
      {"add under a missing parent", "{}", [](JsonDocument& d) { d.array_add("1", "a.b", true); },
       "{}"},
      {"set element past the end", "{\"a\":[1]}",
       [](JsonDocument& d) { d.set_element(2, "a", "x"); }, "{\"a\":[1,null,\"x\"]}"},
      {"set element of an object", "{\"o\":{}}",
       [](JsonDocument& d) { d.set_element(5, "o", "{\"k\":1}", true); },
       "{\"o\":{\"5\":{\"k\":1}}}"},
      {"set element of a missing value", "{}", [](JsonDocument& d) { d.set_element(0, "a", "x"); },
       "{}"},
      {"set element, negative index", "{\"a\":[1]}",
       [](JsonDocument& d) { d.set_element(-1, "a", "x"); }, "{\"a\":[1]}"},
      {"set element, empty raw text", "{\"a\":[1]}",
       [](JsonDocument& d) { d.set_element(0, "a", "", true); }, "{\"a\":[1]}"},
      {"set element, far index", "{\"a\":[1]}",
       [](JsonDocument& d) { d.set_element(2000000000, "a", "x"); }, "{\"a\":[1]}"},
      {"remove last by -1", "{\"a\":[1,2,3]}", [](JsonDocument& d) { d.remove_element(-1, "a"); },
       "{\"a\":[1,2]}"},
      {"remove at the count", "{\"a\":[1,2,3]}", [](JsonDocument& d) { d.remove_element(3, "a"); },
       "{\"a\":[1,2,3]}"},
      {"remove far before the first", "{\"a\":[1,2,3]}",
       [](JsonDocument& d) { d.remove_element(-9, "a"); }, "{\"a\":[2,3]}"},
      {"remove in the middle", "{\"a\":[1,2,3]}", [](JsonDocument& d) { d.remove_element(1, "a"); },
       "{\"a\":[1,3]}"},
      {"remove element of an object", "{\"a\":{\"0\":1}}",
       [](JsonDocument& d) { d.remove_element(0, "a"); }, "{\"a\":{\"0\":1}}"},
      {"delete an element leaves a hole", "{\"a\":[1,2,3]}",
       [](JsonDocument& d) { d.remove("a[1]"); }, "{\"a\":[1,null,3]}"},
      {"delete a member, re-adding goes last", "{\"a\":1,\"b\":2}",
       [](JsonDocument& d) {
         d.remove("a");
         d.set_number("a", 0.5);
       },
       "{\"b\":2,\"a\":0.5}"},
      {"delete a missing member", "{\"a\":1}", [](JsonDocument& d) { d.remove("x.y"); },
       "{\"a\":1}"},
      {"delete the root", "{\"a\":1}", [](JsonDocument& d) { d.remove(""); }, "{\"a\":1}"},
      {"clear", "{\"a\":1}", [](JsonDocument& d) { d.clear(); }, "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsonDocument doc;
    doc.load(c.start);
    c.change(doc);
    EXPECT_EQ(doc.to_json(), c.want);
  }
  // The removed first element stays as a hole: the count is still 3 and its text is empty in the
  // joined form.
  JsonDocument doc = loaded("{\"a\":[1,2,3]}");
  doc.remove("a[0]");
  EXPECT_EQ(doc.count("a"), 3);
  EXPECT_EQ(doc.get_text("a"), ",2,3");
}

// copy() shares the engine, so a change made through the copy shows in the source. A load on the
// copy gives it an engine of its own and leaves the source as it was. After destroy there is no
// engine, so loads and sets fail and reads are empty until init_engine gives an empty object.
TEST(JsonDocumentLife, CopiesShareTheDataUntilOneLoads) {
  JsonDocument doc = loaded("{\"a\":1}");
  JsonDocument copy = doc.copy();
  EXPECT_EQ(copy.root_name(), "da");
  EXPECT_EQ(copy.get_engine(), doc.get_engine());
  copy.set_value("b", "x");
  EXPECT_EQ(doc.to_json(), "{\"a\":1,\"b\":\"x\"}");
  EXPECT_TRUE(copy.load("[1]"));
  EXPECT_EQ(doc.to_json(), "{\"a\":1,\"b\":\"x\"}");
  EXPECT_NE(copy.get_engine(), doc.get_engine());

  doc.destroy();
  EXPECT_EQ(doc.get_engine(), nullptr);
  EXPECT_FALSE(doc.load("{}"));
  EXPECT_EQ(doc.to_json(), "");
  EXPECT_FALSE(doc.set_value("a", "b"));
  EXPECT_EQ(doc.child_document("a").to_json(), "");
  doc.init_engine();
  EXPECT_EQ(doc.to_json(), "{}");
}

// Nesting 100000 levels deep must fail without exhausting the stack and leave a null root.
TEST(JsonRobustness, DeepNestingFailsCleanly) {
  for (const char* open : {"[", "{\"a\":"}) {
    SCOPED_TRACE(open);
    Text deep;
    for (int i = 0; i < 100000; ++i) deep += open;
    JsonDocument doc;
    EXPECT_FALSE(doc.load(deep));
    EXPECT_EQ(doc.to_json(), "null");
  }
  // The same limit for objects as for arrays, and for a text large enough to be kept as the text
  // and an index (16 KiB and more) as for a small one.
  const int limit = JsonDocument::kMaxDepth;
  ASSERT_EQ(limit, 512);
  const struct {
    const char* name;
    Text open;
    Text inner;
    char close;
  } nestings[] = {{"arrays", "[", "", ']'}, {"objects", "{\"a\":", "1", '}'}};
  for (const auto& nesting : nestings) {
    for (const std::size_t pad : {std::size_t{0}, std::size_t{16} << 10}) {
      SCOPED_TRACE(std::string(nesting.name) + (pad > 0 ? ", 16 KiB and more" : ", small"));
      const auto nested = [&](int levels) {
        Text text(pad, ' ');
        for (int i = 0; i < levels; ++i) text += nesting.open;
        return text + nesting.inner + Text(static_cast<std::size_t>(levels), nesting.close);
      };
      JsonDocument doc;
      EXPECT_TRUE(doc.load(nested(limit)));
      EXPECT_EQ(doc.count(""), nesting.inner.empty() ? 1 : 0);
      EXPECT_FALSE(doc.load(nested(limit + 1)));
      EXPECT_EQ(doc.to_json(), "null");
      JsonDocument wire;
      EXPECT_TRUE(wire.load_taking(text_to_bytes(nested(limit))));
      EXPECT_FALSE(wire.load_taking(text_to_bytes(nested(limit + 1))));
    }
  }
  // Changes cannot build deeper than a load could.
  JsonDocument built;
  Text path = "a";
  // Each round nests an empty object one level deeper and adds an array of arrays under it.
  // Running 10 rounds past the limit shows that writes beyond the depth are refused, since the
  // result still loads and writes the same text.
  for (int i = 0; i < limit + 10; ++i) {
    built.set_value(path, "{}", true);
    built.array_add("[[1]]", path + ".l", true);
    path += ".a";
  }
  const Text json = built.to_json();
  JsonDocument back;
  EXPECT_TRUE(back.load(json));
  EXPECT_EQ(back.to_json(), json);
}

// Leading white space that takes a text well past the size from which a document keeps what it
// loaded as the text and an index.
const Text kLargePad(64 << 10, ' ');

// A large document holds what it loaded as the text and an index until something changes it;
// then as a tree. Every read must give the same on both forms, and as on a small document.
void expect_reads_unchanged_by_a_change(const Text& text, const std::vector<Text>& paths,
                                        bool wire = false) {
  // Three documents load the same text. "read" is padded and never changed, so it keeps the
  // compact form. "changed" is padded and then changed. "small" is unpadded and becomes a tree.
  // All keep every character, so four-byte forms take part in the comparison, and wire selects
  // load_utf8_or_local.
  SCOPED_TRACE(text);
  JsonDocument read;
  JsonDocument changed;
  JsonDocument small;
  for (JsonDocument* doc : {&read, &changed, &small}) {
    doc->keep_every_character();
    const Text loaded_text = doc == &small ? text : kLargePad + text;
    if (wire) {
      doc->load_utf8_or_local(loaded_text);
    } else {
      doc->load(loaded_text);
    }
  }
  // Removing what is not there changes nothing but the form.
  EXPECT_FALSE(changed.remove("no such member"));
  // Every read the document offers goes into one vector, so a single comparison per path covers
  // text, JSON, type, count, existence, number, child and element reads, the rewritten path,
  // member names and leaf values.
  const auto reads = [](const JsonDocument& doc, const Text& path) {
    std::vector<Text> out{doc.get_text(path),
                          doc.get_json(path),
                          std::to_string(static_cast<int>(doc.type_of(path))),
                          std::to_string(doc.count(path)),
                          std::to_string(doc.exists(path)),
                          std::to_string(doc.get_number(path)),
                          doc.child_document(path).to_json(),
                          doc.element_text(1, path),
                          doc.element_text(1, path, true),
                          doc.element_document(0, path).to_json()};
    Text full = path;
    out.push_back(std::to_string(doc.resolve_path(full)) + full);
    std::vector<Text> names;
    out.push_back(std::to_string(doc.member_names(names, path)) + text::join(names, "|"));
    out.push_back(std::to_string(doc.leaf_values(names, path, true)) + text::join(names, "|"));
    return out;
  };
  EXPECT_EQ(read.to_json(), changed.to_json());
  EXPECT_EQ(read.to_json(), small.to_json());
  for (const Text& path : paths) {
    EXPECT_EQ(reads(read, path), reads(changed, path)) << path;
    EXPECT_EQ(reads(read, path), reads(small, path)) << path;
  }
}

TEST(JsonLoad, AnUnchangedDocumentReadsAsAChangedOne) {
  const std::vector<Text> paths = {"",     "a",    "da.a",  "b",      "b[1]",       "b[1].c",
                                   "b[9]", "a.x",  "['a']", "n",      "s",          "s.x",
                                   "da",   "k",    "k.k7",  "k.k15",  "k.k3",       "e",
                                   "e.x",  "u[0]", "t",     "x[0].y", kZhong + kWen};
  // Twenty members: looked up through an index, one name twice.
  Text large = "{";
  for (int i = 0; i < 20; ++i)
    large += "\"k" + std::to_string(i % 16) + "\":" + std::to_string(i) + ",";
  // The last comma is replaced by the closing brace.
  large.back() = '}';
  const Text texts[] = {
      R"({"a":1,"b":[true,{"c":"x\"y"},null],"n":null,"s":" 5 ","a":-2.5e1})",
      R"( [ 1 , [2,3] , {"a":{}} ] )",
      R"({"\u0061":7,"a\u0062":[],"e":{},"u":["\ud83d\ude00\u4e2d",""]})",
      "{\"k\":" + large + ",\"t\":\"\t\\/\\u0000\"}",
      // GBK: a trail byte that is a backslash, a name in Chinese, a four-byte form, a lone lead
      // byte at the end of a string.
      "{\"" + kZhong + kWen + "\":\"" + kBackslashTrail + "\",\"a\":\"" + kEmoji +
          "\",\"b\":[\"x\x81\",\"\x81" + kBackslashTrail + "\"],\"" + kBackslashTrail + "\":1}",
      R"({"x":[{"y":"1e3"}],"b":["0x1F",".5"]})",
  };
  for (const Text& text : texts) expect_reads_unchanged_by_a_change(text, paths);
  // Raw UTF-8 on the wire.
  expect_reads_unchanged_by_a_change(
      "{\"a\":\"\xE4\xB8\xAD\xF0\x9F\x98\x80\",\"\xE4\xB8\xAD\":[\"\xE2\x84\xA2\"]}",
      {"a", "b", "['\xD6\xD0']", "['\xD6\xD0'][0]", ""}, true);
}

// load_taking and load_utf8_or_local_taking consume a byte buffer, and must give the same result
// and document as the text loads. The small texts are padded so that the large form is used,
// including for empty and nonsense text and for raw UTF-8.
TEST(JsonLoad, TakingTheBytesReadsAsLoad) {
  const Text texts[] = {R"({"a":[1,"\u4e2d"]})", "\"[1]\"", "", "nonsense",
                        "{\"t\":\"\xE4\xB8\xAD\"}"};
  for (const Text& small_text : texts) {
    const Text text = kLargePad + small_text;
    SCOPED_TRACE(text);
    JsonDocument loaded_doc;
    JsonDocument taken;
    EXPECT_EQ(taken.load_taking(text_to_bytes(text)), loaded_doc.load(text));
    EXPECT_EQ(taken.to_json(), loaded_doc.to_json());
    JsonDocument wire;
    JsonDocument wire_taken;
    EXPECT_EQ(wire_taken.load_utf8_or_local_taking(text_to_bytes(text)),
              wire.load_utf8_or_local(text));
    EXPECT_EQ(wire_taken.get_json("a"), wire.get_json("a"));
    EXPECT_EQ(wire_taken.get_text("t"), wire.get_text("t"));
  }
}

// A large text that is not one object or array is settled from its first characters when they
// decide it (junk is then never decoded): every way of loading it gives what reading it through
// gives (a load asking for error details always reads it through).
TEST(JsonLoad, ALargeTextSettledFromItsStartReadsAsReadThrough) {
  // Each text is tried with the padding after a CR, LF and tab and before it, and with the padding
  // after it. A load that is given an error object reads the whole text, so it is the reference
  // for the three other ways of loading.
  const Text spaces(Text::size_type{16} << 10, ' ');
  const Text texts[] = {
      "",
      "<html><body>502</body></html>",
      "\xFF\xFF\xFF",
      "\xD6\xD0 not JSON",
      "{\"a\":1",
      "[1,2",
      "{\"a\":\"\xFF\"}",
      "true",
      "truex",
      "nul",
      "null",
      "false 1",
      "-12.5e3",
      "12a",
      "\"[1,\\\"x\\\"]\"",
      "\"abc\"",
  };
  for (const Text& small_text : texts) {
    for (const Text& text : {"\r\n\t" + spaces + small_text, small_text + spaces}) {
      SCOPED_TRACE(small_text + (text.starts_with('\r') ? " after spaces" : " before spaces"));
      JsonDocument through;
      ScriptError error;
      const bool ok = through.load(text, false, &error);
      JsonDocument settled;
      EXPECT_EQ(settled.load(text), ok);
      EXPECT_EQ(settled.to_json(), through.to_json());
      JsonDocument taken;
      EXPECT_EQ(taken.load_taking(text_to_bytes(text)), ok);
      EXPECT_EQ(taken.to_json(), through.to_json());
      JsonDocument wire;
      EXPECT_EQ(wire.load_utf8_or_local_taking(text_to_bytes(text)), ok);
      EXPECT_EQ(wire.to_json(), through.to_json());
      EXPECT_EQ(settled.type_of(""), through.type_of(""));
    }
  }
}

// Rows are appended until the text passes 4 MiB. Every number is an integer or ends in .25, which
// is already its shortest form, so to_json must reproduce the input byte for byte.
TEST(JsonRobustness, LargeInputLoads) {
  Text big = "{\"data\":[";
  int rows = 0;
  while (big.size() < (Text::size_type{4} << 20)) {
    if (rows > 0) big += ",";
    big += "{\"id\":" + std::to_string(rows) + ",\"name\":\"" + kZhong + kWen +
           std::to_string(rows) + "\",\"tags\":[\"a\",\"b\"],\"price\":" + std::to_string(rows) +
           ".25}";
    ++rows;
  }
  big += "]}";
  JsonDocument doc = loaded(big);
  EXPECT_EQ(doc.count("data"), rows);
  EXPECT_EQ(doc.get_text("data[" + std::to_string(rows - 1) + "].name"),
            kZhong + kWen + std::to_string(rows - 1));
  EXPECT_EQ(doc.to_json(), big);
}

// Each round applies one to four edits to the seed: erasing up to 8 bytes, inserting a character
// from an alphabet that includes GBK lead bytes and a backslash, or cutting the text. Whatever
// loads must write text that reloads to itself. The reads afterwards only have to run, whatever
// the load did. Every tenth mutation also compares the forms.
TEST(JsonRobustness, MutatedInputNeverBreaksTheDocument) {
  const Text seed = "{\"msg\":{\"code\":\"0\",\"info\":\"ok\"},\"data\":{\"data\":[{\"name\":\"" +
                    kZhong +
                    "\\u4e2d\\ud800\",\"n\":-1.5e3,\"b\":[true,false,null]}],\"last_page\":2}}";
  const char alphabet[] = "{}[]\",:\\u0123456789eE.-+ tfnlr\x81\xFE\x5C";
  std::mt19937 rng(42);
  for (int i = 0; i < 3000; ++i) {
    Text t = seed;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = rng() % (t.size() + 1);
      switch (rng() % 3) {
        case 0:
          if (at < t.size()) t.erase(at, 1 + rng() % 8);
          break;
        case 1:
          t.insert(at, 1, alphabet[rng() % (sizeof alphabet - 1)]);
          break;
        default:
          t = t.substr(0, at);
      }
    }
    JsonDocument doc;
    if (doc.load(t)) {
      // What loads writes a text that loads to the same text.
      const Text once = doc.to_json();
      JsonDocument again;
      // raw is set so that a string root is not read again as an expression, which would change a
      // written string such as "200" into a number.
      again.load(once, true);
      ASSERT_EQ(again.to_json(), once) << t;
    }
    doc.get_text("data.data[0].name");
    doc.child_document("data.data[0]").to_json();
    std::vector<Text> leaves;
    doc.leaf_values(leaves, "", true);
    if (i % 10 == 0) {
      expect_reads_unchanged_by_a_change(t,
                                         {"", "msg.code", "data.data[0].name", "data.data[0].b"});
    }
  }
}

// What a document writes for an object of string members set in text mode, each backslash
// doubled so that it arrives as itself: the release's and the login's bodies as once made.
Text through_a_document(const std::vector<std::pair<Text, Text>>& members, bool keep) {
  // Text mode stores each backslash as the marker and writes it bare. Doubling it here makes the
  // written JSON hold an escaped backslash that reads back as one.
  JsonDocument doc;
  if (keep) doc.keep_every_character();
  for (const auto& [name, text] : members) {
    doc.set_value(name, text::replace_all(text, "\\", "\\\\"), false);
  }
  return doc.to_json();
}

// A title and a description of about `length` bytes each, of pieces that escape, convert or
// read back in awkward ways.
std::vector<std::pair<Text, Text>> random_members(std::mt19937& random, std::size_t length) {
  // Each fragment escapes, converts or reads back awkwardly: a GBK pair, a backslash trail, quote,
  // backslash, CR LF, tab, a control, a byte with no reading, a lead byte before a byte that
  // cannot end a pair, a slash, a four-byte form and another pair.
  Text smiley;
  text::append_four_byte_form(smiley, 0x1F600);
  const Text fragments[] = {"ab",   kZhong, kBackslashTrail, "\"", "\\",   "\r\n",    "\t",
                            "\x01", "\xFF", "\x81!",         "/",  smiley, "\xA1\xA1"};
  std::vector<std::pair<Text, Text>> members;
  for (const char* name : {"title", "description"}) {
    Text text;
    while (text.size() < length) text += fragments[random() % std::size(fragments)];
    members.emplace_back(name, std::move(text));
  }
  return members;
}

// json_text_object must write exactly what a document writes for the same members, for both
// settings of keep. Most rounds use texts under 60 bytes, and every 20th uses 150000 bytes so that
// writing crosses stretch boundaries. An empty member list writes "{}".
TEST(JsonTextObject, WritesWhatADocumentWritesAStretchAtATime) {
  std::mt19937 random(7);
  for (int round = 0; round < 60; ++round) {
    // Now and then a text longer than a stretch.
    const std::size_t length = round % 20 == 0 ? 150000 : random() % 60;
    const std::vector<std::pair<Text, Text>> members = random_members(random, length);
    const std::vector<TextMember> views(members.begin(), members.end());
    for (const bool keep : {false, true}) {
      ASSERT_EQ(json_text_object(views, keep), through_a_document(members, keep))
          << "round " << round << " keep " << keep;
    }
  }
  EXPECT_EQ(json_text_object({}, false), "{}");
}

TEST(JsonTextObject, TheBackslashMarksCharacterIsWrittenAsItself) {
  // U+2400 is what a document holds for a backslash set in text mode; in a text written here it
  // is a character like any other, not a stray backslash that would escape the next one.
  Text mark;
  text::append_four_byte_form(mark, 0x2400);
  const Text text = "a" + mark + "\"b";
  const TextMember members[] = {{"t", text}};
  const Text json = json_text_object(members, true);
  EXPECT_EQ(json, "{\"t\":\"a" + mark + "\\\"b\"}");
  EXPECT_TRUE(JsonDocument().load(json, true));
  EXPECT_EQ(json_text_object(members, false), "{\"t\":\"a?\\\"b\"}");
}

// A document's texts read as they go write what the same texts given whole write, whichever
// form and encoding the document holds them in.
TEST(JsonObjectSource, ReadsTheDocumentsTextsAsTheyGo) {
  std::mt19937 random(11);
  for (int round = 0; round < 24; ++round) {
    // Now and then texts longer than a stretch; small ones in a tree or, padded, compact.
    const std::size_t length = round % 8 == 0 ? 150000 : random() % 60;
    const std::vector<std::pair<Text, Text>> written = random_members(random, length);
    const std::vector<TextMember> views(written.begin(), written.end());
    // Even rounds append the large padding, so the document loads in the compact form, and odd
    // rounds stay small trees. The UTF-8 copy is made by going through wide text from the local
    // code page.
    const Text local = json_text_object(views, true) + (round % 2 == 0 ? kLargePad : "");
    const Text utf8 = platform::wide_to_multibyte(
        platform::multibyte_to_wide(local, platform::local_code_page()), platform::kUtf8CodePage);
    for (const bool keep : {false, true}) {
      for (const bool in_utf8 : {false, true}) {
        JsonDocument doc;
        ASSERT_TRUE(in_utf8 ? doc.load_utf8_or_local(utf8) : doc.load(local));
        if (keep) doc.keep_every_character();
        const Text title = doc.get_text("title");
        const Text description = doc.get_text("description");
        const TextMember given[] = {{"title", title}, {"n", "1"}, {"description", description}};
        // Each member entry gives a name, fixed text and a path. A member with a path reads its
        // text from the document, which is moved into the source, and "n" uses its fixed text "1".
        // The expected text is built from the same texts read whole through get_text.
        const auto source = json_object_source(
            std::move(doc),
            {{"title", {}, "title"}, {"n", "1", {}}, {"description", {}, "description"}}, keep);
        const Text expected = json_text_object(given, keep);
        // Read twice, as a redirected release is.
        ASSERT_EQ(text::whole_text(*source), expected)
            << "round " << round << " keep " << keep << " utf8 " << in_utf8;
        ASSERT_EQ(text::whole_text(*source), expected);
      }
    }
  }
}

// For 1 MiB of ASCII, of bytes with no reading, and of lead bytes ending in x, the stretches the
// reader hands out must each stay under a quarter of the text. Together they must form exactly the
// object a whole read gives.
TEST(JsonObjectSource, NeverHoldsALongTextWhole) {
  for (const Text& text :
       {Text(1 << 20, 'a'), Text(1 << 20, '\xFF'), Text(1 << 19, kZhong[0]) + "x"}) {
    JsonDocument doc;
    ASSERT_TRUE(doc.load("{\"data\":{\"title\":\"" + text + "\"}}"));
    const Text whole = doc.get_text("data.title");
    const auto source = json_object_source(std::move(doc), {{"title", {}, "data.title"}}, true);
    Text read;
    std::string stretch;
    std::size_t longest = 0;
    for (const auto reader = source->read(); reader->next(stretch);) {
      longest = std::max(longest, stretch.size());
      read += stretch;
    }
    EXPECT_EQ(read, "{\"title\":\"" + whole + "\"}");
    EXPECT_LT(longest, text.size() / 4);
  }
}

// get_text_head returns at most the given number of bytes and cuts only between characters. The
// limit 6 gives "aaaaa" because the two-byte 中 would need 7. The 70000-byte padding keeps the
// second document in its compact form, so both forms are checked.
TEST(JsonGetTextHead, ReadsTheStartOfATextInEitherForm) {
  const Text long_text = Text(5, 'a') + kZhong + kWen;
  // A large answer stays in its compact form; a small one becomes a tree.
  const Text padding(70000, ' ');
  for (const Text& json :
       {"{\"t\":\"" + long_text + "\"}", "{\"t\":\"" + long_text + "\"}" + padding}) {
    JsonDocument doc;
    ASSERT_TRUE(doc.load(json));
    EXPECT_EQ(doc.get_text_head("t", 6), "aaaaa");
    EXPECT_EQ(doc.get_text_head("t", 7), "aaaaa" + kZhong);
    EXPECT_EQ(doc.get_text_head("t", 100), long_text);
    EXPECT_EQ(doc.get_text_head("missing", 100), "");
  }
}

}  // namespace
}  // namespace quillax
