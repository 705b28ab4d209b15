// winhttp_fetch against the recording request object: which calls, in which order, with which
// arguments, and what the caller's variables hold afterwards.
#include <climits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/fetch.h"
#include "support/recording_request.h"

namespace quillax {
namespace {

using testing::calls_starting;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::RequestScript;

// The URL serves as the expected Open target and also as the default Referer value, so the
// expected Referer calls below are built from it.
constexpr std::string_view kUrl = "https://shop.test/api/plan-market/shop/login";
// The full default User-Agent line: header_call splits it at ": " to get the SetRequestHeader call
// the fetch makes when the caller's text names no agent.
constexpr std::string_view kAgent =
    "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

std::string header_call(std::string_view line) {
  const std::size_t colon = line.find(": ");
  return "SetRequestHeader(" + std::string(line.substr(0, colon)) + ", " +
         std::string(line.substr(colon + 2)) + ")";
}

// Keeps the order of the expected lines, so a case's want list can be compared directly with the
// recorded SetRequestHeader calls.
std::vector<std::string> header_calls(const std::vector<std::string>& lines) {
  std::vector<std::string> calls;
  for (const auto& line : lines) calls.push_back(header_call(line));
  return calls;
}

// Pins the whole call sequence of a POST (method 1): timeouts first, then Open, then Cookie before
// any other header, then the caller's lines, then the defaults in the order Accept, Referer,
// Accept-Language, User-Agent, and the body sent as text last. The caller's Content-Type keeps the
// form type out.
TEST(WinHttpFetch, MarketplacePostMakesTheseCallsInOrder) {
  RequestScript script;
  Text jar = "sid=1";
  const Bytes body =
      winhttp_fetch(testing::recording_requests(script), kUrl,
                    {.method = 1,
                     .body_text = "{\"a\":1}",
                     .request_cookies = &jar,
                     .request_headers = "Content-Type: application/json;charset=UTF-8"});
  // The recording object's response body is "body" unless the script says otherwise.
  EXPECT_EQ(bytes_to_text(body), "body");
  EXPECT_THAT(
      script.calls,
      ElementsAre(
          "SetTimeouts(15000, 15000, 15000, 15000)", "Open(POST, " + std::string(kUrl) + ", false)",
          "SetRequestHeader(Cookie, sid=1)",
          "SetRequestHeader(Content-Type, application/json;charset=UTF-8)",
          "SetRequestHeader(Accept, */*)", "SetRequestHeader(Referer, " + std::string(kUrl) + ")",
          "SetRequestHeader(Accept-Language, zh-cn)", header_call(kAgent), "SendText({\"a\":1})"));
  // No Option call at all: certificate checks are never switched off.
  EXPECT_THAT(calls_starting(script.calls, "Option"), IsEmpty());
}

// Each case lists the expected SetRequestHeader calls in order. The caller's lines come first.
// Then comes each default whose marker does not occur anywhere in the caller's text, because the
// marker is searched over the whole text and not per header name.
TEST(WinHttpFetch, DefaultHeadersAreAddedWhenTheirMarkerIsMissing) {
  const std::string referer = "Referer: " + std::string(kUrl);
  const struct {
    const char* name;
    int method;
    std::string_view headers;
    std::vector<std::string> want;
  } cases[] = {
      {"get", 0, "", {"Accept: */*", referer, "Accept-Language: zh-cn", std::string(kAgent)}},
      // The form type goes with POST alone.
      {"head", 2, "", {"Accept: */*", referer, "Accept-Language: zh-cn", std::string(kAgent)}},
      {"put", 3, "", {"Accept: */*", referer, "Accept-Language: zh-cn", std::string(kAgent)}},
      {"delete", 5, "", {"Accept: */*", referer, "Accept-Language: zh-cn", std::string(kAgent)}},
      {"post adds the form type",
       1,
       "",
       {"Accept: */*", referer, "Accept-Language: zh-cn", std::string(kAgent),
        "Content-Type: application/x-www-form-urlencoded"}},
      {"lower-case content type suppresses the form type and is normalised",
       1,
       "content-type: application/json",
       {"Content-Type: application/json", "Accept: */*", referer, "Accept-Language: zh-cn",
        std::string(kAgent)}},
      {"a value holding a marker suppresses that default",
       0,
       "X-Note: Referer: none",
       {"X-Note: Referer: none", "Accept: */*", "Accept-Language: zh-cn", std::string(kAgent)}},
      {"keep-alive exactly is skipped, other connection values are not",
       0,
       "Connection: keep-alive\r\nConnection: close\r\nConnection: Keep-Alive\r\nAccept: a\r\n"
       "Referer: r\r\nAccept-Language: l\r\nUser-Agent: u",
       {"Connection: close", "Connection: Keep-Alive", "Accept: a", "Referer: r",
        "Accept-Language: l", "User-Agent: u"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RequestScript script;
    winhttp_fetch(testing::recording_requests(script), kUrl,
                  {.method = c.method, .request_headers = c.headers});
    // Only SetRequestHeader calls are compared, so the timeouts, Open and the send do not affect
    // these cases.
    EXPECT_EQ(calls_starting(script.calls, "SetRequestHeader"), header_calls(c.want));
  }
}

// The lower-case "x-a" keeps its case because normalising is off. No Accept, Referer,
// Accept-Language or User-Agent call follows because defaults are off.
TEST(WinHttpFetch, WithoutDefaultsOrNormalisingTheCallersLinesGoAsTheyAre) {
  RequestScript script;
  winhttp_fetch(testing::recording_requests(script), kUrl,
                {.request_headers = "x-a: 1\r\n\r\nbad line",
                 .add_default_headers = false,
                 .normalize_headers = false});
  // A line without a colon still gives a call with an empty name; the object refuses it.
  EXPECT_EQ(calls_starting(script.calls, "SetRequestHeader"),
            (std::vector<std::string>{"SetRequestHeader(x-a, 1)", "SetRequestHeader(, )"}));
}

// Positive seconds become milliseconds at times 1000, so 30 gives 30000. Zero and negatives other
// than -1 fall back to 15000. Only -1 drops the SetTimeouts call entirely. INT_MAX seconds comes
// out as INT_MAX milliseconds instead of an overflowing product.
TEST(WinHttpFetch, TimeOutsFollowTheSecondsGiven) {
  const struct {
    int seconds;
    std::vector<std::string> want;
  } cases[] = {
      {0, {"SetTimeouts(15000, 15000, 15000, 15000)"}},
      {-5, {"SetTimeouts(15000, 15000, 15000, 15000)"}},
      {30, {"SetTimeouts(30000, 30000, 30000, 30000)"}},
      {-1, {}},
      {INT_MAX,
       {"SetTimeouts(" + std::to_string(INT_MAX) + ", " + std::to_string(INT_MAX) + ", " +
        std::to_string(INT_MAX) + ", " + std::to_string(INT_MAX) + ")"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    RequestScript script;
    winhttp_fetch(testing::recording_requests(script), kUrl, {.timeout_seconds = c.seconds});
    // An empty want means no SetTimeouts call was recorded at all.
    EXPECT_EQ(calls_starting(script.calls, "SetTimeouts"), c.want);
  }
}

// A leading "Cookie:" marker in any letter case is cut off before sending, but the space after the
// colon stays, so "Cookie: a=1" is sent as " a=1". With merging on, the variable is trimmed to
// "a=1" afterwards; with it off, the leading space remains.
TEST(WinHttpFetch, CookieVariableIsCleanedSentAndMerged) {
  const struct {
    const char* name;
    Text cookies;
    bool merge;
    std::string want_call;
    Text want_after;
  } cases[] = {
      {"marker removed, merge off", "Cookie: a=1", false, "SetRequestHeader(Cookie,  a=1)", " a=1"},
      {"marker removed, merge trims", "Cookie: a=1", true, "SetRequestHeader(Cookie,  a=1)", "a=1"},
      {"any case", "COOKIE:a=1", true, "SetRequestHeader(Cookie, a=1)", "a=1"},
      {"empty still sets the header", "", true, "SetRequestHeader(Cookie, )", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RequestScript script;
    Text cookies = c.cookies;
    winhttp_fetch(testing::recording_requests(script), kUrl,
                  {.request_cookies = &cookies, .merge_cookies = c.merge});
    EXPECT_EQ(calls_starting(script.calls, "SetRequestHeader(Cookie"),
              std::vector<std::string>{c.want_call});
    // The variable is rewritten after the exchange even though the scripted response sets no
    // cookies.
    EXPECT_EQ(cookies, c.want_after);
  }
  // With no cookie variable at all, no Cookie header is set, unlike the empty text above, which
  // still sends one.
  RequestScript omitted;
  winhttp_fetch(testing::recording_requests(omitted), kUrl);
  EXPECT_THAT(calls_starting(omitted.calls, "SetRequestHeader(Cookie"), IsEmpty());
}

// The merge replaces a=1 with a=9, adds d=4 and keeps e=5. It drops b because the response sets it
// to "deleted". The result here comes out in name order.
TEST(WinHttpFetch, ResponseCookiesAreCollectedAndMergedIntoTheCallersVariable) {
  RequestScript script;
  script.headers =
      "Set-Cookie: a=9; Path=/\r\nset-cookie: c=3\r\nSet-Cookie: b=deleted\r\n"
      "Content-Type: text/plain\r\nSet-Cookie: d=4\r\n";
  script.status = 201;
  Text jar = "a=1; b=2; e=5";
  Text collected = "old";
  Text headers;
  int status = 0;
  winhttp_fetch(testing::recording_requests(script), kUrl,
                {.request_cookies = &jar,
                 .response_cookies = &collected,
                 .response_headers = &headers,
                 .status_code = &status});
  EXPECT_EQ(jar, "a=9; d=4; e=5");
  EXPECT_EQ(collected, "a=9; d=4; e=5");
  // The headers come back byte for byte, since the script already uses CR LF.
  EXPECT_EQ(headers, script.headers);
  EXPECT_EQ(status, 201);

  // Without a cookie variable nothing is merged: the pairs come as the response set them.
  winhttp_fetch(testing::recording_requests(script), kUrl, {.response_cookies = &collected});
  // Here b=deleted survives as a pair while c=3 is still missing. So the lower-case set-cookie
  // line is skipped by the collection itself, not by the merge.
  EXPECT_EQ(collected, "a=9; b=deleted; d=4");
}

// Three blocks: a proxy with user and password, a proxy with a user only and credentials target 0,
// and a user without any proxy.
TEST(WinHttpFetch, ProxyAndCredentials) {
  {
    RequestScript script;
    Text jar = "a=1";
    winhttp_fetch(testing::recording_requests(script), kUrl,
                  {.request_cookies = &jar,
                   .proxy = "10.0.0.1:8080",
                   .proxy_user = "user",
                   .proxy_password = "pw"});
    EXPECT_THAT(calls_starting(script.calls, "SetProxy"),
                ElementsAre("SetProxy(2, 10.0.0.1:8080)"));
    EXPECT_THAT(calls_starting(script.calls, "SetCredentials"),
                ElementsAre("SetCredentials(user, pw, 1)"));
    // Proxy-Authorization first, then Cookie, then the header text.
    const auto headers = calls_starting(script.calls, "SetRequestHeader");
    ASSERT_GE(headers.size(), 2u);
    // The value is Basic plus the base64 of "user:pw", the same pair checked in Base64Encode
    // below.
    EXPECT_EQ(headers[0], "SetRequestHeader(Proxy-Authorization, Basic dXNlcjpwdw==)");
    EXPECT_EQ(headers[1], "SetRequestHeader(Cookie, a=1)");
  }
  {
    RequestScript script;
    winhttp_fetch(testing::recording_requests(script), kUrl,
                  {.proxy = "p:1", .proxy_user = "user", .credentials_target = 0});
    // Without a password, the credentials call gets an empty password and the given target 0, and
    // no Proxy-Authorization header is built.
    EXPECT_THAT(calls_starting(script.calls, "SetCredentials"),
                ElementsAre("SetCredentials(user, , 0)"));
    EXPECT_THAT(calls_starting(script.calls, "SetRequestHeader(Proxy"), IsEmpty());
  }
  {
    RequestScript script;
    // Credentials are set only together with a proxy: a user alone gives neither SetProxy nor
    // SetCredentials.
    winhttp_fetch(testing::recording_requests(script), kUrl, {.proxy_user = "user"});
    EXPECT_THAT(calls_starting(script.calls, "SetCredentials"), IsEmpty());
    EXPECT_THAT(calls_starting(script.calls, "SetProxy"), IsEmpty());
  }
}

// The unknown method number 8 falls back to GET. no_redirect adds exactly one Option call. The
// given body bytes are sent instead of the body text.
TEST(WinHttpFetch, MethodRedirectsAndBody) {
  RequestScript script;
  const Bytes raw = {'r', 'a', 'w'};
  winhttp_fetch(testing::recording_requests(script), kUrl,
                {.method = 8, .body_text = "ignored", .no_redirect = true, .body_bytes = raw});
  EXPECT_THAT(calls_starting(script.calls, "Open"),
              ElementsAre("Open(GET, " + std::string(kUrl) + ", false)"));
  EXPECT_THAT(calls_starting(script.calls, "Option"), ElementsAre("Option(6, 0)"));
  EXPECT_THAT(calls_starting(script.calls, "Send"), ElementsAre("SendBytes(raw)"));

  // A negative method also falls back to GET, and with no body the text send goes out empty.
  RequestScript negative;
  winhttp_fetch(testing::recording_requests(negative), kUrl, {.method = -1});
  EXPECT_THAT(calls_starting(negative.calls, "Open"),
              ElementsAre("Open(GET, " + std::string(kUrl) + ", false)"));
  EXPECT_THAT(calls_starting(negative.calls, "Send"), ElementsAre("SendText()"));
}

// If the request object cannot be made, the fetch returns an empty body before anything else. The
// cookie variable keeps even its "Cookie:" marker, which a sent request would strip.
TEST(WinHttpFetch, CreationFailureLeavesEveryVariableAlone) {
  RequestScript script;
  script.creation_fails = true;
  Text jar = "Cookie: a=1";
  Text collected = "c";
  Text headers = "h";
  int status = 7;
  const Bytes body = winhttp_fetch(testing::recording_requests(script), kUrl,
                                   {.request_cookies = &jar,
                                    .response_cookies = &collected,
                                    .response_headers = &headers,
                                    .status_code = &status});
  EXPECT_TRUE(body.empty());
  EXPECT_EQ(jar, "Cookie: a=1");
  EXPECT_EQ(collected, "c");
  EXPECT_EQ(headers, "h");
  EXPECT_EQ(status, 7);
  EXPECT_THAT(script.calls, IsEmpty());
}

// A failed send still writes back: headers and status are cleared, and the cookie text is cleaned
// from "a=1; " to "a=1". Because there are no response cookies to merge, the collected variable
// gets that cleaned jar.
TEST(WinHttpFetch, FailedSendGivesEmptyResultsAndKeepsTheCookies) {
  RequestScript script;
  script.send_fails = true;
  Text jar = "a=1; ";
  Text collected = "c";
  Text headers = "h";
  int status = 7;
  const Bytes body = winhttp_fetch(testing::recording_requests(script), kUrl,
                                   {.request_cookies = &jar,
                                    .response_cookies = &collected,
                                    .response_headers = &headers,
                                    .status_code = &status});
  EXPECT_TRUE(body.empty());
  EXPECT_EQ(headers, "");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(jar, "a=1");
  EXPECT_EQ(collected, "a=1");
}

// The caller's object receives the single Open, and the factory from recording_requests makes no
// object of its own.
TEST(WinHttpFetch, UsesTheCallersRequestObjectInsteadOfMakingOne) {
  RequestScript script;
  testing::RecordingRequest object(script);
  winhttp_fetch(testing::recording_requests(script), kUrl, {.request_object = &object});
  EXPECT_EQ(script.objects_made, 0);
  EXPECT_THAT(calls_starting(script.calls, "Open"), ::testing::SizeIs(1));
}

// Each three input bytes give four characters, and one or two leftover bytes are padded with "=="
// or "=". For example, "foob" is "Zm9v" for "foo" plus "Yg==" for the lone "b".
TEST(Base64Encode, PadsToGroupsOfFour) {
  const struct {
    std::string_view in;
    std::string_view want;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"user:pw", "dXNlcjpwdw=="},
               {"\xff\xfe\xfd", "//79"}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(text_to_bytes(c.in)), c.want) << c.in;
  }
}

}  // namespace
}  // namespace quillax
