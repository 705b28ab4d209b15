// The redirect walk's rules and the URL and header-name helpers that every network backend
// shares. Portable: no toolkit header, so each backend compiles it in and keeps only its own
// transport code.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/net/exchange.h"
#include "text/text.h"

namespace quillax::platform {

// Redirects followed at most before the exchange fails.
inline constexpr int kMaxRedirects = 10;

// True when two header names are equal without regard to ASCII case.
bool same_header_name(std::string_view a, std::string_view b);

// True when a text holds a CR or an LF, which would end a header line early.
bool has_line_break(std::string_view text);

// The one rule for a proxy text, kept by the request object's set_proxy and the internet
// handle's open alike: "host:port", or "http=host:port" or "SOCKS=host:port"; the host a name
// (letters, digits, "-", ".", "_"), an IPv4 address or an IPv6 one in brackets; the port 1 to
// 65535. Anything else is refused: user info ("user:pw@"), a scheme or path, spaces,
// backslashes, line breaks, NUL.
bool is_proxy_text(std::string_view proxy);

// True for the statuses that name another place to go (301, 302, 303, 307, 308).
bool is_redirect(int status);

// The pieces of an http(s) URL; `ok` false for anything else (user info included).
struct UrlParts {
  bool ok = false;
  bool secure = false;
  std::string host;  // as written, without brackets for IPv6
  int port = 0;
  std::string path;  // from the first "/", query included; "/" without one
  // Scheme, host (lower case) and port: equal for URLs of the same origin.
  std::string origin() const;
};
UrlParts parse_url(std::string_view url);

// A redirect target made absolute against the URL it came from; empty when unusable.
std::string resolve_location(std::string_view base, std::string_view location);

// The parts of a request that a redirect may change.
struct RedirectedRequest {
  std::string& method;
  std::string& url;
  std::vector<std::pair<Text, Text>>& headers;
  Body& body;
  std::optional<std::pair<std::string, std::string>>& server_credentials;
};

enum class RedirectStep {
  follow,  // the request now describes the next hop
  stop,    // not followed: the redirect's own response is the outcome
  fail,    // too many redirects: the exchange fails
};

// Applies the rules to a request that got a redirect with `status` to the absolute `target`,
// after `followed` redirects already: never from https to http; at most kMaxRedirects; POST
// becomes GET on 301 and 302, everything but HEAD on 303, the body and its Content-Type going
// with it; a body goes to another origin only over https; Cookie, Authorization and the server
// credentials stay behind when the origin changes. A target that is not an http(s) URL stops.
RedirectStep next_request(RedirectedRequest request, int status, const std::string& target,
                          int followed);

// The same for any exchange description with those members.
template <class Request>
RedirectStep next_request(Request& request, int status, const std::string& target, int followed) {
  return next_request(RedirectedRequest{request.method, request.url, request.headers, request.body,
                                        request.server_credentials},
                      status, target, followed);
}

// The redirect walk over a backend's hops. `perform_hop(request)` runs one request without
// following redirects and returns its outcome (with `ok` and `status`; a default one is a
// failure) and the absolute redirect target (empty: none or unusable). The walk follows the
// rules above while `request.follow_redirects` is true and returns the final outcome.
template <class Request, class PerformHop>
auto follow_redirects(Request request, PerformHop perform_hop)
    -> decltype(perform_hop(request).first) {
  for (int followed = 0;; ++followed) {
    auto [outcome, target] = perform_hop(std::as_const(request));
    if (!outcome.ok || !request.follow_redirects || !is_redirect(outcome.status) ||
        target.empty()) {
      return outcome;
    }
    switch (next_request(request, outcome.status, target, followed)) {
      case RedirectStep::follow:
        break;
      case RedirectStep::stop:
        outcome.cause = "redirect not followed (to http, or a body to another origin over http)";
        return outcome;
      case RedirectStep::fail: {
        decltype(outcome) failed{};
        failed.cause = "too many redirects";
        return failed;
      }
    }
  }
}

}  // namespace quillax::platform
