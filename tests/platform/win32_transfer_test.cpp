// The redirect walk both Windows stacks share, against scripted hops: which request goes out
// after each answer, and when the walk stops.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/exchange_scope.h"
#include "platform/network.h"
#include "platform/win32/transfer.h"
#include "support/diagnostic_lines.h"

namespace quillax::platform::win32 {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using namespace std::chrono_literals;

// Answers each hop from a script of (status, location) and records what was asked.
struct Script {
  std::vector<std::pair<int, std::string>> answers;
  std::vector<Exchange> asked{};

  Outcome run(const Exchange& exchange) {
    return follow_redirects(exchange, [this](const Exchange& hop, Deadline) {
      asked.push_back(hop);
      Hop result;
      const auto& [status, location] = answers.at(std::min(asked.size(), answers.size()) - 1);
      result.outcome.ok = true;
      result.outcome.status = status;
      result.outcome.body = text_to_bytes(std::to_string(asked.size()));
      result.location = location;
      return result;
    });
  }
};

Exchange post(const std::string& url) {
  Exchange exchange;
  exchange.method = "POST";
  exchange.url = url;
  exchange.body = text_to_bytes("x=1");
  exchange.headers = {{"Cookie", "sid=1"},
                      {"Authorization", "Basic x"},
                      {"Content-Type", "application/json"},
                      {"Referer", "r"}};
  return exchange;
}

TEST(Win32Redirects, MethodBodyAndHeadersAfterEachKindOfRedirect) {
  struct Case {
    int status;
    std::string method;
    std::string location;
    std::string next_method;
    bool keeps_body;
    bool keeps_credentials;
    std::string next_url;
  };
  const Case cases[] = {
      {302, "POST", "/next?a=1", "GET", false, true, "https://shop.test:8443/next?a=1"},
      {301, "POST", "next", "GET", false, true, "https://shop.test:8443/api/next"},
      {303, "PUT", "?page=2", "GET", false, true, "https://shop.test:8443/api/login?page=2"},
      {307, "POST", "https://shop.test:8443/b", "POST", true, true, "https://shop.test:8443/b"},
      {308, "POST", "https://other.test/b", "POST", true, false, "https://other.test/b"},
      {302, "POST", "//other.test/c", "GET", false, false, "https://other.test/c"},
      {302, "POST", "https://SHOP.test:8443/d", "GET", false, true, "https://SHOP.test:8443/d"},
      {302, "POST", "https://shop.test/e", "GET", false, false, "https://shop.test/e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.location);
    Script script{{{c.status, c.location}, {200, ""}}};
    Exchange first = post("https://shop.test:8443/api/login");
    first.method = c.method;
    const Outcome outcome = script.run(first);
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.status, 200);
    ASSERT_EQ(script.asked.size(), 2u);
    const Exchange& next = script.asked[1];
    EXPECT_EQ(next.url, c.next_url);
    EXPECT_EQ(next.method, c.next_method);
    EXPECT_EQ(next.body.has_value(), c.keeps_body);
    std::vector<std::string> names;
    for (const auto& header : next.headers) names.push_back(header.first);
    std::vector<std::string> expected;
    if (c.keeps_credentials) expected = {"Cookie", "Authorization"};
    if (c.keeps_body) expected.push_back("Content-Type");
    expected.push_back("Referer");
    EXPECT_EQ(names, expected);
  }
}

TEST(Win32Redirects, RedirectsThatAreNotFollowed) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://shop.test/a", "http://shop.test/b"},  // never from https down to http
      {"http://shop.test/a", "http://other.test/b"},  // a 307 body leaves only over https
      {"https://shop.test/a", "ftp://shop.test/b"},   // not a web URL
  };
  for (const auto& [from, to] : cases) {
    SCOPED_TRACE(from + " -> " + to);
    Script script{{{307, to}, {200, ""}}};
    const Outcome outcome = script.run(post(from));
    EXPECT_EQ(script.asked.size(), 1u);
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.status, 307);  // the redirect's own answer
  }
  // Switched off, the first answer is the outcome whatever it is.
  Script script{{{302, "/b"}, {200, ""}}};
  Exchange exchange = post("https://shop.test/a");
  exchange.follow_redirects = false;
  EXPECT_EQ(script.run(exchange).status, 302);
  EXPECT_EQ(script.asked.size(), 1u);
}

TEST(Win32Redirects, AtMostTenRedirects) {
  Script ten;
  for (int i = 0; i < 10; ++i) ten.answers.emplace_back(302, "/loop");
  ten.answers.emplace_back(200, "");
  EXPECT_TRUE(ten.run(post("https://shop.test/a")).ok);
  EXPECT_EQ(ten.asked.size(), 11u);

  Script eleven{{{302, "/loop"}}};  // every answer redirects
  const Outcome outcome = eleven.run(post("https://shop.test/a"));
  EXPECT_FALSE(outcome.ok);
  EXPECT_TRUE(outcome.body.empty());
  EXPECT_EQ(eleven.asked.size(), 11u);
}

// Host and the body length are the stacks' own: a line of the caller's never doubles them, and
// a line that would break the head goes alone, leaving the others.
// The read loop both stacks share, over a scripted stack that hands out pieces of 3 bytes:
// a body of exactly the cap is whole, one byte more fails the hop, a broken read keeps what came.
TEST(Win32BodyRead, ReadsToTheCapAndNoFurther) {
  struct Case {
    const char* name;
    std::string method;
    std::size_t body;  // bytes the scripted stack has
    bool breaks;       // the read after them fails instead of ending the body
    std::size_t cap;
    bool ok, partial;
    std::size_t kept;
    std::string cause;
  };
  const Case cases[] = {
      {"under the cap", "GET", 7, false, 8, true, false, 7, ""},
      {"exactly the cap", "GET", 8, false, 8, true, false, 8, ""},
      {"one byte over", "GET", 9, false, 8, false, false, 0, "size cap reached"},
      {"broken off", "GET", 5, true, 8, false, true, 5, ""},
      {"HEAD reads nothing", "HEAD", 5, false, 8, true, false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exchange exchange;
    exchange.method = c.method;
    exchange.max_body_bytes = c.cap;
    std::size_t handed = 0;
    std::size_t widest = 0;
    const auto read = [&](Bytes& body, std::size_t room) {
      widest = std::max(widest, room);
      if (handed == c.body) return c.breaks ? ReadStep::kFailed : ReadStep::kEnd;
      const std::size_t piece = std::min({std::size_t{3}, room, c.body - handed});
      if (piece == 0) return ReadStep::kEnd;  // as a stack asked for nothing answers
      body.insert(body.end(), piece, 'x');
      handed += piece;
      return ReadStep::kMore;
    };
    int rearmed = 0;
    Hop start;
    start.outcome.status = 200;
    const Hop hop = read_within_cap(start, exchange, std::chrono::steady_clock::now() + 60s, read,
                                    [&] { ++rearmed; });
    EXPECT_EQ(hop.outcome.ok, c.ok);
    EXPECT_EQ(hop.outcome.partial, c.partial);
    EXPECT_EQ(hop.outcome.body.size(), c.kept);
    EXPECT_EQ(hop.outcome.cause, c.cause);
    EXPECT_LE(widest, c.cap + 1);  // never asked for more than one byte past the cap
    if (c.ok && c.kept > 0) {
      EXPECT_EQ(rearmed, static_cast<int>((c.kept + 2) / 3));
    }
  }
}

TEST(Win32HeaderLines, TheStacksOwnLinesAndBrokenOnesAreLeftOutOneByOne) {
  Exchange exchange;
  exchange.headers = {{"Host", "other.example"},
                      {"Accept", "*/*"},
                      {"content-length", "99"},
                      {"X-Bad", "1\r\nX-Injected: yes"},
                      {"Bad:Name", "1"},
                      {"", "empty"},
                      {"HOST", "x"},
                      {"Cookie", "a=1"}};
  exchange.proxy_authorization = "Basic dTpw";
  EXPECT_THAT(stack_header_lines(exchange, false), ElementsAre("Accept: */*", "Cookie: a=1"));
  EXPECT_THAT(stack_header_lines(exchange, true),
              ElementsAre("Accept: */*", "Cookie: a=1", "Proxy-Authorization: Basic dTpw"));
  exchange.proxy_authorization = "Basic dTpw\nX-Injected: yes";
  EXPECT_THAT(stack_header_lines(exchange, true), ElementsAre("Accept: */*", "Cookie: a=1"));
}

// WinHTTP hands its header texts over as wide strings in the system's ANSI code page. A
// character that code page lacks becomes "?", never a look-alike that means something in a
// header: a quote, a slash, an apostrophe. (Under Wine's code page 1252, where the tests run,
// best fit would make U+FF02 a quote; code page 936 holds U+FF02 itself, as A3 A2.) What the
// code page holds comes back byte for byte.
TEST(Win32HeaderText, ConvertsWithoutBestFit) {
  const std::wstring look_alikes =
      L"a\xFF02"
      L"b\x02BA"
      L"c\x2215"
      L"d\x2032"
      L"e";
  const Text narrow = win32::narrow_header_text(look_alikes);
  EXPECT_EQ(narrow.find_first_of("\"/'"), Text::npos) << narrow;
  EXPECT_EQ(narrow.front(), 'a');
  EXPECT_EQ(narrow.back(), 'e');
  Text bytes;
  for (int b = 0x20; b < 0x7F; ++b) bytes += static_cast<char>(b);
  EXPECT_EQ(win32::narrow_header_text(win32::widen_header_text(bytes)), bytes);
  EXPECT_EQ(win32::narrow_header_text(L""), "");
}

// Which failed handshakes are tried again without the revocation check: only those where the
// status alone could not be learned. A revoked certificate, or any other fault beside an
// unknown status, stands. Codes are the stacks' (WinInet's and WinHTTP's alike); the flags
// are WinHTTP's secure-failure bits (1 status unknown, 2 invalid, 4 revoked, 8 unknown CA,
// 0x10 name, 0x20 date).
TEST(Win32Revocation, OnlyAStatusThatCannotBeLearnedIsLetThrough) {
  using win32::Revocation;
  struct Case {
    unsigned long error;
    unsigned long flags;
    Revocation expected;
  };
  const Case cases[] = {
      {12057, 0, Revocation::kUnknown},    // WinInet: status could not be learned
      {12057, 0x1, Revocation::kUnknown},  //
      {12057, 0x1 | 0x8, Revocation::kNotInQuestion},
      {12170, 0, Revocation::kRevoked},    // WinInet: revoked
      {12170, 0x1, Revocation::kRevoked},  //
      {12175, 0x1, Revocation::kUnknown},  // WinHTTP's catch-all with its flags
      {12175, 0x4, Revocation::kRevoked},  //
      {12175, 0x1 | 0x4, Revocation::kRevoked},
      {12175, 0x1 | 0x8, Revocation::kNotInQuestion},
      {12175, 0x1 | 0x10, Revocation::kNotInQuestion},
      {12175, 0x1 | 0x20, Revocation::kNotInQuestion},
      {12175, 0x1 | 0x80000000, Revocation::kNotInQuestion},
      {12175, 0, Revocation::kNotInQuestion},  // no flags: nothing is known from the code
      {12157, 0x1, Revocation::kUnknown},
      {12157, 0x4, Revocation::kRevoked},
      {12045, 0x1, Revocation::kNotInQuestion},  // unknown issuer
      {12037, 0, Revocation::kNotInQuestion},    // date
      {12029, 0, Revocation::kNotInQuestion},    // refused
      {0, 0, Revocation::kNotInQuestion},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(win32::revocation_of(c.error, c.flags), c.expected)
        << c.error << " flags " << c.flags;
  }
  EXPECT_EQ(win32::revocation_of_certificate(nullptr), Revocation::kNotInQuestion);
}

// The log says once per server that its status could not be checked, and why.
TEST(Win32Revocation, AnUncheckableServerIsNotedOncePerRun) {
  testing::DiagnosticLines log;
  win32::note_revocation_unknown("shop.example:443", "the certificate names no revocation list");
  win32::note_revocation_unknown("shop.example:443", "the certificate names no revocation list");
  win32::note_revocation_unknown("cdn.example:443",
                                 "its revocation list at http://x could not be fetched");
  EXPECT_THAT(log.lines,
              ElementsAre("certificate revocation of shop.example:443 could not be checked (the "
                          "certificate names no revocation list); its exchanges go on unchecked",
                          HasSubstr("cdn.example:443 could not be checked (its revocation list at "
                                    "http://x could not be fetched)")));
  EXPECT_THAT(win32::revocation_unknown_why(nullptr), HasSubstr("did not answer"));
}

// At the program's end a hop that was given up but still runs (a stack call that ignores the
// close, or one that runs to its time-out) keeps its session: close_network leaves the sessions
// open to the process's end and says so, and does not wait for the hop to end (a hop ends at its
// time-out, seconds later, and the program's end must not wait that long). Last in this
// program, since the sessions may be closed.
TEST(Win32Shutdown, AGivenUpHopStillRunningKeepsTheSessionsOpenAndIsNotWaitedFor) {
  auto hop_ended = std::make_shared<std::atomic<bool>>(false);
  int looks = 0;
  const AbortCheck closed = [&looks] { return ++looks > 2; };
  {
    const ScopedAbortCheck scope(closed);
    Exchange exchange;
    exchange.url = "http://localhost:1/";
    const Outcome outcome = follow_redirects(exchange, [hop_ended](const Exchange&, Deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      *hop_ended = true;
      return Hop{};
    });
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(*hop_ended) << "the exchange waited for the hop";
  }
  {
    const quillax::testing::DiagnosticLines log;
    close_network();
    EXPECT_FALSE(*hop_ended) << "the program's end waited for the hop";
    EXPECT_THAT(log.lines, Contains(HasSubstr("network sessions left open at exit: 1 ")));
  }
  // The hop ends on its own; the test waits for it before the program ends.
  for (int i = 0; i < 100 && !*hop_ended; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(*hop_ended);
}

}  // namespace
}  // namespace quillax::platform::win32
