// Both facilities over the WinHTTP and WinInet backends, under Wine, against the Linux-side
// servers of tests/support/wire_server (the CTest fixture starts them and makes the prefix
// trust their CA). The servers answer with the request exactly as it arrived.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/fetch.h"
#include "platform/exchange_scope.h"
#include "platform/net/redirect_rules.h"
#include "platform/win32/transfer.h"
#include "support/diagnostic_lines.h"
#include "support/text_stretches.h"

namespace quillax {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const std::string kAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

struct Servers {
  int trusted = 0;
  int untrusted = 0;
  int plain = 0;
  std::string ca;
  std::string silent;    // host:port
  std::string trickle;   // host:port
  int unrevocable = 0;   // trusted, but its certificate names no revocation list
  int ipv6_plain = 0;    // plain HTTP on ::1; 0 where the machine has no ::1
  int revoked = 0;       // its CA's revocation list names its certificate
  int list_refused = 0;  // its revocation list's address refuses connections
  int list_silent = 0;   // its revocation list's address never answers
};

// The ports the fixture wrote; the file's Linux path is reached through Wine's Z: drive.
Servers servers() {
  static const Servers found = [] {
    Servers s;
    const char* info = std::getenv("QUILLAX_WIRE_INFO");
    if (info == nullptr) return s;
    std::string path = info;
    if (path.starts_with("/")) path = "Z:" + path;
    std::ifstream file(path);
    file >> s.trusted >> s.untrusted >> s.plain >> s.ca >> s.silent >> s.trickle >> s.unrevocable >>
        s.ipv6_plain >> s.revoked >> s.list_refused >> s.list_silent;
    return s;
  }();
  return found;
}

// Certificates name localhost: Wine never matches an IP literal against one.
std::string https_url(int port, const std::string& path) {
  return "https://localhost:" + std::to_string(port) + path;
}

// The request as the server saw it: request line, header lines, body.
struct Echo {
  std::string request_line;
  std::vector<std::string> lines;
  std::string body;
};

Echo echo_of(const Bytes& bytes) {
  Echo echo;
  const std::string text = bytes_to_text(bytes);
  const std::size_t end = text.find("\r\n\r\n");
  if (end == std::string::npos) return echo;
  echo.body = text.substr(end + 4);
  std::size_t at = 0;
  while (at < end) {
    const std::size_t line_end = text.find("\r\n", at);
    const std::string line = text.substr(at, std::min(line_end, end) - at);
    if (echo.request_line.empty()) {
      echo.request_line = line;
    } else {
      echo.lines.push_back(line);
    }
    at = std::min(line_end, end) + 2;
  }
  return echo;
}

// The value of the X-Connection line in a header text: the server's connection number.
std::string connection_of(const Text& headers) {
  const std::size_t at = headers.find("X-Connection: ");
  if (at == Text::npos) return {};
  return headers.substr(at + 14, headers.find("\r\n", at) - at - 14);
}

class WireTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(servers().trusted, 0) << "no wire servers"; }
};

TEST_F(WireTest, GetThroughWinInetArrivesAsBuiltAndCollectsTheCookies) {
  const std::string url = https_url(servers().trusted, "/api/qlx/supplier/list?page=1");
  Text jar = "sid=1; u=7";
  Text headers;
  const Echo echo = echo_of(wininet_fetch(url, {.request_cookies = &jar,
                                                .request_headers = "Content-Type: application/json",
                                                .response_headers = &headers}));
  EXPECT_EQ(jar, "sid=2; t=9; u=7");
  EXPECT_THAT(headers, StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(headers, ::testing::EndsWith("\r\n\r\n"));
  EXPECT_EQ(echo.request_line, "GET /api/qlx/supplier/list?page=1 HTTP/1.1");
  // Line for line what the Linux build sends.
  EXPECT_THAT(echo.lines,
              ElementsAre("Host: localhost:" + std::to_string(servers().trusted),
                          "User-Agent: " + kAgent, "Content-Type: application/json", "Accept: */*",
                          "Referer: " + url, "Accept-Language: zh-cn", "Cookie: sid=1; u=7"));
  EXPECT_EQ(echo.body, "");
}

TEST_F(WireTest, PostThroughWinHttpArrivesAsBuiltWithAUtf8BodyAndCollectsTheCookies) {
  const std::string url = https_url(servers().trusted, "/api/plan-market/shop/login");
  const Text json = "{\"name\":\"\xD6\xD0\"}";  // 中 in GBK
  Text jar = "old=1; keep=3";
  int status = 0;
  const Echo echo =
      echo_of(winhttp_fetch(url, {.method = 1,
                                  .body_text = json,
                                  .request_cookies = &jar,
                                  .request_headers = "Content-Type: application/json;charset=UTF-8",
                                  .status_code = &status}));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(jar, "sid=2; t=9; old=1; keep=3");
  const std::string utf8_body = "{\"name\":\"\xE4\xB8\xAD\"}";
  EXPECT_EQ(echo.request_line, "POST /api/plan-market/shop/login HTTP/1.1");
  // What the Linux build sends, then the stack's own lines where it writes them: Host, the body
  // length and Connection.
  EXPECT_THAT(
      echo.lines,
      ElementsAre("Cookie: old=1; keep=3", "Content-Type: application/json;charset=UTF-8",
                  "Accept: */*", "Referer: " + url, "Accept-Language: zh-cn",
                  "User-Agent: " + kAgent, "Host: localhost:" + std::to_string(servers().trusted),
                  "Content-Length: " + std::to_string(utf8_body.size()), "Connection: Keep-Alive"));
  EXPECT_EQ(echo.body, utf8_body);
}

// Every answer sets cookies; a later request without a cookie text carries none: the stacks
// keep no cookie jar of their own.
// Whatever the method, body and caller's lines, each head holds one Host line (the stack's) and
// at most one length line; the caller's own Host and Content-Length lines go, its others stay.
TEST_F(WireTest, EachHeadHasOneHostAndAtMostOneLength) {
  const std::string url = https_url(servers().trusted, "/echo");
  const std::string plain = "http://localhost:" + std::to_string(servers().plain) + "/echo";
  const std::string extra = "Host: other.example\r\nContent-Length: 99\r\nX-Keep: 1";
  const std::vector<unsigned char> bytes = {'a', 'b'};
  const struct {
    const char* name;
    std::function<Bytes()> fetch;
  } cases[] = {
      {"WinHTTP GET", [&] { return winhttp_fetch(url, {.request_headers = extra}); }},
      {"WinHTTP POST",
       [&] {
         return winhttp_fetch(url, {.method = 1, .body_text = "x=1", .request_headers = extra});
       }},
      {"WinHTTP POST, empty body",
       [&] { return winhttp_fetch(url, {.method = 1, .request_headers = extra}); }},
      {"WinHTTP PUT, bytes",
       [&] {
         return winhttp_fetch(url, {.method = 3, .request_headers = extra, .body_bytes = bytes});
       }},
      {"WinHTTP over plain HTTP",
       [&] {
         return winhttp_fetch(plain, {.method = 1, .body_text = "x", .request_headers = extra});
       }},
      {"WinHTTP after a redirect",
       [&] {
         return winhttp_fetch(https_url(servers().trusted, "/redirect"),
                              {.method = 1, .body_text = "x", .request_headers = extra});
       }},
      {"WinInet GET", [&] { return wininet_fetch(url, {.request_headers = extra}); }},
      {"WinInet POST",
       [&] {
         return wininet_fetch(url, {.method = 1, .body_text = "x=1", .request_headers = extra});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Echo echo = echo_of(c.fetch());
    ASSERT_FALSE(echo.request_line.empty());
    int hosts = 0;
    int lengths = 0;
    for (const std::string& line : echo.lines) {
      const std::string name = line.substr(0, line.find(':'));
      hosts += platform::same_header_name(name, "Host") ? 1 : 0;
      lengths += platform::same_header_name(name, "Content-Length") ? 1 : 0;
    }
    EXPECT_EQ(hosts, 1);
    EXPECT_LE(lengths, 1);
    EXPECT_THAT(echo.lines, ::testing::Contains("X-Keep: 1"));
    EXPECT_THAT(echo.lines, Not(::testing::Contains("Host: other.example")));
  }
}

TEST_F(WireTest, TheStacksKeepNoCookiesOfTheirOwn) {
  const std::string url = https_url(servers().trusted, "/set");
  winhttp_fetch(url, {.method = 1, .body_text = "x"});
  EXPECT_THAT(echo_of(winhttp_fetch(url, {.method = 1, .body_text = "x"})).lines,
              Not(::testing::Contains(StartsWith("Cookie"))));
  wininet_fetch(url);
  EXPECT_THAT(echo_of(wininet_fetch(url)).lines, Not(::testing::Contains(StartsWith("Cookie"))));
}

// A server at an IPv6 literal: both facilities reach it, the Host line names it in brackets,
// and its relative redirect leads back to it.
TEST_F(WireTest, AServerAtAnIpv6LiteralIsReachedAndNamedInBrackets) {
  if (servers().ipv6_plain == 0) GTEST_SKIP() << "no ::1 on this machine";
  const std::string authority = "[::1]:" + std::to_string(servers().ipv6_plain);
  for (const char* path : {"/echo", "/redirect"}) {
    SCOPED_TRACE(path);
    const std::string url = "http://" + authority + path;
    const char* request_line =
        path == std::string("/echo") ? "GET /echo HTTP/1.1" : "GET /echo/after HTTP/1.1";
    const Echo winhttp = echo_of(winhttp_fetch(url));
    EXPECT_EQ(winhttp.request_line, request_line);
    EXPECT_THAT(winhttp.lines, ::testing::Contains("Host: " + authority));
    const Echo wininet = echo_of(wininet_fetch(url));
    EXPECT_EQ(wininet.request_line, request_line);
    EXPECT_THAT(wininet.lines, ::testing::Contains("Host: " + authority));
  }
}

TEST_F(WireTest, RedirectsAreFollowedUnlessSwitchedOffAndOnlyTheFinalHeadersCount) {
  const std::string url = https_url(servers().trusted, "/redirect");
  Text headers;
  Text cookies;
  int status = 0;
  const Echo echo = echo_of(winhttp_fetch(url, {.method = 1,
                                                .body_text = "x=1",
                                                .response_cookies = &cookies,
                                                .response_headers = &headers,
                                                .status_code = &status}));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(cookies, "sid=2; t=9");
  EXPECT_THAT(headers, Not(HasSubstr("hop=1")));
  // A POST answered with 302 goes on as a GET without its body.
  EXPECT_EQ(echo.request_line, "GET /echo/after HTTP/1.1");
  EXPECT_THAT(echo.lines, Not(::testing::Contains(StartsWith("Content-"))));
  EXPECT_EQ(bytes_to_text(winhttp_fetch(url, {.status_code = &status, .no_redirect = true})),
            "moved");
  EXPECT_EQ(status, 302);

  Text raw;
  EXPECT_EQ(echo_of(wininet_fetch(url, {.response_headers = &raw})).request_line,
            "GET /echo/after HTTP/1.1");
  EXPECT_THAT(raw, StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(raw, Not(HasSubstr("302")));
  EXPECT_EQ(bytes_to_text(wininet_fetch(url, {.response_headers = &raw, .no_redirect = true})),
            "moved");
  EXPECT_THAT(raw, StartsWith("HTTP/1.1 302 Found\r\n"));
}

TEST_F(WireTest, ABodyMadeWhileItGoesOutArrivesAsTheWholeTextWouldAfterA307) {
  // Several parts of the stack's writes, GBK among them.
  std::vector<std::string> stretches{"{\"title\":\""};
  for (int k = 0; k < 5; ++k) stretches.push_back(std::string(70000, 'a') + "\xD6\xD0");
  stretches.push_back("\"}");
  const auto source = std::make_shared<testing::TextStretches>(stretches);
  const std::string url = https_url(servers().trusted, "/keep");
  const Text headers = "Content-Type: application/json;charset=UTF-8";
  const Echo held = echo_of(
      winhttp_fetch(url, {.method = 1, .body_text = source->whole(), .request_headers = headers}));
  const Echo made =
      echo_of(winhttp_fetch(url, {.method = 1, .request_headers = headers, .body_source = source}));
  EXPECT_EQ(held.request_line, "POST /echo/kept HTTP/1.1");
  EXPECT_EQ(made.request_line, held.request_line);
  EXPECT_EQ(made.lines, held.lines);
  EXPECT_EQ(made.body.size(), 5 * (70000 + 3) + 12u);
  EXPECT_EQ(made.body, held.body);
}

TEST_F(WireTest, EachFacilityKeepsOneConnectionForManyExchanges) {
  std::set<std::string> winhttp_connections;
  std::set<std::string> wininet_connections;
  // Every other exchange may be given up, as a worker's are: its hops run on a thread of their
  // own, and still on the one connection.
  const platform::AbortCheck never = [] { return false; };
  for (int i = 0; i < 10; ++i) {
    const platform::AbortCheck abort = i % 2 == 0 ? never : platform::AbortCheck{};
    Text headers;
    int status = 0;
    {
      const platform::ScopedAbortCheck scope(abort);
      winhttp_fetch(
          https_url(servers().trusted, "/post"),
          {.method = 1, .body_text = "b", .response_headers = &headers, .status_code = &status});
    }
    EXPECT_EQ(status, 200);
    winhttp_connections.insert(connection_of(headers));
    wininet_fetch(https_url(servers().trusted, "/get"),
                  {.response_headers = &headers, .abort = abort});
    wininet_connections.insert(connection_of(headers));
  }
  EXPECT_EQ(winhttp_connections.size(), 1u);
  EXPECT_EQ(wininet_connections.size(), 1u);
  EXPECT_THAT(winhttp_connections, Not(::testing::Contains("")));
  EXPECT_THAT(wininet_connections, Not(::testing::Contains("")));
}

TEST_F(WireTest, AnUntrustedCertificateFailsBothFacilities) {
  Text jar = "a=1";
  int status = 7;
  EXPECT_TRUE(
      winhttp_fetch(
          https_url(servers().untrusted, "/login"),
          {.method = 1, .body_text = "secret", .request_cookies = &jar, .status_code = &status})
          .empty());
  EXPECT_EQ(status, 0);
  Text raw;
  EXPECT_TRUE(wininet_fetch(https_url(servers().untrusted, "/list"),
                            {.request_cookies = &jar, .response_headers = &raw})
                  .empty());
  EXPECT_EQ(jar, "a=1");
  // The trusted server, same name, same stack: only the certificate differs.
  EXPECT_FALSE(wininet_fetch(https_url(servers().trusted, "/list")).empty());
}

// Revocation as browsers treat it: a revoked certificate fails, one whose status cannot be
// learned (its list's address refuses connections, or it names no list) goes on, and the log
// says once per server which one and why. Wine's WinHTTP fails both kinds with one catch-all
// code and no secure-failure flags, so this goes through the certificate engine's own look
// (which lets only an unknown status through). Wine's WinInet checks no revocation at all
// (Windows' does, by default), so only WinHTTP shows the check here; WinInet's codes are
// decided by the same table (win32_transfer_test).
TEST_F(WireTest, ARevokedCertificateFailsAndAnUncheckableOneGoesOnWithOneLogLine) {
  ASSERT_NE(servers().revoked, 0);
  ASSERT_NE(servers().list_refused, 0);
  testing::DiagnosticLines log;
  platform::ExchangeReport report;
  int status = 7;
  EXPECT_TRUE(
      winhttp_fetch(https_url(servers().revoked, "/login"),
                    {.method = 1, .body_text = "x", .status_code = &status, .report = &report})
          .empty());
  EXPECT_EQ(status, 0);
  // Windows names the cause; Wine's WinHTTP says only that the handshake failed.
  EXPECT_THAT(report.cause, StartsWith("certificate"));

  struct Case {
    const char* name;
    int port;
    std::string why;
  };
  const Case cases[] = {
      {"list refused", servers().list_refused, "its revocation list at http://127.0.0.1:"},
      {"no list", servers().unrevocable, "the certificate names no revocation list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 2; ++round) {
      EXPECT_THAT(bytes_to_text(
                      winhttp_fetch(https_url(c.port, "/login"), {.method = 1, .body_text = "x"})),
                  StartsWith("POST /login HTTP/1.1"));
    }
    const std::string server = "localhost:" + std::to_string(c.port);
    int noted = 0;
    for (const std::string& line : log.lines) {
      if (line.find("revocation of " + server + " ") == std::string::npos) continue;
      ++noted;
      EXPECT_THAT(line, HasSubstr(c.why));
    }
    EXPECT_EQ(noted, 1) << "once per server and run; the log:\n"
                        << ::testing::PrintToString(log.lines);
  }
  // The revoked server was never noted as merely uncheckable.
  for (const std::string& line : log.lines) {
    EXPECT_THAT(line,
                Not(HasSubstr("revocation of localhost:" + std::to_string(servers().revoked))));
  }
}

TEST_F(WireTest, EachFailureCarriesItsCauseBesideTheEmptyResult) {
  struct Case {
    const char* name;
    std::string url;
    std::string cause;  // how the cause starts
  };
  const Case cases[] = {
      {"untrusted", https_url(servers().untrusted, "/list"), "certificate"},
      {"refused", "https://localhost:1/", "connection refused or unreachable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ExchangeReport winhttp;
    platform::ExchangeReport wininet;
    EXPECT_TRUE(winhttp_fetch(c.url, {.report = &winhttp}).empty());
    EXPECT_TRUE(wininet_fetch(c.url, {.report = &wininet}).empty());
    EXPECT_THAT(winhttp.cause, ::testing::StartsWith(c.cause));
    EXPECT_THAT(wininet.cause, ::testing::StartsWith(c.cause));
  }
  platform::ExchangeReport good;
  EXPECT_FALSE(wininet_fetch(https_url(servers().trusted, "/list"), {.report = &good}).empty());
  EXPECT_TRUE(good.ok);
  EXPECT_EQ(good.status, 200);
  EXPECT_GT(good.bytes_received, 0u);
}

TEST_F(WireTest, ABodyOverTheCapFailsBothFacilities) {
  int status = 7;
  platform::ExchangeReport report;
  EXPECT_TRUE(winhttp_fetch(https_url(servers().trusted, "/big"),
                            {.status_code = &status, .report = &report})
                  .empty());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(report.cause, "size cap reached");
  Text raw = "x";
  EXPECT_TRUE(
      wininet_fetch(https_url(servers().trusted, "/big"), {.response_headers = &raw}).empty());
  EXPECT_THAT(raw, Not(HasSubstr("200 OK")));
}

TEST_F(WireTest, ASilentServerFailsWithinThreeTimesTheTimeOut) {
  Text jar = "a=1";
  Text headers = "h";
  int status = 7;
  const auto start = std::chrono::steady_clock::now();
  const Bytes body =
      winhttp_fetch(https_url(servers().trusted, "/hang"), {.request_cookies = &jar,
                                                            .response_headers = &headers,
                                                            .status_code = &status,
                                                            .timeout_seconds = 1});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_TRUE(body.empty());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(headers, "");
  EXPECT_EQ(jar, "a=1");
}

// WinInet's own time-outs are fixed (30 s to receive); the test ceiling brings them to 1 s.
TEST_F(WireTest, ASilentServerFailsWinInetWithinThreeTimesTheTimeOut) {
  platform::win32::set_time_out_ceiling(1000);
  Text jar = "a=1";
  Text raw;
  const auto start = std::chrono::steady_clock::now();
  const Bytes body = wininet_fetch(https_url(servers().trusted, "/hang"),
                                   {.request_cookies = &jar, .response_headers = &raw});
  const auto took = std::chrono::steady_clock::now() - start;
  platform::win32::set_time_out_ceiling(0);
  EXPECT_LT(took, std::chrono::seconds(3));
  EXPECT_TRUE(body.empty());
  EXPECT_EQ(jar, "a=1");
}

// Closing the program gives up what waits on a silent server (time-outs of 30 s and more):
// the exchange fails, delivering nothing, soon after the check turns true.
TEST_F(WireTest, GivingUpEndsTheWaitOnASilentServerAtOnce) {
  const std::string secure = https_url(servers().trusted, "/hang");
  const std::string plain = "http://localhost:" + std::to_string(servers().plain) + "/hang";
  using Fetch = Bytes (*)(const std::string& url, Text* jar, const platform::AbortCheck& abort);
  const Fetch winhttp = [](const std::string& url, Text* jar, const platform::AbortCheck& abort) {
    // The request object's facility has no check of its own: the thread's is the backend's.
    const platform::ScopedAbortCheck scope(abort);
    return winhttp_fetch(url, {.request_cookies = jar});
  };
  const Fetch wininet = [](const std::string& url, Text* jar, const platform::AbortCheck& abort) {
    return wininet_fetch(url, {.request_cookies = jar, .abort = abort});
  };
  const struct {
    const char* name;
    Fetch fetch;
    std::string url;
  } cases[] = {{"WinHTTP", winhttp, secure},
               {"WinInet", wininet, secure},
               {"WinInet, plain HTTP", wininet, plain}};
  // Should giving up not work, the exchanges fail at this ceiling instead of at their own
  // time-outs (15 s and more).
  platform::win32::set_time_out_ceiling(5000);
  using Clock = std::chrono::steady_clock;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The check is looked at every 50 ms or so while the exchange waits: it turns true after a
    // few looks, with the request well under way.
    int looks = 0;
    Clock::time_point closed_at{};
    const platform::AbortCheck closed = [&] {
      if (++looks == 8) closed_at = Clock::now();
      return looks >= 8;
    };
    Text jar = "a=1";
    const Bytes body = c.fetch(c.url, &jar, closed);
    const Clock::time_point ended = Clock::now();
    ASSERT_GE(looks, 8) << "ended before it was given up";
    EXPECT_LT(ended - closed_at, std::chrono::seconds(1));
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(jar, "a=1");
  }
  platform::win32::set_time_out_ceiling(0);
}

// A caller that drops long bodies (the announcement) has WinInet stop one byte past its limit:
// of a 50 MiB body the server gets to send what the sockets' buffers hold, not the whole, and
// the connection is closed, so it sends nothing more.
TEST_F(WireTest, ABodyOverTheCallersLimitIsReadOnlyToItAndItsConnectionClosed) {
  const std::string base = "http://localhost:" + std::to_string(servers().plain);
  const auto sent = [&] {
    const Text count = bytes_to_text(wininet_fetch(base + "/sent"));
    return count.empty() ? 0ull : std::stoull(count);
  };
  const unsigned long long before = sent();
  EXPECT_TRUE(wininet_fetch(base + "/huge", {.max_body = 65536}).empty());
  // The piece under way when the connection closed may still count: read the tally once it has
  // settled, then again later.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const unsigned long long after = sent() - before;
  EXPECT_LT(after, 20ull << 20) << after << " bytes sent";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(sent() - before, after) << "the server went on sending";
}

TEST_F(WireTest, PlainHttpAnnouncementThroughWinInet) {
  const std::string url = "http://localhost:" + std::to_string(servers().plain) + "/qlxnotice.txt";
  const Echo echo = echo_of(wininet_fetch(url));
  EXPECT_EQ(echo.request_line, "GET /qlxnotice.txt HTTP/1.1");
  EXPECT_THAT(echo.lines, ElementsAre("Host: localhost:" + std::to_string(servers().plain),
                                      "User-Agent: " + kAgent, "Accept: */*", "Referer: " + url,
                                      "Accept-Language: zh-cn"));
}

}  // namespace
}  // namespace quillax
