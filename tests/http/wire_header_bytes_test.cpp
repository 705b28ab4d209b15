// Response headers are wire bytes, not GBK: raw UTF-8 or a stray byte above 0x80 in a header
// line must never pair with the line end, the ";" or the quote after it. Both facilities
// collect their Set-Cookie lines through the same text scans, so both are checked.
#include <string>

#include <gtest/gtest.h>

#include "http/fetch.h"
#include "http/header_list.h"
#include "support/recording_internet.h"
#include "support/recording_request.h"

namespace quillax {
namespace {

using testing::RecordingInternet;
using testing::RequestScript;

constexpr char kUtf8Zhong[] = "\xE4\xB8\xAD";  // 中 in UTF-8: E4 B8 is a pair, AD stands alone

struct Case {
  const char* name;
  Text headers;       // the response's header lines
  Text want_cookies;  // merged into an empty jar
};

const Case kCases[] = {
    {"raw UTF-8 value before a Set-Cookie",
     std::string("X-Msg: ") + kUtf8Zhong + "\r\nSet-Cookie: sid=7; Path=/\r\n", "sid=7"},
    {"raw UTF-8 cookie value then another cookie",
     std::string("Set-Cookie: name=") + kUtf8Zhong + "\r\nSet-Cookie: b=2\r\n",
     std::string("name=") + kUtf8Zhong + "; b=2"},
    {"raw UTF-8 just before the attribute separator",
     std::string("Set-Cookie: d=") + kUtf8Zhong + "; Path=/\r\n", std::string("d=") + kUtf8Zhong},
    {"lead byte at the end of a line", "X-Lead: \x81\r\nSet-Cookie: c=3\r\n", "c=3"},
    {"lead byte at the very end", "Set-Cookie: e=5\r\nX-End: \xFE", "e=5"},
    {"lead byte before a quote", "X-Q: \x90\"\r\nSet-Cookie: f=6\r\n", "f=6"},
};

TEST(WireHeaderBytes, WinHttpCollectsEveryCookieAndKeepsLineEndsOutOfTheJar) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RequestScript script;
    script.headers = c.headers;
    Text jar;
    winhttp_fetch(testing::recording_requests(script), "https://shop.test/a",
                  {.request_cookies = &jar});
    EXPECT_EQ(jar, c.want_cookies);

    // The session goes on: the next exchange sends the jar as it is.
    RequestScript next;
    winhttp_fetch(testing::recording_requests(next), "https://shop.test/b",
                  {.request_cookies = &jar});
    EXPECT_EQ(testing::calls_starting(next.calls, "SetRequestHeader(Cookie"),
              std::vector<std::string>{"SetRequestHeader(Cookie, " + c.want_cookies + ")"});
  }
}

TEST(WireHeaderBytes, WinInetCollectsEveryCookie) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingInternet internet;
    internet.raw_headers = "HTTP/1.1 200 OK\r\n" + c.headers + "\r\n\r\n";
    Text jar;
    wininet_fetch(internet, "https://shop.test/a", {.request_cookies = &jar});
    EXPECT_EQ(jar, c.want_cookies);
  }
}

TEST(WireHeaderBytes, JsonTextEscapesAQuoteAfterALoneLeadByte) {
  // 0x81 before a quote is no character: the quote must still be escaped, or the JSON text
  // ends early and the rest of the value becomes JSON.
  HeaderList list;
  list.add_header("q", "\x81\",\"admin\":\"1");
  EXPECT_EQ(list.to_json_text(), "{\"q\":\"\x81\\\",\\\"admin\\\":\\\"1\"}");
}

}  // namespace
}  // namespace quillax
