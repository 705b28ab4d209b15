/*
 * Holds the demo marketplace's mutable state behind the routes. reset rebuilds catalogues and shop
 * from make_suppliers and make_shop, clears sessions, logs, scripted answers and counters, and
 * restarts both id sequences; the constructor calls it, so a new store starts the same way.
 * Sessions map random tokens to an end time, and session() scans a Cookie header to classify them.
 */
#include "demo_store.h"

#include <algorithm>
#include <cstdio>

#include "http/header_text.h"
#include "text/text.h"

namespace quillax::demo {
namespace {

// The first ids the store gives: a released copy's, and the order page of a product added after
// the start (above every id of the initial catalogues).
constexpr long long kFirstReleaseId = 700001;
constexpr long long kFirstAddedProduct = 900001;

}  // namespace

DemoStore::DemoStore(bool keep_requests, int session_seconds)
    : keep_requests_(keep_requests), session_seconds_(session_seconds) {
  reset();
}

// Replacing suppliers_ destroys the old products, so Supplier or Product pointers handed out
// earlier must not be used afterwards.
void DemoStore::reset() {
  suppliers_ = make_suppliers();
  shop_ = make_shop();
  sessions_.clear();
  log_.clear();
  release_bodies_.clear();
  answers_.clear();
  connections_.clear();
  next_release_id_ = kFirstReleaseId;
  track_ = 0;
  release_requests_.clear();
  releases_.clear();
  next_product_ = kFirstAddedProduct;
}

bool DemoStore::open_log_file(const std::string& path) {
  log_file_.open(path, std::ios::app);
  return static_cast<bool>(log_file_);
}

void DemoStore::record(LoggedRequest request, const std::string& remote_addr) {
  // Connections are distinct address and port pairs, so several requests over one kept-alive
  // connection count once.
  if (request.scheme == "https" && keep_requests_) {
    connections_.emplace(remote_addr, request.remote_port);
  }
  if (log_file_.is_open()) {
    log_file_ << "== " << request.scheme << " " << request.method << " " << request.target
              << " (port " << request.remote_port << ")\n";
    for (const auto& [n, v] : request.headers) log_file_ << n << ": " << v << "\n";
    if (!request.body.empty()) log_file_ << "\n" << request.body << "\n";
    log_file_ << "\n";
    log_file_.flush();
  }
  if (keep_requests_) log_.push_back(std::move(request));
}

void DemoStore::set_answer(const std::string& path, ScriptedAnswer answer) {
  answers_[path] = std::move(answer);
}

const ScriptedAnswer* DemoStore::answer(const std::string& path) const {
  const auto it = answers_.find(path);
  return it == answers_.end() ? nullptr : &it->second;
}

std::string DemoStore::open_session() {
  // Two zero-padded 16-digit hex halves plus the terminating null fill 33 bytes, so every token is
  // exactly 32 hex characters.
  char token[33];
  std::snprintf(token, sizeof token, "%016llx%016llx", static_cast<unsigned long long>(random_()),
                static_cast<unsigned long long>(random_()));
  sessions_[token] = session_seconds_ > 0
                         ? std::chrono::steady_clock::now() + std::chrono::seconds(session_seconds_)
                         : std::chrono::steady_clock::time_point::max();
  return token;
}

DemoStore::Session DemoStore::session(const std::string& cookie_header) const {
  Session found = Session::none;
  for (const Text& pair : text::split(cookie_header, "; ")) {
    if (cookie_name_of(pair) != kSessionCookie) continue;
    // The value is everything after the first '='; for a pair without one, npos + 1 wraps to 0 and
    // the whole pair is looked up.
    const auto it = sessions_.find(pair.substr(pair.find('=') + 1));
    if (it == sessions_.end()) continue;
    // A live token returns at once, so it wins over an ended one named earlier in the same header.
    if (std::chrono::steady_clock::now() < it->second) return Session::live;
    found = Session::ended;
  }
  return found;
}

void DemoStore::end_sessions() {
  const auto now = std::chrono::steady_clock::now();
  // min leaves already ended sessions at their earlier end; because now() must be strictly below
  // the end, they read as ended immediately.
  for (auto& [token, ends] : sessions_) ends = std::min(ends, now);
}

Supplier* DemoStore::supplier(long long shop_id) {
  for (Supplier& s : suppliers_) {
    if (s.shop_id == shop_id) return &s;
  }
  return nullptr;
}

Product* DemoStore::product(long long id) {
  for (Supplier& s : suppliers_) {
    for (Product& p : s.products) {
      if (p.id == id) return &p;
    }
  }
  return nullptr;
}

// One counter serves all suppliers, so a fresh store's first added product is 900001 and the next
// 900002; an unknown shop returns 0.
long long DemoStore::add_product(long long shop_id) {
  Supplier* s = supplier(shop_id);
  if (s == nullptr) return 0;
  s->products.push_back(new_product(next_product_++));
  return s->products.back().id;
}

bool DemoStore::withdraw_product(long long order_page_id) {
  for (Supplier& s : suppliers_) {
    const auto it = std::find_if(s.products.begin(), s.products.end(),
                                 [&](const Product& p) { return p.id == order_page_id; });
    if (it != s.products.end()) {
      s.products.erase(it);
      return true;
    }
  }
  return false;
}

long long DemoStore::release(Product& product, const std::string& body) {
  if (keep_requests_) release_bodies_.push_back(body);
  // The first release of a product creates its count as 1; releasing it twice in a fresh store
  // sets added to 700001, then 700002.
  ++releases_[product.id];
  product.added = next_release_id_++;
  return product.added;
}

}  // namespace quillax::demo
