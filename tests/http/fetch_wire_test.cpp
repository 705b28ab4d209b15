// Both facilities over the libcurl backends against an in-process HTTPS server: the request
// exactly as it arrives, cookies, redirects, time-outs, certificate checks, connection reuse.
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/fetch.h"
#include "support/test_server.h"
#include "support/text_stretches.h"

namespace quillax {
namespace {

using testing::CannedResponse;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::RecordedRequest;
using testing::TestServer;
using testing::Trust;

// The exact User-Agent that both facilities send. The header lists below compare against it, so
// any change here must match what the facilities build.
const std::string kAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// Checks the request line and every header in arrival order, plus how the cookies the server sets
// are merged into the caller's jar.
TEST(FetchOverTheWire, GetThroughWinInetArrivesExactlyAsBuilt) {
  TestServer server([](const RecordedRequest&) {
    return CannedResponse{200, {{"Set-Cookie", "sid=2; Path=/"}, {"Set-Cookie", "t=9"}}, "[1]"};
  });
  const std::string url = server.url("/api/qlx/supplier/list?page=1");
  Text jar = "sid=1; u=7";
  Text headers;
  const Bytes body = wininet_fetch(url, {.request_cookies = &jar,
                                         .request_headers = "Content-Type: application/json",
                                         .response_headers = &headers});
  EXPECT_EQ(bytes_to_text(body), "[1]");
  // The server's sid=2 replaces the jar's sid=1, t=9 is new, and u=7 is kept. The server's cookies
  // come first and their Path attribute is dropped: "sid=2; t=9; u=7".
  EXPECT_EQ(jar, "sid=2; t=9; u=7");
  EXPECT_THAT(headers, ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(headers, ::testing::EndsWith("\r\n\r\n"));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].request_line, "GET /api/qlx/supplier/list?page=1 HTTP/1.1");
  // WinInet's order is Host, User-Agent, the caller's headers, Accept, Referer (the request URL
  // itself), Accept-Language, and Cookie last. The Cookie line carries the jar as it stood before
  // the response.
  EXPECT_THAT(requests[0].header_lines(),
              ElementsAre("Host: 127.0.0.1:" + std::to_string(server.port()),
                          "User-Agent: " + kAgent, "Content-Type: application/json", "Accept: */*",
                          "Referer: " + url, "Accept-Language: zh-cn", "Cookie: sid=1; u=7"));
  EXPECT_EQ(requests[0].body, "");
}

TEST(FetchOverTheWire, PostThroughWinHttpArrivesExactlyAsBuiltWithAUtf8Body) {
  TestServer server([](const RecordedRequest&) {
    return CannedResponse{200,
                          {{"Set-Cookie", "sid=2; HttpOnly"}, {"Set-Cookie", "old=deleted"}},
                          "{\"msg\":{\"code\":0}}"};
  });
  const std::string url = server.url("/api/plan-market/shop/login");
  // The caller's text is GBK, and it must arrive as UTF-8.
  const Text json = "{\"name\":\"\xD6\xD0\"}";  // 中 in GBK
  Text jar = "old=1; keep=3";
  int status = 0;
  const Bytes body =
      winhttp_fetch(url, {.method = 1,
                          .body_text = json,
                          .request_cookies = &jar,
                          .request_headers = "Content-Type: application/json;charset=UTF-8",
                          .status_code = &status});
  EXPECT_EQ(bytes_to_text(body), "{\"msg\":{\"code\":0}}");
  EXPECT_EQ(status, 200);
  // The cookie "old=deleted" removes old from the jar, sid=2 is added without its HttpOnly
  // attribute, and keep=3 stays.
  EXPECT_EQ(jar, "sid=2; keep=3");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The two GBK bytes become three UTF-8 bytes, so the body is 14 bytes and Content-Length must
  // count those, not the 13 bytes of the caller's text.
  const std::string utf8_body = "{\"name\":\"\xE4\xB8\xAD\"}";
  EXPECT_EQ(requests[0].request_line, "POST /api/plan-market/shop/login HTTP/1.1");
  // WinHTTP's order differs from WinInet's: Content-Length and Cookie follow Host directly, and
  // User-Agent comes last.
  EXPECT_THAT(
      requests[0].header_lines(),
      ElementsAre("Host: 127.0.0.1:" + std::to_string(server.port()),
                  "Content-Length: " + std::to_string(utf8_body.size()), "Cookie: old=1; keep=3",
                  "Content-Type: application/json;charset=UTF-8", "Accept: */*", "Referer: " + url,
                  "Accept-Language: zh-cn", "User-Agent: " + kAgent));
  EXPECT_EQ(requests[0].body, utf8_body);
}

// A body made while it goes out arrives as the whole text would, with the same head, and again
// wherever it must be sent again: after a 307, and on the second round of an authentication.
TEST(FetchOverTheWire, ABodyMadeWhileItGoesOutArrivesAsTheWholeTextWouldOnEveryRound) {
  TestServer server([](const RecordedRequest& request) {
    // An empty 307 answer, so the client must send the body again to /new.
    if (request.target() == "/old") return CannedResponse{307, {{"Location", "/new"}}, ""};
    return CannedResponse{200, {}, "ok"};
  });
  // Server credentials go with a proxy only: this one answers for the upstream host.
  TestServer proxy(
      [](const RecordedRequest& request) {
        // The first round, without Authorization, is refused, which forces a second round carrying
        // the body again.
        if (request.header("Authorization").empty()) {
          return CannedResponse{401, {{"WWW-Authenticate", "Basic realm=\"shop\""}}, ""};
        }
        return CannedResponse{200, {}, "ok"};
      },
      Trust::kPlainHttp);
  // Several stretches of 64 KiB and more, GBK among them.
  std::vector<std::string> stretches{"{\"title\":\""};
  // Each stretch of 70000 bytes is longer than 64 KiB (65536), so the stretch boundaries fall
  // across the transfer's pieces.
  for (int k = 0; k < 5; ++k) stretches.push_back(std::string(70000, 'a') + "\xD6\xD0");
  stretches.push_back("\"}");
  const auto source = std::make_shared<testing::TextStretches>(stretches);
  const Text whole = source->whole();
  Text utf8 = whole;
  // Replaces each GBK pair with its UTF-8 form. Stepping 3 past each replacement skips the bytes
  // just inserted, so they are never scanned again.
  for (std::size_t at = 0; (at = utf8.find("\xD6\xD0", at)) != Text::npos; at += 3) {
    utf8.replace(at, 2, "\xE4\xB8\xAD");
  }
  // Posts the whole text, then the source, and compares what arrived each time.
  const auto compare = [&](TestServer& to, const std::string& url, WinHttpOptions options,
                           std::size_t rounds) {
    options.method = 1;
    options.request_headers = "Content-Type: application/json;charset=UTF-8";
    options.body_text = whole;
    ASSERT_EQ(bytes_to_text(winhttp_fetch(url, options)), "ok");
    const auto held = to.requests();
    // Rounds is 2 in both uses: the 307 and the 401 each cause a second request with the body.
    ASSERT_EQ(held.size(), rounds);
    options.body_text = {};
    options.body_source = source;
    ASSERT_EQ(bytes_to_text(winhttp_fetch(url, options)), "ok");
    auto requests = to.requests();
    ASSERT_EQ(requests.size(), 2 * rounds);
    for (std::size_t k = 0; k < rounds; ++k) {
      // The second run's requests follow the first run's, so its round k sits at index rounds + k.
      const RecordedRequest& made = requests[rounds + k];
      EXPECT_EQ(made.request_line, held[k].request_line) << url << " " << k;
      EXPECT_EQ(made.header_lines(), held[k].header_lines()) << url << " " << k;
      EXPECT_EQ(made.body, held[k].body) << url << " " << k;
    }
    // Checks the final body against the hand-made UTF-8 conversion, not only against the first
    // run.
    EXPECT_EQ(requests.back().body, utf8) << url;
  };
  // /old answers 307, so both /old and /new receive the body.
  compare(server, server.url("/old"), {}, 2);
  const std::string via = "127.0.0.1:" + std::to_string(proxy.port());
  // The host never resolves: every request goes to the proxy, which answers in its place.
  compare(proxy, "http://upstream.invalid/release",
          {.proxy = via, .proxy_user = "seller", .proxy_password = "pw", .credentials_target = 0},
          2);
  // The retried round carries Basic credentials built from the proxy user and password given here.
  EXPECT_EQ(proxy.requests().back().header("Authorization"), "Basic c2VsbGVyOnB3");
}

// /old answers 302 to /new, which answers "new" and sets a cookie.
CannedResponse redirecting(const RecordedRequest& request) {
  if (request.target() == "/old") {
    return {302, {{"Location", "/new"}, {"Set-Cookie", "hop=1"}}, "moved"};
  }
  return {200, {{"Set-Cookie", "final=1"}}, "new"};
}

TEST(FetchOverTheWire, RedirectsAreFollowedUnlessSwitchedOffAndOnlyTheFinalHeadersCount) {
  TestServer server(redirecting);
  Text headers;
  int status = 0;
  Text cookies;
  EXPECT_EQ(bytes_to_text(winhttp_fetch(server.url("/old"), {.method = 1,
                                                             .body_text = "x=1",
                                                             .response_cookies = &cookies,
                                                             .response_headers = &headers,
                                                             .status_code = &status})),
            "new");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(cookies, "final=1");
  // Only the final response's headers are reported, so the cookie set on the hop never reaches the
  // caller.
  EXPECT_THAT(headers, Not(HasSubstr("hop=1")));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // As browsers do, a POST answered with 302 goes on as a GET without its body.
  EXPECT_EQ(requests[1].request_line, "GET /new HTTP/1.1");
  // Dropping the body also drops the headers that describe it.
  EXPECT_EQ(requests[1].header("Content-Length"), "");
  EXPECT_EQ(requests[1].header("Content-Type"), "");

  // With redirects switched off, the 302 itself is the result: its body, and 302 as the status.
  EXPECT_EQ(bytes_to_text(
                winhttp_fetch(server.url("/old"), {.status_code = &status, .no_redirect = true})),
            "moved");
  EXPECT_EQ(status, 302);

  Text raw;
  EXPECT_EQ(bytes_to_text(wininet_fetch(server.url("/old"), {.response_headers = &raw})), "new");
  EXPECT_THAT(raw, ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));
  // WinInet's raw headers likewise hold only the final response, with no trace of the redirect.
  EXPECT_THAT(raw, Not(HasSubstr("302")));
  EXPECT_EQ(bytes_to_text(
                wininet_fetch(server.url("/old"), {.response_headers = &raw, .no_redirect = true})),
            "moved");
  EXPECT_THAT(raw, ::testing::StartsWith("HTTP/1.1 302 Found\r\n"));
}

TEST(FetchOverTheWire, ASilentServerHitsTheTimeOut) {
  TestServer server([](const RecordedRequest&) { return CannedResponse{.hang = true}; });
  Text jar = "a=1";
  // The outputs start with values the call must overwrite, so the test can tell a reset from "left
  // untouched".
  Text headers = "h";
  int status = 7;
  const Bytes body = winhttp_fetch(server.url("/slow"), {.request_cookies = &jar,
                                                         .response_headers = &headers,
                                                         .status_code = &status,
                                                         .timeout_seconds = 1});
  EXPECT_TRUE(body.empty());
  // A time-out is a failure: status 0, headers emptied, and the jar unchanged.
  EXPECT_EQ(status, 0);
  EXPECT_EQ(headers, "");
  EXPECT_EQ(jar, "a=1");
  // The request is not retried after the time-out.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(FetchOverTheWire, AnUntrustedCertificateFailsBothFacilities) {
  TestServer trusted;  // points QUILLAX_CA_FILE at a CA that did not sign the next server
  TestServer untrusted({}, Trust::kUntrusted);
  Text jar = "a=1";
  // Seeded with 7, so the reset to 0 on a failed handshake is visible.
  int status = 7;
  EXPECT_TRUE(
      winhttp_fetch(
          untrusted.url("/login"),
          {.method = 1, .body_text = "secret", .request_cookies = &jar, .status_code = &status})
          .empty());
  EXPECT_EQ(status, 0);
  Text raw;
  EXPECT_TRUE(
      wininet_fetch(untrusted.url("/list"), {.request_cookies = &jar, .response_headers = &raw})
          .empty());
  EXPECT_EQ(jar, "a=1");
  EXPECT_THAT(untrusted.requests(), IsEmpty());  // nothing got past the handshake
  // The trusted server still works afterwards, so a failed check leaves no state that breaks the
  // next call.
  EXPECT_EQ(bytes_to_text(wininet_fetch(trusted.url("/"))), "ok");
}

TEST(FetchOverTheWire, ManyExchangesShareOneConnection) {
  TestServer server;
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(bytes_to_text(wininet_fetch(server.url("/get"))), "ok");
    EXPECT_EQ(bytes_to_text(winhttp_fetch(server.url("/post"), {.method = 1, .body_text = "b"})),
              "ok");
  }
  EXPECT_EQ(server.requests().size(), 20u);
  // Twenty exchanges, alternating between the two facilities, all reuse one kept-alive connection.
  EXPECT_EQ(server.connections(), 1);
}

TEST(FetchOverTheWire, ABodyOverTheCapFailsLikeABrokenConnection) {
  TestServer server([](const RecordedRequest& request) {
    // /big is one byte over 64 MiB; any other target gets 5 bytes.
    const std::size_t size = request.target() == "/big" ? (std::size_t{64} << 20) + 1 : 5;
    return CannedResponse{200, {}, std::string(size, 'b')};
  });
  int status = 7;
  EXPECT_TRUE(winhttp_fetch(server.url("/big"), {.status_code = &status}).empty());
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(wininet_fetch(server.url("/big")).empty());
  // A later small fetch still succeeds, so the failure left nothing broken for the next call.
  EXPECT_EQ(wininet_fetch(server.url("/small")).size(), 5u);
}

TEST(FetchOverTheWire, PlainHttpAnnouncement) {
  TestServer server(
      [](const RecordedRequest&) {
        return CannedResponse{200, {}, "{\"a\":1}"};
      },
      Trust::kPlainHttp);
  EXPECT_EQ(bytes_to_text(wininet_fetch(server.url("/qlxnotice.txt"))), "{\"a\":1}");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The argument leaves Host out. With no jar, no Cookie line is sent, and WinInet's order holds
  // as on HTTPS.
  EXPECT_THAT(requests[0].header_lines({"Host"}),
              ElementsAre("User-Agent: " + kAgent, "Accept: */*",
                          "Referer: " + server.url("/qlxnotice.txt"), "Accept-Language: zh-cn"));
}

TEST(FetchOverTheWire, RequestObjectReplacesAndRemovesHeadersByName) {
  TestServer server;
  auto request = platform::create_request();
  ASSERT_TRUE(request);
  ASSERT_TRUE(request->open("GET", server.url("/h"), false));
  // A value holding CR LF is refused, so it cannot add a header line of its own.
  EXPECT_FALSE(request->set_request_header("X-Evil", "a\r\nInjected: 1"));
  request->set_request_header("X-One", "1");
  request->set_request_header("X-Two", "2");
  // Header names match regardless of case: this replaces X-One's value and keeps its first
  // spelling.
  request->set_request_header("x-one", "again");
  // An empty value removes the header, so X-Two is never sent.
  request->set_request_header("X-Two", "");
  ASSERT_TRUE(request->send_text(""));
  EXPECT_EQ(request->status(), 200);
  EXPECT_EQ(bytes_to_text(request->response_body()), "ok");
  // Only the header lines are returned, without the status line, ending in a single CR LF.
  EXPECT_EQ(request->all_response_headers(), "Content-Length: 2\r\n");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_THAT(requests[0].header_lines({"Host"}), ElementsAre("X-One: again"));
}

TEST(FetchOverTheWire, ProxyCredentialsGoToTheProxy) {
  TestServer proxy({}, Trust::kPlainHttp);
  const std::string target = "http://upstream.invalid/notice.txt";
  EXPECT_EQ(
      bytes_to_text(winhttp_fetch(target, {.proxy = "127.0.0.1:" + std::to_string(proxy.port()),
                                           .proxy_user = "user",
                                           .proxy_password = "pw"})),
      "ok");
  const auto requests = proxy.requests();
  ASSERT_EQ(requests.size(), 1u);
  // Through a proxy, the request line names the absolute URL.
  EXPECT_EQ(requests[0].request_line, "GET " + target + " HTTP/1.1");
  // The proxy credentials appear in exactly one Proxy-Authorization line.
  EXPECT_THAT(requests[0].header_lines(),
              ::testing::Contains("Proxy-Authorization: Basic dXNlcjpwdw==").Times(1));
  // Apart from that line, the encoded credentials appear in no other header.
  EXPECT_THAT(requests[0].header_lines({"Proxy-Authorization"}),
              Not(::testing::Contains(HasSubstr("dXNlcjpwdw=="))));
}

}  // namespace
}  // namespace quillax
