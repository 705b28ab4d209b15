// Both facilities over the libcurl backends against servers that misbehave: redirects that
// leave the host or the scheme, too many redirects, certificates for another name, bodies that
// break off, trailers, odd framings, a reused request object, and time-outs that must hold.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/fetch.h"
#include "support/test_server.h"

namespace quillax {
namespace {

using testing::After;
using testing::CannedResponse;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::RecordedRequest;
using ::testing::StartsWith;
using testing::TestServer;
using testing::TimeOutCeiling;
using testing::Trust;

using Seconds = std::chrono::duration<double>;

Seconds time_of(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::steady_clock::now() - start;
}

// Answers every request with `raw` as it stands.
testing::Handler raw_answer(std::string raw, After after = After::kKeepOpen) {
  return [raw = std::move(raw), after](const RecordedRequest&) {
    return CannedResponse{.raw = raw, .after = after};
  };
}

// The first server answers /go with `status` and a Location to the second, which answers "far".
// A POST with a body and a GET without one go to the first server.
struct RedirectCase {
  const char* name;
  int status;
  Trust from;           // the first server
  Trust to;             // the second server
  const char* to_host;  // how the Location names it
  bool post_followed;   // the second server sees the POST ...
  bool body_arrives;    // ... with its body
  bool get_followed;    // the second server sees the GET
};

TEST(FetchHardening, RedirectsKeepCookiesAndCredentialsHomeAndNeverLeaveHttps) {
  constexpr Trust kHttps = Trust::kTrusted;
  constexpr Trust kHttp = Trust::kPlainHttp;
  const RedirectCase cases[] = {
      {"302 to another host", 302, kHttps, kHttps, "localhost", true, false, true},
      {"302 to another port", 302, kHttps, kHttps, "127.0.0.1", true, false, true},
      {"307 to another host over https", 307, kHttps, kHttps, "localhost", true, true, true},
      {"307 to plain http on another host", 307, kHttps, kHttp, "localhost", false, false, false},
      {"302 to plain http", 302, kHttps, kHttp, "127.0.0.1", false, false, false},
      {"plain http: 307 to another host", 307, kHttp, kHttp, "localhost", false, false, true},
      {"plain http: 302 to another host", 302, kHttp, kHttp, "localhost", true, false, true},
      {"plain http: 308 up to https elsewhere", 308, kHttp, kHttps, "localhost", true, true, true},
  };
  for (const RedirectCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer far([](const RecordedRequest&) { return CannedResponse{200, {}, "far"}; }, c.to);
    const std::string location = std::string(c.to == kHttp ? "http://" : "https://") + c.to_host +
                                 ":" + std::to_string(far.port()) + "/landing";
    TestServer near(
        [&](const RecordedRequest&) {
          return CannedResponse{
              c.status, {{"Location", location}, {"Set-Cookie", "near=1"}}, "near"};
        },
        c.from);

    Text jar = "sid=1";
    int status = 0;
    Text cookies;
    const Bytes post =
        winhttp_fetch(near.url("/go"),
                      {.method = 1,
                       .body_text = "password=secret",
                       .request_cookies = &jar,
                       .response_cookies = &cookies,
                       .request_headers = "Content-Type: text/plain\r\nAuthorization: Basic eDp5",
                       .status_code = &status,
                       .merge_cookies = false});
    if (c.post_followed) {
      EXPECT_EQ(bytes_to_text(post), "far");
    } else {
      // The redirect itself is the answer.
      EXPECT_EQ(bytes_to_text(post), "near");
      EXPECT_EQ(status, c.status);
      EXPECT_EQ(cookies, "near=1");
    }
    Text raw;
    const Bytes get =
        wininet_fetch(near.url("/go"), {.request_cookies = &jar,
                                        .request_headers = "Authorization: Basic eDp5",
                                        .response_headers = &raw,
                                        .merge_cookies = false});
    if (c.get_followed) {
      EXPECT_EQ(bytes_to_text(get), "far");
    } else {
      EXPECT_EQ(bytes_to_text(get), "near");
      EXPECT_THAT(raw, StartsWith("HTTP/1.1 " + std::to_string(c.status)));
    }

    const auto requests = far.requests();
    ASSERT_EQ(requests.size(), std::size_t{c.post_followed} + std::size_t{c.get_followed});
    for (const RecordedRequest& request : requests) {
      EXPECT_EQ(request.header("Cookie"), "");
      EXPECT_EQ(request.header("Authorization"), "");
    }
    if (c.post_followed) {
      EXPECT_EQ(requests[0].method(), c.body_arrives ? "POST" : "GET");
      EXPECT_EQ(requests[0].body, c.body_arrives ? "password=secret" : "");
    }
  }
}

TEST(FetchHardening, ARedirectWithinTheOriginKeepsCookieAndBody) {
  TestServer server([](const RecordedRequest& request) {
    if (request.target() == "/go") return CannedResponse{307, {{"Location", "/landing"}}, ""};
    return CannedResponse{200, {}, "landed"};
  });
  Text jar = "sid=1";
  EXPECT_EQ(bytes_to_text(winhttp_fetch(
                server.url("/go"), {.method = 1, .body_text = "b=1", .request_cookies = &jar})),
            "landed");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].request_line, "POST /landing HTTP/1.1");
  EXPECT_EQ(requests[1].header("Cookie"), "sid=1");
  EXPECT_EQ(requests[1].body, "b=1");
}

// "/rN" redirects to "/r(N-1)"; "/r0" answers "done".
TEST(FetchHardening, TenRedirectsAreFollowedAndTheEleventhFails) {
  TestServer server([](const RecordedRequest& request) {
    const int left = std::stoi(request.target().substr(2));
    if (left == 0) return CannedResponse{200, {}, "done"};
    return CannedResponse{302, {{"Location", "/r" + std::to_string(left - 1)}}, "hop"};
  });
  int status = 0;
  EXPECT_EQ(bytes_to_text(winhttp_fetch(server.url("/r10"), {.status_code = &status})), "done");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(bytes_to_text(wininet_fetch(server.url("/r10"))), "done");
  EXPECT_EQ(server.requests().size(), 22u);

  server.clear();
  EXPECT_TRUE(winhttp_fetch(server.url("/r11"), {.status_code = &status}).empty());
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(wininet_fetch(server.url("/r11")).empty());
  EXPECT_EQ(server.requests().size(), 22u);  // 11 each, the last redirect not followed
}

TEST(FetchHardening, ATrustedCertificateForAnotherNameFailsBothFacilities) {
  TestServer wrong({}, Trust::kWrongName);
  TestServer right;
  Text jar = "a=1";
  int status = 7;
  EXPECT_TRUE(
      winhttp_fetch(
          wrong.url("/login"),
          {.method = 1, .body_text = "secret", .request_cookies = &jar, .status_code = &status})
          .empty());
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(wininet_fetch(wrong.url("/list"), {.request_cookies = &jar}).empty());
  EXPECT_EQ(jar, "a=1");
  EXPECT_THAT(wrong.requests(), IsEmpty());
  // The CA is trusted: only the name is wrong. Both servers' CAs stay trusted side by side.
  EXPECT_EQ(bytes_to_text(wininet_fetch(right.url("/"))), "ok");
  EXPECT_EQ(bytes_to_text(wininet_fetch("https://localhost:" + std::to_string(right.port()))),
            "ok");
}

const std::string kBrokenHead =
    "HTTP/1.1 200 OK\r\nSet-Cookie: got=1; Path=/\r\nContent-Length: 1000\r\n\r\n0123456789";

TEST(FetchHardening, ABodyThatBreaksOffKeepsWhatArrivedThroughWinInet) {
  TimeOutCeiling ceiling(1000);
  for (const After after : {After::kReset, After::kClose, After::kStall}) {
    SCOPED_TRACE(static_cast<int>(after));
    TestServer server(raw_answer(kBrokenHead, after));
    Text jar = "a=1";
    Text raw;
    EXPECT_EQ(bytes_to_text(wininet_fetch(server.url("/"),
                                          {.request_cookies = &jar, .response_headers = &raw})),
              "0123456789");
    EXPECT_THAT(raw, StartsWith("HTTP/1.1 200 OK\r\nSet-Cookie: got=1"));
    EXPECT_EQ(jar, "got=1; a=1");
    // The request object keeps its rule: a broken exchange delivers nothing.
    int status = 7;
    Text headers = "h";
    EXPECT_TRUE(winhttp_fetch(
                    server.url("/"),
                    {.request_cookies = &jar, .response_headers = &headers, .status_code = &status})
                    .empty());
    EXPECT_EQ(status, 0);
    EXPECT_EQ(headers, "");
    EXPECT_EQ(jar, "got=1; a=1");
  }
}

TEST(FetchHardening, ABodyOverTheCapFailsAsAWholeEvenWithItsHeadersIn) {
  TestServer server([](const RecordedRequest&) {
    return CannedResponse{
        .raw = "HTTP/1.1 200 OK\r\nSet-Cookie: big=1\r\nContent-Length: 104857600\r\n\r\n",
        .filler_bytes = std::size_t{100} << 20};
  });
  Text jar = "a=1";
  Text raw;
  EXPECT_TRUE(
      wininet_fetch(server.url("/"), {.request_cookies = &jar, .response_headers = &raw}).empty());
  EXPECT_EQ(raw, Text(5000, ' '));
  EXPECT_EQ(jar, "a=1");
}

// Answers no well-behaved server gives, and what both facilities make of them.
struct FramingCase {
  const char* name;
  std::string raw;
  After after;
  std::string body;
  std::string cookies;   // collected from the jar "a=1"
  bool complete = true;  // false: a broken exchange, which the request object delivers empty
};

// A caller that drops long bodies (the announcement) has the transfer stop one byte past its
// limit: of a 50 MiB body the server gets to send what the sockets' buffers hold, not the whole,
// and the connection is closed, so it sends nothing more and the next exchange needs another.
TEST(FetchHardening, ABodyOverTheCallersLimitIsReadOnlyToItAndItsConnectionClosed) {
  TestServer server(
      [](const RecordedRequest& request) {
        if (request.target() != "/huge") return CannedResponse{200, {}, "ok"};
        return CannedResponse{.raw = "HTTP/1.1 200 OK\r\nContent-Length: 52428800\r\n\r\n",
                              .filler_bytes = std::size_t{50} << 20};
      },
      Trust::kPlainHttp);
  EXPECT_TRUE(wininet_fetch(server.url("/huge"), {.max_body = 65536}).empty());
  const std::size_t sent = server.filler_sent();
  EXPECT_LT(sent, std::size_t{20} << 20) << sent << " bytes sent";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The server's count of a write that was under way as the client let go may land later: one
  // piece at most, as a server on a closed connection cannot write another.
  EXPECT_LE(server.filler_sent(), sent + 65536) << "the server went on sending";
  EXPECT_EQ(bytes_to_text(wininet_fetch(server.url("/small"), {.max_body = 65536})), "ok");
  EXPECT_EQ(server.connections(), 2);
  // Up to the limit the body comes whole.
  EXPECT_EQ(bytes_to_text(wininet_fetch(server.url("/small"), {.max_body = 2})), "ok");
}

TEST(FetchHardening, OddFramingsTrailersAndLineEnds) {
  const FramingCase cases[] = {
      {"chunk extensions and a trailer",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nSet-Cookie: head=1\r\n\r\n"
       "3;ext=1\r\nabc\r\n2;x\r\nde\r\n0\r\nSet-Cookie: trailer=1\r\nX-T: 1\r\n\r\n",
       After::kKeepOpen, "abcde", "head=1; a=1"},
      {"a trailer that looks like a new response",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n"
       "HTTP/1.1 200 OK\r\nSet-Cookie: trailer=2\r\n\r\n",
       After::kKeepOpen, "ok", "a=1", false},
      {"an interim response first",
       "HTTP/1.1 100 Continue\r\nSet-Cookie: interim=1\r\n\r\n"
       "HTTP/1.1 200 OK\r\nSet-Cookie: final=1\r\nContent-Length: 2\r\n\r\nok",
       After::kKeepOpen, "ok", "final=1; a=1"},
      {"HTTP/1.0 without a length", "HTTP/1.0 200 OK\r\nSet-Cookie: old=1\r\n\r\nto the end",
       After::kClose, "to the end", "old=1; a=1"},
      {"gzip never asked for",
       std::string("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 4\r\n\r\n") +
           "\x1F\x8B\x08\x08",
       After::kKeepOpen, "\x1F\x8B\x08\x08", "a=1"},
      {"bare LF line ends", "HTTP/1.1 200 OK\nSet-Cookie: lf=1\nContent-Length: 2\n\nok",
       After::kKeepOpen, "ok", "lf=1; a=1"},
  };
  for (const FramingCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server(raw_answer(c.raw, c.after));
    Text jar = "a=1";
    Text raw;
    EXPECT_EQ(bytes_to_text(wininet_fetch(server.url("/"),
                                          {.request_cookies = &jar, .response_headers = &raw})),
              c.body);
    EXPECT_EQ(jar, c.cookies);
    EXPECT_THAT(raw, Not(HasSubstr("trailer")));
    EXPECT_THAT(raw, Not(HasSubstr("X-T")));
    EXPECT_THAT(raw, ::testing::EndsWith("\r\n\r\n"));

    jar = "a=1";
    Text headers;
    int status = 0;
    EXPECT_EQ(bytes_to_text(winhttp_fetch(
                  server.url("/"),
                  {.request_cookies = &jar, .response_headers = &headers, .status_code = &status})),
              c.complete ? c.body : "");
    EXPECT_EQ(status, c.complete ? 200 : 0);
    EXPECT_EQ(jar, c.complete ? c.cookies : "a=1");
    EXPECT_THAT(headers, Not(HasSubstr("trailer")));
    EXPECT_THAT(headers, Not(HasSubstr("\n\n")));
  }
}

TEST(FetchHardening, AReusedRequestObjectStartsEveryCallClean) {
  TestServer server([](const RecordedRequest& request) {
    if (request.target() == "/old") return CannedResponse{302, {{"Location", "/new"}}, "moved"};
    return CannedResponse{200, {}, "new"};
  });
  const auto object = platform::create_request();
  ASSERT_TRUE(object);
  Text jar = "sid=1";
  EXPECT_EQ(bytes_to_text(winhttp_fetch(server.url("/old"),
                                        {.method = 1,
                                         .body_text = "x",
                                         .request_cookies = &jar,
                                         .request_headers = "X-Custom: 1\r\nContent-Type: text/x",
                                         .no_redirect = true,
                                         .request_object = object.get()})),
            "moved");
  server.clear();
  EXPECT_EQ(bytes_to_text(winhttp_fetch(server.url("/old"), {.request_object = object.get()})),
            "new");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);  // the redirect is followed again
  EXPECT_EQ(requests[0].request_line, "GET /old HTTP/1.1");
  for (const char* name : {"Cookie", "X-Custom", "Content-Type", "Content-Length"}) {
    EXPECT_EQ(requests[0].header(name), "") << name;
  }
}

// Each phase keeps its own time-out, and a whole exchange ends within the sum of them. The
// limits are functional, not timing goals: each leaves a few seconds for a loaded machine (or a
// sanitizer build) and stays far below the stacks' defaults of 30 s and more. The cases run side
// by side; one that outlives its limit is ended by stopping its server.
TEST(FetchHardening, TimeOutsHoldInEveryPhase) {
  auto silent = std::make_unique<TestServer>(
      [](const RecordedRequest&) { return CannedResponse{.hang = true}; });
  auto stalls = std::make_unique<TestServer>(raw_answer(kBrokenHead, After::kStall));
  auto trickles = std::make_unique<TestServer>([](const RecordedRequest&) {
    return CannedResponse{.raw = "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n",
                          .filler_bytes = 1000000,
                          .piece_bytes = 2,
                          .pause_ms = 100};
  });
  // Accepts and never speaks TLS: the handshake hangs.
  auto mute = std::make_unique<TestServer>(
      [](const RecordedRequest&) { return CannedResponse{.hang = true}; }, Trust::kPlainHttp);
  const std::string silent_url = silent->url("/");
  const std::string stalls_url = stalls->url("/");
  const std::string trickles_url = trickles->url("/");
  const std::string mute_url = "https://127.0.0.1:" + std::to_string(mute->port()) + "/";

  struct Case {
    const char* name;
    std::function<Bytes()> run;
    double within_s;
  };
  const Case cases[] = {
      {"a time-out below one second",
       [&] {
         const auto request = platform::create_request();
         request->set_timeouts(300, 300, 300, 300);
         request->open("GET", silent_url, false);
         request->send_text("");
         return request->response_body();
       },
       6.0},
      {"a POST to a silent server",
       [&] {
         return winhttp_fetch(
             silent_url,
             {.method = 1, .body_text = std::string(100000, 'b'), .timeout_seconds = 1});
       },
       8.0},
      {"a stall after some data", [&] { return winhttp_fetch(stalls_url, {.timeout_seconds = 1}); },
       8.0},
      {"a silent TLS handshake", [&] { return winhttp_fetch(mute_url, {.timeout_seconds = 2}); },
       9.0},
      {"a trickle", [&] { return winhttp_fetch(trickles_url, {.timeout_seconds = 1}); }, 12.0},
  };
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::future<std::pair<Bytes, Seconds>>> runs;
  for (const Case& c : cases) {
    runs.push_back(std::async(std::launch::async, [&c] {
      Bytes body;
      const Seconds took = time_of([&] { body = c.run(); });
      return std::make_pair(std::move(body), took);
    }));
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const auto limit = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   Seconds(cases[i].within_s));
    EXPECT_EQ(runs[i].wait_until(limit), std::future_status::ready) << "still running";
  }
  silent.reset();
  stalls.reset();
  trickles.reset();
  mute.reset();
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const auto [body, took] = runs[i].get();
    EXPECT_TRUE(body.empty());
    EXPECT_LT(took.count(), cases[i].within_s);
  }
}

}  // namespace
}  // namespace quillax
