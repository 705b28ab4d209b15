// What both facilities make of odd response header texts and cookie texts, over the recording
// fakes: line ends of every kind, line breaks that must never reach the cookie jar or the wire.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/fetch.h"
#include "http/header_text.h"
#include "support/recording_internet.h"
#include "support/recording_request.h"

namespace quillax {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::RecordingInternet;
using testing::RequestScript;

constexpr std::string_view kUrl = "https://shop.test/api/x";

TEST(ResponseHeaders, NormalizeLineEnds) {
  EXPECT_EQ(normalize_line_ends("a\nb\r\nc\rd\r\r\ne\n\n"), "a\r\nb\r\nc\r\nd\r\n\r\ne\r\n\r\n");
  EXPECT_EQ(normalize_line_ends(""), "");
  EXPECT_TRUE(has_line_break("a\rb"));
  EXPECT_TRUE(has_line_break("\n"));
  EXPECT_FALSE(has_line_break("a=1; b=2"));
}

// The header lines of a response (without status line) and the cookies both facilities
// collect from them, starting from the jar "old=1".
struct LineEndCase {
  const char* name;
  std::string headers;
  std::string cookies;
};

const LineEndCase kLineEndCases[] = {
    {"CR LF", "Set-Cookie: a=1; Path=/\r\nSet-Cookie: b=2\r\n", "a=1; b=2; old=1"},
    {"bare LF", "Set-Cookie: a=1; Path=/\nSet-Cookie: b=2\n", "a=1; b=2; old=1"},
    {"bare CR", "Set-Cookie: a=1\rSet-Cookie: b=2\r", "a=1; b=2; old=1"},
    {"mixed", "X: 1\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r", "a=1; b=2; old=1"},
    {"LF inside a value", "Set-Cookie: a=1\nX-Injected: 1\r\n", "a=1; old=1"},
};

TEST(ResponseHeaders, EveryLineEndBecomesCrLfBeforeTheCookiesAreCollected) {
  for (const LineEndCase& c : kLineEndCases) {
    SCOPED_TRACE(c.name);
    RequestScript script;
    script.headers = c.headers;
    Text jar = "old=1";
    Text headers;
    winhttp_fetch(testing::recording_requests(script), kUrl,
                  {.request_cookies = &jar, .response_headers = &headers});
    EXPECT_EQ(jar, c.cookies);
    EXPECT_EQ(headers, normalize_line_ends(c.headers));

    RecordingInternet internet;
    internet.raw_headers = "HTTP/1.1 200 OK\n" + c.headers + "\n";
    Text raw;
    jar = "old=1";
    wininet_fetch(internet, kUrl, {.request_cookies = &jar, .response_headers = &raw});
    EXPECT_EQ(jar, c.cookies);
    EXPECT_THAT(raw, ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(raw, normalize_line_ends(internet.raw_headers));
  }
}

// Header texts whose cookies must never carry a line break into the jar, whatever the text
// stepping makes of the bytes around them: raw UTF-8 and lead bytes right before a line end.
TEST(ResponseHeaders, NoLineBreakEverEntersTheCookieJar) {
  const std::string texts[] = {
      "Set-Cookie: n=\xD6\r\nSet-Cookie: m=2\r\n",
      "Set-Cookie: n=\xE4\xB8\xAD\r\nSet-Cookie: m=2; Path=/\r\n",
      "X-Msg: \xE4\xB8\xAD\r\nSet-Cookie: m=2\r\n",
      "Set-Cookie: n=\xFE\nSet-Cookie: m=\x81\r\n",
      "Set-Cookie: n=1\xA1\r\n\r\nSet-Cookie: k=3\r\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(::testing::PrintToString(text));
    RequestScript script;
    script.headers = text;
    Text jar = "old=1";
    Text cookies;
    winhttp_fetch(testing::recording_requests(script), kUrl,
                  {.request_cookies = &jar, .response_cookies = &cookies});
    EXPECT_FALSE(has_line_break(jar)) << jar;
    EXPECT_FALSE(has_line_break(cookies)) << cookies;

    RecordingInternet internet;
    internet.raw_headers = "HTTP/1.1 200 OK\r\n" + text + "\r\n";
    jar = "old=1";
    wininet_fetch(internet, kUrl, {.request_cookies = &jar, .response_cookies = &cookies});
    EXPECT_FALSE(has_line_break(jar)) << jar;
    EXPECT_FALSE(has_line_break(cookies)) << cookies;
  }
}

// A cookie text that would add a header line of its own goes out in neither facility.
TEST(ResponseHeaders, ACookieTextWithALineBreakIsRefused) {
  for (const std::string jar_text : {"a=1\r\nX-Evil: 1", "a=1\nX-Evil: 1", "a=1\rX-Evil: 1"}) {
    SCOPED_TRACE(::testing::PrintToString(jar_text));
    RecordingInternet internet;
    Text jar = jar_text;
    wininet_fetch(internet, kUrl, {.request_cookies = &jar, .merge_cookies = false});
    EXPECT_THAT(internet.sent_headers, Not(HasSubstr("X-Evil")));
    EXPECT_THAT(internet.sent_headers, Not(HasSubstr("Cookie")));

    RequestScript script;
    jar = jar_text;
    winhttp_fetch(testing::recording_requests(script), kUrl,
                  {.request_cookies = &jar, .merge_cookies = false});
    EXPECT_THAT(testing::calls_starting(script.calls, "SetRequestHeader(Cookie"),
                ::testing::IsEmpty());
  }
}

}  // namespace
}  // namespace quillax
