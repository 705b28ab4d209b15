// wininet_fetch against the recording WinInet-like calls, and the URL helpers.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/fetch.h"
#include "support/recording_internet.h"

namespace quillax {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::RecordingInternet;

// The path with its query appears unchanged in OpenRequest, and the whole URL becomes the Referer
// value.
constexpr std::string_view kUrl = "https://shop.test/api/qlx/supplier/list?page=1";
// The default agent goes to the session Open as its agent text, not as a header line, so the sent
// headers below carry no User-Agent.
constexpr std::string_view kAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// Keeps only the recorded calls that start with the prefix, in their recorded order.
std::vector<std::string> starting(const std::vector<std::string>& calls, std::string_view prefix) {
  std::vector<std::string> out;
  for (const auto& call : calls) {
    if (call.starts_with(prefix)) out.push_back(call);
  }
  return out;
}

// Pins the handle chain: the session is handle 1, the connection on it is handle 2 and the request
// is handle 3. The send and reads use 3, and the closes run in reverse order 3, 2, 1. Port 443
// comes from the https scheme.
TEST(WinInetFetch, MarketplaceGetMakesTheseCallsInOrder) {
  RecordingInternet internet;
  Text jar = "sid=1";
  const Bytes body =
      wininet_fetch(internet, kUrl,
                    {.request_cookies = &jar, .request_headers = "Content-Type: application/json"});
  EXPECT_EQ(bytes_to_text(body), "body");
  EXPECT_THAT(
      internet.calls,
      ElementsAre("Open(" + std::string(kAgent) + ", 1, , )", "Connect(1, shop.test, 443, 3)",
                  "OpenRequest(2, GET, /api/qlx/supplier/list?page=1, HTTP/1.1, 0x80880010)",
                  // no security option: certificate checks stay whole
                  "Send(3)", "Read(3, 1024) = 4", "Read(3, 1024) = 0", "QueryRawHeaders(3)",
                  "Close(3)", "Close(2)", "Close(1)"));
  // Caller's lines first, then Accept, Referer, Accept-Language, and Cookie last, which is the
  // reverse of winhttp_fetch, where Cookie leads. A GET gets no form type.
  EXPECT_EQ(internet.sent_headers,
            "Content-Type: application/json\r\nAccept: */*\r\nReferer: " + std::string(kUrl) +
                "\r\nAccept-Language: zh-cn\r\nCookie: sid=1");
  EXPECT_EQ(internet.sent_body, "<none>");
}

// A plain http URL connects on port 80. With no cookie variable, the request flags differ from the
// https call above and no Cookie line is sent.
TEST(WinInetFetch, AnnouncementGetOverPlainHttpKeepsThePlatformCookies) {
  RecordingInternet internet;
  const std::string url = "http://notice.test/qlxnotice.txt";
  wininet_fetch(internet, url);
  EXPECT_THAT(starting(internet.calls, "Connect"), ElementsAre("Connect(1, notice.test, 80, 3)"));
  EXPECT_THAT(starting(internet.calls, "OpenRequest"),
              ElementsAre("OpenRequest(2, GET, /qlxnotice.txt, HTTP/1.1, 0x80004010)"));
  EXPECT_EQ(internet.sent_headers, "Accept: */*\r\nReferer: " + url + "\r\nAccept-Language: zh-cn");
}

// The flags depend on the scheme (read in any case, and no scheme counts as http), on whether a
// cookie variable is given at all (even an empty one counts), and on no_redirect. Each case fixes
// one combination.
TEST(WinInetFetch, RequestFlagsFollowSchemeCookiesAndRedirects) {
  const struct {
    const char* url;
    bool cookies;
    bool no_redirect;
    const char* flags;
  } cases[] = {
      {"HTTPS://Shop.Test/x", false, false, "0x80800010"},
      {"https://shop.test/x", true, true, "0x80a80010"},
      {"http://shop.test/x", true, false, "0x80084010"},
      {"shop.test/x", false, true, "0x80204010"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    RecordingInternet internet;
    Text jar;
    wininet_fetch(internet, c.url,
                  {.request_cookies = c.cookies ? &jar : nullptr, .no_redirect = c.no_redirect});
    EXPECT_THAT(starting(internet.calls, "OpenRequest"),
                ElementsAre(::testing::EndsWith(std::string(c.flags) + ")")));
  }
}

// The POST sends its body text, and because body_bytes points to an empty vector, that vector
// receives the text's bytes. The form Content-Type is appended after the defaults.
TEST(WinInetFetch, PostSendsTheBodyTextAndHandsItsBytesBack) {
  RecordingInternet internet;
  Bytes body_bytes;
  wininet_fetch(internet, kUrl, {.method = 1, .body_text = "a=1", .body_bytes = &body_bytes});
  EXPECT_EQ(internet.sent_body, "a=1");
  EXPECT_EQ(bytes_to_text(body_bytes), "a=1");
  EXPECT_EQ(internet.sent_headers, "Accept: */*\r\nReferer: " + std::string(kUrl) +
                                       "\r\nAccept-Language: zh-cn\r\n"
                                       "Content-Type: application/x-www-form-urlencoded");

  // Given bytes win over the text; a GET sends no body even when one is given.
  RecordingInternet put;
  Bytes raw = {'r'};
  // Method 3 with non-empty body bytes sends those bytes and not the text.
  wininet_fetch(put, kUrl, {.method = 3, .body_text = "t", .body_bytes = &raw});
  EXPECT_EQ(put.sent_body, "r");
  // The form type goes with POST alone.
  for (const int method : {2, 3, 5}) {
    SCOPED_TRACE(method);
    RecordingInternet other;
    wininet_fetch(other, kUrl, {.method = method, .body_text = "a=1"});
    EXPECT_EQ(other.sent_headers,
              "Accept: */*\r\nReferer: " + std::string(kUrl) + "\r\nAccept-Language: zh-cn");
  }
  RecordingInternet get;
  // Method 9 is opened as GET, and its body text is dropped.
  wininet_fetch(get, kUrl, {.method = 9, .body_text = "t"});
  EXPECT_EQ(get.sent_body, "<none>");
  EXPECT_THAT(starting(get.calls, "OpenRequest"), ElementsAre(::testing::HasSubstr(", GET, ")));
}

// A lower-case content-type line is recognised and normalised, so no form type is added. A
// User-Agent line sets the Open agent and also stays in the header text. In the last case the
// lower-case marker is still found, but the value runs from the text's first colon, so the agent
// spans both lines.
TEST(WinInetFetch, HeaderTextIsNormalisedAndTheUserAgentTakenFromIt) {
  const struct {
    const char* name;
    std::string_view headers;
    bool normalize;
    std::string agent;
    std::string sent_start;
    bool form_type;
  } cases[] = {
      {"form type suppressed by a lower-case line", "content-type: application/json", true,
       std::string(kAgent), "Content-Type: application/json\r\nAccept: */*", false},
      {"agent from the header text, line kept", "User-Agent: abc", true, "abc",
       "User-Agent: abc\r\nAccept: */*", true},
      {"lower-case agent line without normalising: the whole text after the first colon",
       "X: 1\r\nuser-agent: abc", false, "1\r\nuser-agent: abc", "X: 1\r\nuser-agent: abc", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingInternet internet;
    wininet_fetch(internet, kUrl,
                  {.method = 1, .request_headers = c.headers, .normalize_headers = c.normalize});
    EXPECT_THAT(starting(internet.calls, "Open("), ElementsAre("Open(" + c.agent + ", 1, , )"));
    EXPECT_THAT(internet.sent_headers, ::testing::StartsWith(c.sent_start));
    // Records whether the POST form type was appended, which depends on whether a Content-Type
    // line was recognised.
    EXPECT_EQ(internet.sent_headers.find("application/x-www-form") != Text::npos, c.form_type);
  }
}

// A plain text gets a "Cookie: " prefix, and an exact "Cookie: " marker is not doubled. A
// lower-case "cookie: " is not recognised and ends up inside the value. An empty text adds no
// Cookie line and leaves both variables empty, overwriting "x".
TEST(WinInetFetch, CookieLineRules) {
  const struct {
    Text cookies;
    std::string sent_end;
  } cases[] = {
      {"a=1", "zh-cn\r\nCookie: a=1"},
      {"Cookie: a=1", "zh-cn\r\nCookie: a=1"},
      {"cookie: a=1", "zh-cn\r\nCookie: cookie: a=1"},
      {"", "zh-cn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cookies);
    RecordingInternet internet;
    Text jar = c.cookies;
    Text collected = "x";
    wininet_fetch(internet, kUrl, {.request_cookies = &jar, .response_cookies = &collected});
    EXPECT_THAT(internet.sent_headers, ::testing::EndsWith(c.sent_end));
    if (c.cookies.empty()) {
      EXPECT_EQ(jar, "");
      EXPECT_EQ(collected, "");
    }
  }
  // Without defaults the cookie line is still added.
  RecordingInternet bare;
  Text jar = "a=1";
  wininet_fetch(bare, kUrl, {.request_cookies = &jar, .add_default_headers = false});
  // With defaults off, the header text starts with the CR LF that would follow the caller's lines,
  // even though there are none.
  EXPECT_EQ(bare.sent_headers, "\r\nCookie: a=1");
}

// The whole header block is read however long it is. a=9 replaces a=1, b=2 is added and z=0 is
// kept, while the lower-case set-cookie line is not collected.
TEST(WinInetFetch, ResponseCookiesFromTheWholeHeaderBlockAreMerged) {
  RecordingInternet internet;
  // A header block far over 5000 bytes still yields the cookies at its end.
  internet.raw_headers =
      "HTTP/1.1 200 OK\r\nContent-Security-Policy: " + std::string(9000, 'x') +
      "\r\nSet-Cookie: a=9; Path=/\r\nset-cookie: c=3\r\nSet-Cookie: b=2\r\n\r\n";
  Text jar = "a=1; z=0";
  Text collected;
  Text headers;
  wininet_fetch(
      internet, kUrl,
      {.request_cookies = &jar, .response_cookies = &collected, .response_headers = &headers});
  EXPECT_EQ(headers, internet.raw_headers);
  EXPECT_EQ(jar, "a=9; b=2; z=0");
  EXPECT_EQ(collected, "a=9; b=2; z=0");

  // Without merging, and with no cookie variable, the collected text holds only the response's own
  // pairs.
  wininet_fetch(internet, kUrl, {.response_cookies = &collected, .merge_cookies = false});
  EXPECT_EQ(collected, "a=9; b=2");
}

// When the raw headers cannot be queried, the headers variable gets 5000 spaces. The jar is still
// cleaned from "a=1;" to "a=1" and copied into the collected variable.
TEST(WinInetFetch, MissingHeadersLeaveSpacesAndTheMergedCookiesAlone) {
  RecordingInternet internet;
  internet.headers_fail = true;
  internet.body.clear();
  Text jar = "a=1;";
  Text collected = "x";
  Text headers;
  const Bytes body = wininet_fetch(
      internet, kUrl,
      {.request_cookies = &jar, .response_cookies = &collected, .response_headers = &headers});
  EXPECT_TRUE(body.empty());
  EXPECT_EQ(headers, std::string(5000, ' '));
  EXPECT_EQ(jar, "a=1");
  EXPECT_EQ(collected, "a=1");
}

// 2500 bytes are read as 1024 + 1024 + 452, and the zero-byte read ends the loop.
TEST(WinInetFetch, BodyIsReadIn1024ByteChunks) {
  RecordingInternet internet;
  internet.body.assign(2500, 'b');
  const Bytes body = wininet_fetch(internet, kUrl);
  EXPECT_EQ(body, internet.body);
  EXPECT_THAT(starting(internet.calls, "Read"),
              ElementsAre("Read(3, 1024) = 1024", "Read(3, 1024) = 1024", "Read(3, 1024) = 452",
                          "Read(3, 1024) = 0"));
}

// Each failed open returns an empty body before Send and closes only the handles opened earlier,
// newest first. Every variable stays untouched, including body_bytes, which a POST with body text
// would otherwise fill.
TEST(WinInetFetch, FailedOpensReturnAtOnceClosingWhatWasOpened) {
  const struct {
    const char* name;
    bool open, connect, request;
    std::vector<std::string> closes;
  } cases[] = {
      {"session", true, false, false, {}},
      {"connection", false, true, false, {"Close(1)"}},
      {"request", false, false, true, {"Close(2)", "Close(1)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingInternet internet;
    internet.open_fails = c.open;
    internet.connect_fails = c.connect;
    internet.open_request_fails = c.request;
    Text jar = "Cookie: a=1";
    Text collected = "c";
    Text headers = "h";
    Bytes body_bytes;
    const Bytes body = wininet_fetch(internet, kUrl,
                                     {.method = 1,
                                      .body_text = "t",
                                      .request_cookies = &jar,
                                      .response_cookies = &collected,
                                      .response_headers = &headers,
                                      .body_bytes = &body_bytes});
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(jar, "Cookie: a=1");
    EXPECT_EQ(collected, "c");
    EXPECT_EQ(headers, "h");
    EXPECT_TRUE(body_bytes.empty());
    EXPECT_EQ(starting(internet.calls, "Close"), c.closes);
    EXPECT_THAT(starting(internet.calls, "Send"), IsEmpty());
  }
}

// The proxy text passed to Open is the bare address for https, "http=" plus the address for http
// URLs, and "SOCKS=" plus the address when socks_proxy is set. With a proxy, the argument before
// it is 3 instead of the 1 seen without one.
TEST(WinInetFetch, ProxyTexts) {
  const struct {
    const char* url;
    bool socks;
    const char* want;
  } cases[] = {
      {"https://shop.test/", false, ", 3, 10.0.0.1:8080, )"},
      {"http://shop.test/", false, ", 3, http=10.0.0.1:8080, )"},
      {"https://shop.test/", true, ", 3, SOCKS=10.0.0.1:8080, )"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    RecordingInternet internet;
    wininet_fetch(internet, c.url, {.proxy = "10.0.0.1:8080", .socks_proxy = c.socks});
    EXPECT_THAT(starting(internet.calls, "Open("), ElementsAre(::testing::EndsWith(c.want)));
  }
}

// The host is lower-cased and stripped of scheme, port and IPv6 brackets. The port is the explicit
// number if present, otherwise 443 for https and 80 for anything else, including no scheme. An
// empty explicit port gives 0. The path falls back to "/".
TEST(UrlParts, HostPortAndPath) {
  const struct {
    std::string_view url;
    std::string_view host;
    int port;
    std::string_view path;
  } cases[] = {
      {"HTTPS://Shop.Example.COM:8443/x?y=1", "shop.example.com", 8443, "/x?y=1"},
      {"Shop.Example.com", "shop.example.com", 80, "/"},
      {"https://shop.test", "shop.test", 443, "/"},
      {"http://127.0.0.1:8080/a/b", "127.0.0.1", 8080, "/a/b"},
      {"hTtPs://h/p", "h", 443, "/p"},  // a host that also occurs in the scheme
      {"http://h:/x", "h", 0, "/x"},    // an empty port: the platform's default
      // IPv6 literals: the colons inside the brackets are the address's, not the port's.
      {"http://[::1]:8443/x", "::1", 8443, "/x"},
      {"http://[::1]/x", "::1", 80, "/x"},
      {"HTTPS://[FE80::A:1]?q", "fe80::a:1", 443, "/"},
      // The host ends where a query or fragment begins, even without a path.
      {"https://shop.test?x=1", "shop.test", 443, "/"},
      {"http://h:8080#f/x", "h", 8080, "/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(url_host(c.url), c.host);
    EXPECT_EQ(url_port(c.url), c.port);
    EXPECT_EQ(url_path(c.url), c.path);
  }
}

}  // namespace
}  // namespace quillax
