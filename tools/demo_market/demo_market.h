// A demo marketplace: plays the marketplace host over HTTPS and the announcement host over
// plain HTTP on 127.0.0.1, with a seller account, suppliers, catalogues, order pages, the
// release endpoint and the shop's identity. Used by scripts/demo and by the end-to-end tests.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quillax::demo {

// The demo seller's account, password and shop.
inline constexpr char kDemoAccount[] = "demo";
inline constexpr char kDemoPassword[] = "demo123";
inline constexpr char kSessionCookie[] = "qlx_session";
inline constexpr char kTrackCookie[] = "qlx_track";

// One request as it arrived. Header names and values are those the client sent; the list is
// in the order the server library hands it over (sorted by name), not on-the-wire order.
struct LoggedRequest {
  std::string scheme;  // "https" or "http"
  std::string method;
  std::string target;  // path and query exactly as sent
  std::string path;    // target up to "?"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int remote_port = 0;  // tells connections apart

  // The value of the first header named `name` (compared without regard to case); empty when
  // there is none. `has_header` tells an absent header from an empty one.
  std::string header(const std::string& name) const;
  bool has_header(const std::string& name) const;
};

// A fixed answer that replaces the marketplace's own for one path until cleared.
struct ScriptedAnswer {
  std::string body;
  std::vector<std::string> set_cookies;  // each the value of one Set-Cookie line
  int status = 200;
  std::string content_type = "application/json;charset=utf-8";
};

// Faults the marketplace host puts into its answers, to try a client against a bad network and
// a failing server. Each answer fails with probability `rate`, in one of four ways picked
// evenly; the picks come from a generator seeded with `seed`, so the same requests in the same
// order meet the same faults. Every fault ends at once: none leaves the client waiting.
struct FaultOptions {
  double rate = 0;  // 0: no faults
  unsigned long long seed = 1;
};

// The faults injected since start() or reset(), by kind.
struct FaultCounts {
  int reset_mid_body = 0;    // handled, then the connection closed halfway through the body
  int close_unanswered = 0;  // not handled: the connection closed before any answer
  int server_error = 0;      // not handled: 503 with an HTML page
  int not_json = 0;          // handled, then answered 200 with an HTML page instead of JSON
  int total() const { return reset_mid_body + close_unanswered + server_error + not_json; }
};

struct DemoOptions {
  // PEM files of the server certificate and key. When either is empty, a throw-away CA and a
  // certificate for 127.0.0.1 are made at start and written to `tls_dir`.
  std::string cert_file;
  std::string key_file;
  // Folder for the generated PEMs; empty: a fresh folder under the system's temp folder.
  std::string tls_dir;
  // When set, every request is appended to this file as it arrives.
  std::string log_file;
  // Ports to listen on; 0 picks a free one.
  int https_port = 0;
  int http_port = 0;
  // False: keeps no request log, release bodies or connection list (requests(),
  // release_bodies() and connection_count() stay empty), so a long run does not grow them.
  bool keep_requests = true;
  // Faults in the marketplace's answers; none by default.
  FaultOptions faults;
  // The life of a login's session in seconds; 0: it lasts as long as the server. Past it every
  // request with the session's cookie is answered with status 401 (and the envelope's 401).
  int session_seconds = 0;
};

// The server. Not copyable; stop() (or the destructor) ends both listeners. Every method
// may be called from any thread; the handlers run on the server's own threads.
class DemoMarket {
 public:
  explicit DemoMarket(DemoOptions options = {});
  ~DemoMarket();
  DemoMarket(const DemoMarket&) = delete;
  DemoMarket& operator=(const DemoMarket&) = delete;

  // Binds both listeners on 127.0.0.1 and starts serving. Returns false (with a reason in
  // error()) when the certificate cannot be made or read or a port cannot be bound. When it
  // returns true both sockets already accept connections.
  bool start();
  void stop();
  const std::string& error() const;

  int https_port() const;
  int http_port() const;
  // "127.0.0.1:<port>", the values for QUILLAX_MARKET_HOST / QUILLAX_NOTICE_HOST.
  std::string market_host() const;
  std::string notice_host() const;
  // The CA certificate that signed the server certificate (for QUILLAX_CA_FILE); empty when
  // the certificate came from the options.
  std::string ca_file() const;

  // Every request received since start() or reset(), in arrival order.
  std::vector<LoggedRequest> requests() const;
  // The requests whose path is `path`.
  std::vector<LoggedRequest> requests_to(const std::string& path) const;
  // The bodies the release endpoint accepted, in order.
  std::vector<std::string> release_bodies() const;
  // How many distinct client connections the HTTPS listener has seen.
  int connection_count() const;

  // Replaces the fault options (a fresh generator from their seed); FaultOptions{} ends them.
  void set_faults(FaultOptions faults);
  FaultCounts fault_counts() const;

  // Adds a new product, not yet in the shop, at the end of the catalogue of the supplier
  // `shop_id` and returns its order-page id (never one used before); 0 for no such supplier.
  long long add_product(long long shop_id);
  // Takes a product off its supplier's catalogue (sold out); false when there is none.
  bool withdraw_product(long long order_page_id);
  // The order-page ids of the supplier's catalogue, in order, and those of them not in the shop.
  std::vector<long long> catalogue(long long shop_id) const;
  std::vector<long long> not_in_shop(long long shop_id) const;

  // Release requests as they arrived (faults included) and releases the endpoint accepted, by
  // order-page id; kept also without the request log.
  std::map<long long, int> release_requests_by_product() const;
  std::map<long long, int> releases_by_product() const;

  // Ends every session given so far, as their life running out would.
  void end_sessions();

  // Serve `answer` for every request to `path` (the target before "?") until reset().
  void set_answer(const std::string& path, ScriptedAnswer answer);
  // Back to the initial catalogue, no sessions, no scripted answers, an empty request log,
  // the fault options given at construction.
  void reset();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quillax::demo
