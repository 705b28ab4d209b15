// The redirect rules every network backend follows, and the URL pieces they rest on.
#include "platform/net/redirect_rules.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/text_stretches.h"

namespace quillax::platform {
namespace {

// A request as next_request reads and rewrites it. The defaults are a POST with four headers in a
// fixed order, a body and server credentials, so each test can see what a redirect drops.
struct Request {
  std::string method = "POST";
  std::string url = "https://shop.test/api/login";
  std::vector<std::pair<Text, Text>> headers = {
      {"cookie", "sid=1"}, {"Authorization", "Basic x"}, {"Content-Type", "a/b"}, {"Referer", "r"}};
  Body body = text_to_bytes("x=1");
  std::optional<std::pair<std::string, std::string>> server_credentials =
      std::make_pair(std::string("u"), std::string("p"));
};

// The header names in their order, so a comparison checks both which headers survive and that
// their order is kept.
std::vector<std::string> names_of(const Request& request) {
  std::vector<std::string> names;
  for (const auto& header : request.headers) names.push_back(header.first);
  return names;
}

// Each case follows one redirect with no earlier hops. Leaving the origin drops the cookie, the
// Authorization header and the server credentials, and a switch to GET drops the body and its
// Content-Type. For example, POST 302 to the same origin becomes GET and keeps cookie,
// Authorization, Referer and the credentials.
TEST(RedirectRules, WhatTheNextRequestKeeps) {
  const std::vector<std::string> all = {"cookie", "Authorization", "Content-Type", "Referer"};
  struct Case {
    const char* from;
    std::string method;
    int status;
    const char* to;
    std::string next_method;
    std::vector<std::string> next_headers;
    bool credentials;
  };
  // The last cross-origin case, http to https with 307, keeps POST and its body but loses every
  // credential, leaving only Content-Type and Referer.
  const Case cases[] = {
      // 301 and 302 turn POST into GET, 303 all but HEAD; the body's type goes with the body.
      {"https://shop.test/a",
       "POST",
       302,
       "https://shop.test/b",
       "GET",
       {"cookie", "Authorization", "Referer"},
       true},
      {"https://shop.test/a",
       "PUT",
       303,
       "https://shop.test/b",
       "GET",
       {"cookie", "Authorization", "Referer"},
       true},
      {"https://shop.test/a", "PUT", 301, "https://shop.test/b", "PUT", all, true},
      {"https://shop.test/a", "HEAD", 303, "https://shop.test/b", "HEAD", all, true},
      // The same origin however the host is written; another port or host is another origin.
      {"https://shop.test/a", "POST", 307, "https://SHOP.test:443/b", "POST", all, true},
      {"https://shop.test/a",
       "POST",
       308,
       "https://shop.test:8443/b",
       "POST",
       {"Content-Type", "Referer"},
       false},
      {"http://shop.test/a", "POST", 302, "http://other.test/b", "GET", {"Referer"}, false},
      {"http://shop.test/a",
       "POST",
       307,
       "https://other.test/b",
       "POST",
       {"Content-Type", "Referer"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " " + c.method + " " + std::to_string(c.status) + " " +
                 c.to);
    Request request;
    request.url = c.from;
    request.method = c.method;
    // The last argument is the number of redirects already followed.
    ASSERT_EQ(next_request(request, c.status, c.to, 0), RedirectStep::follow);
    EXPECT_EQ(request.url, c.to);
    EXPECT_EQ(request.method, c.next_method);
    // The body stays exactly when the next method is not GET, so the HEAD case keeps it.
    EXPECT_EQ(request.body.has_value(), c.next_method != "GET");
    EXPECT_EQ(names_of(request), c.next_headers);
    EXPECT_EQ(request.server_credentials.has_value(), c.credentials);
  }
}

// Every case redirects with 307. A target that is refused stops even after ten hops, while an
// acceptable target is followed after nine hops and fails after ten.
TEST(RedirectRules, RedirectsThatStopOrFail) {
  struct Case {
    const char* from;
    const char* to;
    int followed;
    RedirectStep step;
  };
  const Case cases[] = {
      {"https://shop.test/a", "http://shop.test/b", 0, RedirectStep::stop},  // never down to http
      {"https://shop.test/a", "http://shop.test/b", 10, RedirectStep::stop},
      {"http://shop.test/a", "http://other.test/b", 0, RedirectStep::stop},  // a body in clear
      {"https://shop.test/a", "ftp://shop.test/b", 0, RedirectStep::stop},
      {"https://shop.test/a", "", 0, RedirectStep::stop},
      {"https://user@shop.test/a", "https://shop.test/b", 0, RedirectStep::stop},
      {"https://shop.test/a", "https://shop.test/b", 9, RedirectStep::follow},
      {"https://shop.test/a", "https://shop.test/b", 10, RedirectStep::fail},
  };
  // A body held whole, and one made while it goes out, which must not go in clear either.
  const Body bodies[] = {
      text_to_bytes("x=1"),
      Body(std::make_shared<testing::TextStretches>(std::vector<std::string>{"x", "=1"}), 3)};
  // Each case runs with both bodies, a held one (bytes() non-null) and one produced in pieces
  // while sending, so the stop rules cannot depend on how the body is kept.
  for (const Case& c : cases) {
    for (const Body& body : bodies) {
      SCOPED_TRACE(std::string(c.from) + " -> " + c.to + " after " + std::to_string(c.followed) +
                   (body.bytes() != nullptr ? ", held" : ", made"));
      Request request;
      request.url = c.from;
      request.body = body;
      EXPECT_EQ(next_request(request, 307, c.to, c.followed), c.step);
      // A stop or failure leaves the request untouched: the same URL and all four headers.
      if (c.step != RedirectStep::follow) {
        EXPECT_EQ(request.url, c.from);  // nothing of the request changed
        EXPECT_EQ(names_of(request).size(), 4u);
      }
    }
  }
}

// follow_redirects calls the lambda once per hop, and the lambda answers with an outcome and the
// next Location. The body's data pointer is recorded on each hop to show the same buffer goes out
// every time.
TEST(RedirectRules, TheWalkNeverCopiesTheBody) {
  // A release of megabytes followed through a 307 and a 308: every hop sends the caller's own
  // bytes.
  Exchange exchange;
  exchange.method = "POST";
  exchange.url = "https://shop.test/a";
  exchange.body = Bytes(1 << 20, 'x');
  const unsigned char* const bytes = exchange.body.bytes()->data();
  std::vector<const unsigned char*> sent;
  const Outcome outcome = follow_redirects(exchange, [&](const Exchange& request) {
    sent.push_back(request.body ? request.body.bytes()->data() : nullptr);
    Outcome hop;
    hop.ok = true;
    // Hops answer 307, then 308, then 200. The third gets an empty Location, ending the walk.
    hop.status = sent.size() == 1 ? 307 : sent.size() == 2 ? 308 : 200;
    return std::pair{hop, std::string(sent.size() < 3 ? "https://shop.test/b" : "")};
  });
  EXPECT_EQ(outcome.status, 200);
  // Three hops, each sending the caller's buffer itself rather than a copy.
  EXPECT_EQ(sent, (std::vector<const unsigned char*>{bytes, bytes, bytes}));
}

// parse_url strips the brackets of an IPv6 host, drops the fragment, keeps the query in the path,
// turns an empty path into "/" and reads the scheme in any case.
TEST(RedirectRules, UrlPieces) {
  const UrlParts ipv6 = parse_url("https://[::1]:8443/x?y#z");
  EXPECT_TRUE(ipv6.ok);
  EXPECT_EQ(ipv6.host, "::1");
  EXPECT_EQ(ipv6.port, 8443);
  EXPECT_EQ(ipv6.path, "/x?y");
  EXPECT_EQ(parse_url("http://h").path, "/");
  EXPECT_EQ(parse_url("HTTP://h?q").path, "/?q");
  // Rejected are other schemes, user info, port 0 or above 65535, an empty host, a space, and a
  // missing scheme.
  for (const char* bad : {"ftp://h/", "https://user@h/", "https://h:0/", "https://h:99999/",
                          "https:///p", "https://h/a b", "h/p"}) {
    EXPECT_FALSE(parse_url(bad).ok) << bad;
  }
  // An absolute Location is returned as given. One carrying CR LF gives an empty string instead of
  // a target.
  EXPECT_EQ(resolve_location("https://h/a/b", "http://x/"), "http://x/");
  EXPECT_EQ(resolve_location("https://h/a/b", "c\r\nX: 1"), "");
}

// A relative Location goes back to the server it came from, an IPv6 literal in its brackets.
TEST(RedirectRules, RelativeLocationsStayWithTheirServer) {
  // A resolved target always names its port, with 443 added for https. Spaces around the Location
  // are trimmed, the host keeps its case, and a scheme-relative Location takes the base scheme and
  // adds no port.
  const struct {
    const char* base;
    const char* location;
    const char* want;
  } cases[] = {
      {"http://[::1]:8080/a/b?q", "/landing", "http://[::1]:8080/landing"},
      {"http://[::1]:8080/a/b?q", "c", "http://[::1]:8080/a/c"},
      {"https://[fe80::1]/a", "?x", "https://[fe80::1]:443/a?x"},
      {"https://Shop.test/a/b", " c ", "https://Shop.test:443/a/c"},
      {"https://h/a", "//other/x", "https://other/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.location);
    // Every resolved target must parse again, IPv6 brackets included.
    const std::string target = resolve_location(c.base, c.location);
    EXPECT_EQ(target, c.want);
    EXPECT_TRUE(parse_url(target).ok);
  }
}

}  // namespace
}  // namespace quillax::platform
