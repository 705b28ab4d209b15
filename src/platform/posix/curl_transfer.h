// One HTTP/1.1 exchange over libcurl, shared by the request-object and internet backends.
// Internal to platform/posix (and the benchmark, which switches connection reuse off to
// measure it): nothing above platform/ includes this header.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/redirect_rules.h"
#include "text/text.h"

namespace quillax::platform::curl {

// Size cap of a response body: past it the exchange fails like a broken connection.
inline constexpr std::size_t kMaxBodyBytes = std::size_t{64} << 20;
// No exchange takes longer than this, whatever its own time-outs say.
inline constexpr long kMaxExchangeMs = 600000;

// What goes out. Header lines leave in this order, after Host, the user agent and the body
// length; names and values holding CR or LF are dropped, and so is a caller's Content-Length.
struct Exchange {
  std::string method = "GET";
  std::string url;  // http:// or https:// only
  std::vector<std::pair<Text, Text>> headers;
  std::optional<Bytes> body;  // none: no body and no length line
  std::string user_agent;     // empty: no User-Agent line of the stack's own
  bool follow_redirects = true;
  long connect_timeout_ms = 60000;  // resolve, connect and TLS handshake; 0: no limit
  // Fails after this long without a byte moving either way once the request is under way;
  // 0: no limit.
  long stall_timeout_ms = 60000;
  // The whole exchange, redirects included, however slowly a server trickles; 0: only the
  // kMaxExchangeMs cap.
  long total_timeout_ms = 0;
  std::string proxy;  // a curl proxy URL; empty: direct, whatever the environment
  std::optional<std::pair<std::string, std::string>> server_credentials;
  std::optional<std::pair<std::string, std::string>> proxy_credentials;
  Text proxy_authorization;  // a Proxy-Authorization value, sent to the proxy only
};

// What came back from the final response (never from a redirect on the way).
struct Outcome {
  bool ok = false;  // false: no complete response
  // With ok false: the final response's headers came whole but its body broke off (reset,
  // stall, time-out); the fields below hold what arrived. Otherwise nothing is filled. A body
  // over the size cap is never partial: it fails the exchange as a whole.
  bool partial = false;
  int status = 0;
  // Status line and header lines, each ending in CR LF (bare LF line ends made CR LF), then
  // CR LF. The trailer lines of a chunked body are not part of it.
  Text header_block;
  Bytes body;
};

// Performs the exchange on the calling thread, following redirects unless switched off, under
// the rules of platform/redirect_rules.h.
// Certificates are always verified: system store plus the PEM file named by QUILLAX_CA_FILE.
// Connections and TLS sessions are kept in a process-wide cache shared by all threads.
// Gives up (not ok) once the calling thread's abort check (platform/abort.h) says so.
Outcome perform(const Exchange& exchange);

// Caps every time-out of every exchange at `ms` (the total at three times that); 0, the
// default, caps nothing. Tests set it so that silent and trickling servers fail in seconds.
void set_time_out_ceiling(long ms);

// Switches the shared connection cache on (the default) or off (a fresh connection for every
// exchange). Only the benchmark turns it off, to measure what reuse saves.
void set_connection_reuse(bool reuse);

}  // namespace quillax::platform::curl
