// One HTTP/1.1 exchange described the same way for every network backend: what goes out, what
// came back, and the transport that turns the one into the other. Portable: no toolkit header,
// so the request object and the internet handles (request_object.h, handle_internet.h) are
// written once over it and each backend supplies only its transport. What the callers above hand
// down and learn back while an exchange runs is in platform/exchange_scope.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/exchange_scope.h"
#include "text/text.h"
#include "text/text_source.h"

namespace quillax::platform {

// No exchange takes longer than this, whatever its own time-outs say.
inline constexpr long kMaxExchangeMs = 600000;

// A request's body, shared by the requests a redirect walk makes of it: a large release is never
// copied for a hop. Either bytes held whole, or bytes made while they go out (a source whose
// stretches are the bytes themselves) with their count known beforehand. Read as an optional
// one: none means no body and no length line.
class Body {
 public:
  Body() = default;
  // Not explicit: a body is set from bytes, as an optional one was.
  Body(Bytes bytes) : bytes_(std::make_shared<const Bytes>(std::move(bytes))) {}
  // `size` must be the count of the bytes `source` gives.
  Body(std::shared_ptr<const text::TextSource> source, std::size_t size)
      : source_(std::move(source)), size_(size) {}

  bool has_value() const { return bytes_ != nullptr || source_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  std::size_t size() const { return bytes_ ? bytes_->size() : size_; }
  // The bytes of a body held whole; null for one made while it goes out.
  const Bytes* bytes() const { return bytes_.get(); }
  void reset() { *this = Body(); }

  // The body from its start, a part at a time: a stack that sends it in parts reads each hop's
  // copy with a reader of its own, which the copy outlives.
  class Reader {
   public:
    explicit Reader(const Body& body);
    // Copies up to `room` of the next bytes into `into`; 0 at the end.
    std::size_t read(unsigned char* into, std::size_t room);

   private:
    const Bytes* bytes_;
    std::unique_ptr<text::TextSource::Reader> source_;
    std::string stretch_;
    std::size_t at_ = 0;  // into the bytes, or into the stretch
  };
  // The whole body, for a stack that takes it only so.
  Bytes whole() const;

 private:
  std::shared_ptr<const Bytes> bytes_;
  std::shared_ptr<const text::TextSource> source_;
  std::size_t size_ = 0;
};

// What goes out. The caller's header lines leave in this order after the stack's own (Host,
// the user agent, the body length); names and values holding CR or LF are dropped, and so is a
// caller's Content-Length.
struct Exchange {
  std::string method = "GET";
  std::string url;  // http:// or https:// only
  std::vector<std::pair<Text, Text>> headers;
  Body body;
  std::string user_agent;  // empty: no User-Agent line of the stack's own
  bool follow_redirects = true;
  // Per phase; 0 means no limit. Where a stack has one budget for resolving and connecting, it
  // gets the larger of the two; where it has one stall limit, the larger of send and receive.
  long resolve_ms = 0;
  long connect_ms = 60000;
  long send_ms = 30000;
  long receive_ms = 30000;
  // The whole exchange, redirects included, however slowly a server trickles; 0: only the
  // kMaxExchangeMs cap.
  long total_ms = 0;
  // "host:port" (an HTTP proxy), "http=host:port" or "SOCKS=host:port"; empty: direct,
  // whatever the environment.
  std::string proxy;
  std::optional<std::pair<std::string, std::string>> server_credentials;
  std::optional<std::pair<std::string, std::string>> proxy_credentials;
  Text proxy_authorization;  // a Proxy-Authorization value, sent to the proxy only
  // The longest body wanted (never above kMaxBodyBytes): a longer one is read only to this size
  // plus one byte, its connection is closed and the exchange fails as over the cap.
  std::size_t max_body_bytes = kMaxBodyBytes;
};

// What came back from the final response (never from a redirect on the way).
struct Outcome {
  bool ok = false;  // false: no complete response
  // With ok false: the final response's headers came whole but its body broke off (reset,
  // stall, time-out); the fields below hold what arrived. Otherwise nothing is filled. A body
  // over the size cap is never partial: it fails the exchange as a whole.
  bool partial = false;
  int status = 0;
  // Status line and header lines, each ending in CR LF, then CR LF. The trailer lines of a
  // chunked body are not part of it.
  Text header_block;
  Bytes body;
  // Beside the result, for the diagnostics log: why the exchange failed, as the transport knew
  // it (name not resolved, refused, time-out and its phase, the certificate's fault, the size
  // cap); bytes that moved both ways over every hop; whether the connection was reused.
  std::string cause;
  std::uint64_t bytes_sent = 0;
  std::uint64_t bytes_received = 0;
  bool reused = false;
  bool reuse_known = false;  // false where the stack does not tell whether it reused one
};

// A backend's whole exchange, redirects followed under platform/net/redirect_rules.h unless
// switched off. Certificates are always checked; it gives up (not ok) once the calling thread's
// abort check (platform/exchange_scope.h) says so.
using Transport = std::function<Outcome(const Exchange&)>;

// Copies what a transport's outcome says into the calling thread's exchange report, if one is
// installed (platform/exchange_scope.h).
inline void report_exchange(const Outcome& outcome) {
  ExchangeReport* report = installed_exchange_report();
  if (report == nullptr) return;
  report->reached = true;
  report->ok = outcome.ok;
  report->status = outcome.status;
  report->cause = outcome.cause;
  if (report->cause.empty() && !outcome.ok) {
    report->cause = outcome.partial ? "body broke off" : "no response";
  }
  report->reused = outcome.reused;
  report->reuse_known = outcome.reuse_known;
  report->bytes_sent = outcome.bytes_sent;
  report->bytes_received = outcome.bytes_received;
}

}  // namespace quillax::platform
