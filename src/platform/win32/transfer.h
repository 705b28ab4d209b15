// What the WinHTTP and WinInet backends share: one exchange described the same way, the
// redirect walk both follow themselves (the stacks' own policies cannot keep its rules), the
// URL pieces and the header texts' passage through the stacks' wide strings.
// Internal to platform/win32: it names no Windows header, so both stacks' files include it
// (<winhttp.h> and <wininet.h> cannot share a translation unit).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/text.h"

namespace quillax::platform::win32 {

// Size cap of a response body: past it the exchange fails as a whole.
inline constexpr std::size_t kMaxBodyBytes = std::size_t{64} << 20;
// Redirects followed at most before the exchange fails.
inline constexpr int kMaxRedirects = 10;
// No exchange takes longer than this, whatever its own time-outs say.
inline constexpr long kMaxExchangeMs = 600000;

// What goes out. The caller's header lines leave in this order after the stack's own.
struct Exchange {
  std::string method = "GET";
  std::string url;  // http:// or https:// only
  std::vector<std::pair<Text, Text>> headers;
  std::optional<Bytes> body;  // none: no body and no length line
  bool follow_redirects = true;
  // Per phase; 0 means no limit. Resolving has its own limit on WinHTTP only.
  long resolve_ms = 0;
  long connect_ms = 60000;
  long send_ms = 30000;
  long receive_ms = 30000;
  // The whole exchange, redirects included; 0: only the kMaxExchangeMs cap.
  long total_ms = 0;
  std::string proxy;  // "host:port", empty: direct
  std::optional<std::pair<std::string, std::string>> server_credentials;
  std::optional<std::pair<std::string, std::string>> proxy_credentials;
  Text proxy_authorization;  // a Proxy-Authorization value, for the proxy only
};

// What came back from the final response (never from a redirect on the way).
struct Outcome {
  bool ok = false;
  // With ok false: the headers came whole but the body broke off; the fields hold what
  // arrived. A body over the cap is never partial.
  bool partial = false;
  int status = 0;
  Text header_block;  // status line and header lines, each ending in CR LF, then CR LF
  Bytes body;
};

// One request and response without following redirects, with the time left of the whole
// exchange, and the redirect target as the response named it.
struct Hop {
  Outcome outcome;
  std::string location;
};
using Deadline = std::chrono::steady_clock::time_point;
using HopFunction = std::function<Hop(const Exchange&, Deadline)>;

// Runs the exchange hop by hop: at most kMaxRedirects redirects; POST becomes GET on 301/302
// and everything but HEAD on 303; Cookie and Authorization (and the server credentials) stay
// behind when a redirect leaves the origin; never from https to http, and a body goes to
// another origin only over https (such a redirect's own response is the outcome).
Outcome follow_redirects(const Exchange& exchange, const HopFunction& hop);

// The pieces of an http(s) URL; `ok` false for anything else.
struct UrlParts {
  bool ok = false;
  bool secure = false;
  std::string host;  // as written, without brackets for IPv6
  int port = 0;
  std::string path;  // from the first "/", query included; "/" without one
  std::string origin() const;
};
UrlParts parse_url(std::string_view url);

// A redirect target made absolute against the URL it came from; empty when unusable.
std::string resolve_location(std::string_view base, std::string_view location);

bool same_header_name(std::string_view a, std::string_view b);
bool has_line_break(std::string_view text);
bool is_redirect(int status);

// Header bytes to and from the stacks' wide strings: through the system's ANSI code page,
// which is what the stacks use between their wide strings and the wire.
std::wstring widen_header_text(std::string_view bytes);
Text narrow_header_text(std::wstring_view wide);
// Plain ASCII text (URL pieces, methods) as a wide string.
std::wstring widen_ascii(std::string_view text);

// The milliseconds left until `deadline`, at least 1 while there is time, 0 after.
long millis_left(Deadline deadline);
// A phase limit that does not run past the deadline (0, no limit, becomes the time left).
long phase_limit(long limit_ms, Deadline deadline);

// Switches connection reuse off (a fresh session and connection for every exchange) or on
// again. Only the benchmark turns it off, to measure what reuse saves.
void set_connection_reuse(bool reuse);
bool connection_reuse();

}  // namespace quillax::platform::win32
