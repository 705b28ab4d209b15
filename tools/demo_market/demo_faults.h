// The faults the demo marketplace puts into its answers (DemoOptions::faults): which answers
// fail, drawn from a seeded generator so that the same requests in the same order meet the same
// faults, and how each kind of fault is made. Not thread-safe: the server holds its lock around
// every use.
#pragma once

#include <functional>
#include <random>

#include "demo_market.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace quillax::demo {

class FaultInjector {
 public:
  // Replaces the options, with a fresh generator from their seed; the counts go on.
  void use(const FaultOptions& options);
  // The faults injected since clear_counts(), by kind.
  FaultCounts counts() const { return counts_; }
  void clear_counts() { counts_ = {}; }

  // Answers `req` through `answer`, with the fault the generator picks for it put in (or none):
  // the connection closed before any answer or halfway through the body, a 503 page, or a page
  // that is not JSON in place of the answer. `port` is the listener's.
  void serve(const httplib::Request& req, httplib::Response& res, int port,
             const std::function<void()>& answer);

 private:
  enum class Fault { none, reset_mid_body, close_unanswered, server_error, not_json };
  Fault pick();

  FaultOptions options_;
  std::mt19937_64 random_;
  FaultCounts counts_;
};

// Ends the connections this process accepted on `port` (only the one from `peer_port` when that
// is not 0). A server thread waiting on a kept-alive connection sees it end at once, instead of
// waiting out the keep-alive time when the client (in this process or not) keeps it open. The
// fault that closes a connection unanswered does so, and so does the server when it stops.
void shut_down_connections(int port, int peer_port = 0);

}  // namespace quillax::demo
