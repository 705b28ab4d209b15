// The cause of a failed exchange travels beside the facilities' unchanged empty result, from
// the libcurl transport up, into the caller's report and the diagnostics log line; a good
// exchange tells its status, bytes and connection. The line never carries the query.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http/fetch.h"
#include "support/diagnostic_lines.h"
#include "support/slow_listener.h"
#include "support/test_server.h"

namespace quillax {
namespace {

using testing::CannedResponse;
using testing::DiagnosticLines;
using testing::RecordedRequest;
using testing::SlowListener;
using testing::TestServer;
using testing::TimeOutCeiling;
using testing::Trust;

// Both facilities, the same URL: the result stays empty, the report and the line tell why.
void expect_cause(const std::string& url, const std::string& cause) {
  for (const bool wininet : {false, true}) {
    SCOPED_TRACE(wininet ? "wininet_fetch" : "winhttp_fetch");
    DiagnosticLines captured;
    platform::ExchangeReport report;
    const Bytes body =
        wininet ? wininet_fetch(url, {.report = &report}) : winhttp_fetch(url, {.report = &report});
    EXPECT_TRUE(body.empty());
    EXPECT_FALSE(report.ok);
    EXPECT_EQ(report.cause.substr(0, cause.size()), cause);
    ASSERT_EQ(captured.lines.size(), 1u);
    EXPECT_NE(captured.lines[0].find(" failed: " + cause), std::string::npos) << captured.lines[0];
  }
}

TEST(ExchangeCause, EachFailureSaysWhyBesideTheEmptyResult) {
  {
    SCOPED_TRACE("unknown issuer");
    TestServer untrusted({}, Trust::kUntrusted);
    expect_cause(untrusted.url("/"), "certificate: unknown issuer");
  }
  {
    SCOPED_TRACE("name mismatch");
    TestServer wrong_name({}, Trust::kWrongName);
    expect_cause(wrong_name.url("/"), "certificate: name mismatch");
  }
  {
    SCOPED_TRACE("refused");
    expect_cause("https://127.0.0.1:1/", "connection refused or unreachable");
  }
  {
    SCOPED_TRACE("silent server");
    // Only here: a ceiling on the handshakes of the other cases would fail them by time.
    TimeOutCeiling ceiling(1000);
    SlowListener silent(SlowListener::Mode::silent);
    expect_cause("http://" + silent.host() + "/", "time-out");
  }
  {
    SCOPED_TRACE("redirect loop");
    TestServer loop([](const RecordedRequest&) {
      return CannedResponse{.status = 302, .headers = {{"Location", "/again"}}};
    });
    expect_cause(loop.url("/"), "too many redirects");
  }
}

TEST(ExchangeCause, AGoodExchangeTellsStatusBytesAndReuseButNeverTheQuery) {
  TestServer server(
      [](const RecordedRequest&) { return CannedResponse{.status = 404, .body = "not here"}; });
  DiagnosticLines captured;
  platform::ExchangeReport first;
  platform::ExchangeReport second;
  EXPECT_EQ(bytes_to_text(winhttp_fetch(
                server.url("/api/x?password=hunter2&token=t0k"),
                {.method = 1, .body_text = "{\"password\":\"p\"}", .report = &first})),
            "not here");
  winhttp_fetch(server.url("/api/x"), {.report = &second});
  EXPECT_TRUE(first.ok);
  EXPECT_EQ(first.status, 404);
  EXPECT_TRUE(first.cause.empty());
  EXPECT_GT(first.bytes_sent, 16u);
  EXPECT_GT(first.bytes_received, 8u);
  EXPECT_FALSE(first.reused);
  EXPECT_TRUE(second.reused);
  ASSERT_EQ(captured.lines.size(), 2u);
  const std::string want =
      "exchange winhttp_fetch POST 127.0.0.1:" + std::to_string(server.port()) +
      " /api/x status 404 sent ";
  EXPECT_EQ(captured.lines[0].substr(0, want.size()), want);
  EXPECT_TRUE(captured.lines[0].ends_with(" new")) << captured.lines[0];
  EXPECT_TRUE(captured.lines[1].ends_with(" reused")) << captured.lines[1];
  for (const std::string& line : captured.lines) {
    EXPECT_EQ(line.find("hunter2"), std::string::npos);
    EXPECT_EQ(line.find("password"), std::string::npos);
  }
}

}  // namespace
}  // namespace quillax
