// Both facilities over the libcurl backends at the edges a hostile network or an odd caller
// reaches: servers at an IPv6 literal, a header text with a bare LF inside a line, a chunked
// trailer that poses as a response, and proxy credentials on the way to an https server.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/fetch.h"
#include "support/test_server.h"
#include "support/tunnel_proxy.h"

namespace quillax {
namespace {

using testing::CannedResponse;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::RecordedRequest;
using testing::TestServer;
using testing::Trust;

// "/go" redirects to "/landing" by a relative Location; anything else answers "here".
CannedResponse relative_redirect(const RecordedRequest& request) {
  if (request.target() == "/go") return CannedResponse{302, {{"Location", "/landing"}}, "moved"};
  return CannedResponse{200, {}, "here"};
}

TEST(FetchEdges, AServerAtAnIpv6LiteralIsReachedAndItsRelativeRedirectsStayWithIt) {
  if (!TestServer::ipv6_loopback_available()) GTEST_SKIP() << "no ::1 on this machine";
  TestServer server(relative_redirect, Trust::kPlainHttp, testing::Loopback::kIpv6);
  const std::string host = "[::1]:" + std::to_string(server.port());

  EXPECT_EQ(bytes_to_text(wininet_fetch(server.url("/x"))), "here");
  EXPECT_EQ(bytes_to_text(winhttp_fetch(server.url("/x"))), "here");
  EXPECT_EQ(bytes_to_text(wininet_fetch(server.url("/go"))), "here");
  EXPECT_EQ(bytes_to_text(winhttp_fetch(server.url("/go"))), "here");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 6u);
  const char* targets[] = {"/x", "/x", "/go", "/landing", "/go", "/landing"};
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].target(), targets[i]);
    EXPECT_EQ(requests[i].header("Host"), host);
  }
}

TEST(FetchEdges, ABareLineFeedInsideAHeaderLinePutsNoLineOfItsOwnOnTheWire) {
  TestServer server;
  for (const bool normalize : {true, false}) {
    SCOPED_TRACE(normalize);
    wininet_fetch(server.url("/inet"),
                  {.request_headers = "X-A: 1\nX-Injected: yes", .normalize_headers = normalize});
    winhttp_fetch(server.url("/http"),
                  {.request_headers = "X-A: 1\nX-Injected: yes", .normalize_headers = normalize});
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  for (const RecordedRequest& request : requests) {
    SCOPED_TRACE(request.target());
    // The server splits its head at CR LF only: an LF that reached the wire shows in a value.
    EXPECT_EQ(request.header("X-Injected"), "");
    EXPECT_THAT(request.header_lines(), Not(Contains(HasSubstr("Injected"))));
  }
}

// libcurl hands a trailer line to the header callback only when it holds a colon: this one
// starts as a status line would, so a reader that takes "HTTP/" for a new response would start
// the headers over and collect the cookie after it.
TEST(FetchEdges, ATrailerLineStartingLikeAResponseChangesNeitherHeadersNorCookies) {
  const std::string head =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nSet-Cookie: head=1\r\n\r\n";
  TestServer server([&](const RecordedRequest&) {
    return CannedResponse{
        .raw = head + "2\r\nok\r\n0\r\nHTTP/1.1: 200 OK\r\nSet-Cookie: trailer=2\r\n\r\n"};
  });
  Text jar = "a=1";
  Text raw;
  EXPECT_EQ(bytes_to_text(wininet_fetch(server.url("/"),
                                        {.request_cookies = &jar, .response_headers = &raw})),
            "ok");
  EXPECT_EQ(raw, head);
  EXPECT_EQ(jar, "head=1; a=1");

  jar = "a=1";
  Text headers;
  EXPECT_EQ(bytes_to_text(winhttp_fetch(server.url("/"),
                                        {.request_cookies = &jar, .response_headers = &headers})),
            "ok");
  EXPECT_EQ(headers, "Transfer-Encoding: chunked\r\nSet-Cookie: head=1\r\n");
  EXPECT_EQ(jar, "head=1; a=1");
}

TEST(FetchEdges, ProxyCredentialsNeverReachTheHttpsServerBehindTheProxy) {
  TestServer server;
  testing::TunnelProxy proxy;
  int status = 0;
  EXPECT_EQ(bytes_to_text(winhttp_fetch(server.url("/login"), {.method = 1,
                                                               .body_text = "a=1",
                                                               .status_code = &status,
                                                               .proxy = proxy.host(),
                                                               .proxy_user = "user",
                                                               .proxy_password = "pw"})),
            "ok");
  EXPECT_EQ(status, 200);
  const auto heads = proxy.connect_heads();
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_THAT(heads[0], HasSubstr("\r\nProxy-Authorization: Basic dXNlcjpwdw==\r\n"));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Proxy-Authorization"), "");
  EXPECT_THAT(requests[0].header_lines(), Not(Contains(HasSubstr("dXNlcjpwdw=="))));
}

}  // namespace
}  // namespace quillax
