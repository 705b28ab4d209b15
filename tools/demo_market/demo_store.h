// What the demo marketplace keeps from one request to the next: the catalogues and the shop, the
// sessions it gave, the releases it accepted, the requests as they came and the answers a test
// scripted in place of its own. Not thread-safe: the server holds its lock around every use.
#pragma once

#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "demo_data.h"
#include "demo_market.h"

namespace quillax::demo {

class DemoStore {
 public:
  // `keep_requests` false: no request log, release bodies or connection list are kept.
  // `session_seconds` is the life of a session (0: as long as the server).
  DemoStore(bool keep_requests, int session_seconds);

  // Back to the initial catalogue and shop, no sessions, no scripted answers, no requests or
  // releases kept; the request log file stays open.
  void reset();

  // ---- The requests as they came ----

  // Appends every later request to the file at `path`; false when it cannot be opened.
  bool open_log_file(const std::string& path);
  // Keeps one request: in the log file when open, in the request log and (for `https`, by
  // `remote_addr` and port) the connection list when requests are kept.
  void record(LoggedRequest request, const std::string& remote_addr);
  const std::vector<LoggedRequest>& requests() const { return log_; }
  int connection_count() const { return static_cast<int>(connections_.size()); }

  // ---- Scripted answers ----

  void set_answer(const std::string& path, ScriptedAnswer answer);
  // The answer scripted for `path`; null when there is none.
  const ScriptedAnswer* answer(const std::string& path) const;

  // ---- Sessions ----

  enum class Session { none, live, ended };
  // Gives a new session and returns its token.
  std::string open_session();
  // The state of the session a request's Cookie header names. An ended session is kept, so that
  // its cookie is told from one never given.
  Session session(const std::string& cookie_header) const;
  void end_sessions();
  // The next number of the second cookie that changes with some answers, so that clients must
  // merge.
  long long next_track() { return ++track_; }

  // ---- Catalogues, shop and releases ----

  const std::vector<Supplier>& suppliers() const { return suppliers_; }
  const Shop& shop() const { return shop_; }
  // The supplier `shop_id`, the product of the order page `id`; null when there is none.
  Supplier* supplier(long long shop_id);
  Product* product(long long id);
  // See DemoMarket::add_product and DemoMarket::withdraw_product.
  long long add_product(long long shop_id);
  bool withdraw_product(long long order_page_id);

  // A release request for the order page `order_page_id` arrived (before any fault).
  void count_release_request(long long order_page_id) { ++release_requests_[order_page_id]; }
  // Puts `product` into the shop for the release `body` and returns its new id.
  long long release(Product& product, const std::string& body);
  const std::vector<std::string>& release_bodies() const { return release_bodies_; }
  const std::map<long long, int>& release_requests() const { return release_requests_; }
  const std::map<long long, int>& releases() const { return releases_; }

 private:
  bool keep_requests_;
  int session_seconds_;
  std::vector<Supplier> suppliers_;
  Shop shop_;
  // Session token -> when it ends (time_point::max() for a session without an end).
  std::map<std::string, std::chrono::steady_clock::time_point> sessions_;
  std::vector<LoggedRequest> log_;
  std::ofstream log_file_;
  std::vector<std::string> release_bodies_;
  std::map<std::string, ScriptedAnswer> answers_;
  std::set<std::pair<std::string, int>> connections_;
  long long next_release_id_ = 0;
  long long track_ = 0;
  std::mt19937_64 random_{std::random_device{}()};
  std::map<long long, int> release_requests_;  // by order-page id
  std::map<long long, int> releases_;          // accepted, by order-page id
  long long next_product_ = 0;
};

}  // namespace quillax::demo
