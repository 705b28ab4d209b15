#include "demo_market.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <unistd.h>

#include <httplib.h>

#include "demo_faults.h"
#include "demo_routes.h"
#include "demo_store.h"
#include "devtls/devtls.h"

namespace quillax::demo {
namespace {

bool iequal(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// A request as the request log keeps it.
LoggedRequest logged(const std::string& scheme, const httplib::Request& req) {
  LoggedRequest r;
  r.scheme = scheme;
  r.method = req.method;
  r.target = req.target;
  r.path = req.target.substr(0, req.target.find('?'));
  for (const auto& [n, v] : req.headers) {
    // The server library adds these itself; they never came from the client.
    if (n == "REMOTE_ADDR" || n == "REMOTE_PORT" || n == "LOCAL_ADDR" || n == "LOCAL_PORT") {
      continue;
    }
    r.headers.emplace_back(n, v);
  }
  r.body = req.body;
  r.remote_port = req.remote_port;
  return r;
}

}  // namespace

std::string LoggedRequest::header(const std::string& name) const {
  for (const auto& [n, v] : headers) {
    if (iequal(n, name)) return v;
  }
  return {};
}

bool LoggedRequest::has_header(const std::string& name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return iequal(h.first, name); });
}

// The two listeners and what they serve: the store, the routes and the faults, under one lock.
struct DemoMarket::State {
  explicit State(DemoOptions o)
      : options(std::move(o)), store(options.keep_requests, options.session_seconds) {
    faults.use(options.faults);
  }

  DemoOptions options;
  std::string error;
  std::string ca_file;
  std::string made_tls_dir;  // a temp folder start() made, removed again by the destructor
  std::unique_ptr<httplib::SSLServer> https;
  std::unique_ptr<httplib::Server> http;
  std::thread https_thread;
  std::thread http_thread;
  std::atomic<bool> https_done{false};
  std::atomic<bool> http_done{false};
  int https_port = 0;
  int http_port = 0;
  std::string crl;  // the throw-away CA's revocation list (DER), served at /ca.crl

  mutable std::mutex mutex;  // guards everything below
  DemoStore store;
  FaultInjector faults;

  void serve_market(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    store.record(logged("https", req), req.remote_addr);
    const std::string path = req.target.substr(0, req.target.find('?'));
    if (req.method == "POST" && path == "/api/plan-market/order-page/release") {
      store.count_release_request(
          std::strtoll(body_member(req.body, "parent_id").c_str(), nullptr, 10));
    }
    faults.serve(req, res, https_port, [&] { answer_market(store, req, res, path); });
  }

  void serve_notice(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    // The CA's revocation list, fetched by the system that checks the certificate, not by the
    // program: not a request of the program's, so not logged.
    if (req.target == "/ca.crl" && !crl.empty()) {
      res.set_content(crl, "application/pkix-crl");
      return;
    }
    store.record(logged("http", req), req.remote_addr);
    answer_notice(store, https_port, req, res);
  }
};

DemoMarket::DemoMarket(DemoOptions options) : state_(std::make_unique<State>(std::move(options))) {}

DemoMarket::~DemoMarket() {
  stop();
  if (!state_->made_tls_dir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(state_->made_tls_dir, ignored);
  }
}

bool DemoMarket::start() {
  State& s = *state_;
  // A client may close its end while an answer is being written (and a fault closes it on
  // purpose): the write must fail, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::string cert = s.options.cert_file;
  std::string key = s.options.key_file;
  auto bind = [](httplib::Server& server, int port) {
    if (port == 0) return server.bind_to_any_port("127.0.0.1");
    return server.bind_to_port("127.0.0.1", port) ? port : -1;
  };
  // The plain listener first: the certificate names its address for the revocation list.
  s.http = std::make_unique<httplib::Server>();
  s.http_port = bind(*s.http, s.options.http_port);
  if (s.http_port <= 0) {
    s.error = "cannot listen on 127.0.0.1";
    return false;
  }
  if (cert.empty() || key.empty()) {
    std::string dir = s.options.tls_dir;
    if (dir.empty()) {
      std::string pattern =
          (std::filesystem::temp_directory_path() / "quillax-demo-XXXXXX").string();
      if (::mkdtemp(pattern.data()) == nullptr) {
        s.error = "cannot make a folder for the certificates";
        return false;
      }
      dir = pattern;
      s.made_tls_dir = dir;
    }
    const auto files = devtls::write_tls_files(
        dir, devtls::kLoopbackNames, "http://127.0.0.1:" + std::to_string(s.http_port) + "/ca.crl");
    if (!files) {
      s.error = "cannot make the demo certificates in " + dir;
      return false;
    }
    cert = files->server_cert.string();
    key = files->server_key.string();
    s.ca_file = files->ca_cert.string();
    std::ifstream list(files->crl, std::ios::binary);
    s.crl.assign(std::istreambuf_iterator<char>(list), std::istreambuf_iterator<char>());
  }
  if (!s.options.log_file.empty()) {
    if (!s.store.open_log_file(s.options.log_file)) {
      s.error = "cannot open the request log " + s.options.log_file;
      return false;
    }
  }

  s.https = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
  if (!s.https->is_valid()) {
    s.error = "cannot read the certificate " + cert + " or key " + key;
    return false;
  }
  for (httplib::Server* server : {static_cast<httplib::Server*>(s.https.get()), s.http.get()}) {
    // One client connection serves a whole catalogue walk and more.
    server->set_keep_alive_max_count(100000);
    server->set_keep_alive_timeout(30);
    // Headers and body leave in separate writes; without this each answer waits for the
    // client's delayed acknowledgement (about 40 ms on loopback).
    server->set_tcp_nodelay(true);
  }
  auto market = [&s](const httplib::Request& req, httplib::Response& res) {
    s.serve_market(req, res);
  };
  auto notice = [&s](const httplib::Request& req, httplib::Response& res) {
    s.serve_notice(req, res);
  };
  s.https->Get(".*", market).Post(".*", market);
  s.http->Get(".*", notice).Post(".*", notice);

  s.https_port = bind(*s.https, s.options.https_port);
  if (s.https_port <= 0) {
    s.error = "cannot listen on 127.0.0.1";
    return false;
  }
  // Both sockets listen from here on: connections wait in the backlog until the loops run.
  s.https_thread = std::thread([&s] {
    s.https->listen_after_bind();
    s.https_done = true;
  });
  s.http_thread = std::thread([&s] {
    s.http->listen_after_bind();
    s.http_done = true;
  });
  // A stop() before a loop has started would be missed by it, so wait until both run.
  while (!s.https->is_running() && !s.https_done) std::this_thread::yield();
  while (!s.http->is_running() && !s.http_done) std::this_thread::yield();
  return true;
}

void DemoMarket::stop() {
  State& s = *state_;
  if (s.https) s.https->stop();
  if (s.http) s.http->stop();
  if (s.https_port > 0) shut_down_connections(s.https_port);
  if (s.http_port > 0) shut_down_connections(s.http_port);
  if (s.https_thread.joinable()) s.https_thread.join();
  if (s.http_thread.joinable()) s.http_thread.join();
}

const std::string& DemoMarket::error() const { return state_->error; }
int DemoMarket::https_port() const { return state_->https_port; }
int DemoMarket::http_port() const { return state_->http_port; }
std::string DemoMarket::market_host() const {
  return "127.0.0.1:" + std::to_string(state_->https_port);
}
std::string DemoMarket::notice_host() const {
  return "127.0.0.1:" + std::to_string(state_->http_port);
}
std::string DemoMarket::ca_file() const { return state_->ca_file; }

std::vector<LoggedRequest> DemoMarket::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->store.requests();
}

std::vector<LoggedRequest> DemoMarket::requests_to(const std::string& path) const {
  std::vector<LoggedRequest> out;
  for (LoggedRequest& r : requests()) {
    if (r.path == path) out.push_back(std::move(r));
  }
  return out;
}

std::vector<std::string> DemoMarket::release_bodies() const {
  std::lock_guard lock(state_->mutex);
  return state_->store.release_bodies();
}

int DemoMarket::connection_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->store.connection_count();
}

void DemoMarket::set_answer(const std::string& path, ScriptedAnswer answer) {
  std::lock_guard lock(state_->mutex);
  state_->store.set_answer(path, std::move(answer));
}

void DemoMarket::reset() {
  std::lock_guard lock(state_->mutex);
  state_->store.reset();
  state_->faults.use(state_->options.faults);
  state_->faults.clear_counts();
}

void DemoMarket::end_sessions() {
  std::lock_guard lock(state_->mutex);
  state_->store.end_sessions();
}

void DemoMarket::set_faults(FaultOptions faults) {
  std::lock_guard lock(state_->mutex);
  state_->faults.use(faults);
}

FaultCounts DemoMarket::fault_counts() const {
  std::lock_guard lock(state_->mutex);
  return state_->faults.counts();
}

long long DemoMarket::add_product(long long shop_id) {
  std::lock_guard lock(state_->mutex);
  return state_->store.add_product(shop_id);
}

bool DemoMarket::withdraw_product(long long order_page_id) {
  std::lock_guard lock(state_->mutex);
  return state_->store.withdraw_product(order_page_id);
}

std::vector<long long> DemoMarket::catalogue(long long shop_id) const {
  std::lock_guard lock(state_->mutex);
  std::vector<long long> ids;
  if (const Supplier* s = state_->store.supplier(shop_id)) {
    for (const Product& p : s->products) ids.push_back(p.id);
  }
  return ids;
}

std::vector<long long> DemoMarket::not_in_shop(long long shop_id) const {
  std::lock_guard lock(state_->mutex);
  std::vector<long long> ids;
  if (const Supplier* s = state_->store.supplier(shop_id)) {
    for (const Product& p : s->products) {
      if (p.added == 0) ids.push_back(p.id);
    }
  }
  return ids;
}

std::map<long long, int> DemoMarket::release_requests_by_product() const {
  std::lock_guard lock(state_->mutex);
  return state_->store.release_requests();
}

std::map<long long, int> DemoMarket::releases_by_product() const {
  std::lock_guard lock(state_->mutex);
  return state_->store.releases();
}

}  // namespace quillax::demo
