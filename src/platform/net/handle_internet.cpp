/*
 * Implements the Internet calls over one Transport. open, connect and open_request each store a
 * Session, a Connection or a RequestState in a table keyed by rising handle numbers, and each
 * child holds a copy of its parent, so closing a parent leaves its children usable. send builds an
 * Exchange from the request's state under the lock, runs the transport with the lock released,
 * reports the outcome to the thread's installed ExchangeReport, and stores it back if the handle
 * still exists. read, read_all and query_raw_headers then serve that stored outcome, and close
 * drops any one handle.
 */
#include "platform/net/handle_internet.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "platform/exchange_scope.h"
#include "platform/exchange_wait.h"
#include "platform/net/exchange.h"
#include "platform/net/redirect_rules.h"
#include "text/text.h"

namespace quillax::platform {
namespace {

// The calls set no time-outs, so these keep an exchange from hanging: 60 s to connect, 30 s
// to send and to receive, and their sum for the whole exchange, so that a trickling server
// cannot hold it longer either.
constexpr long kConnectTimeoutMs = 60000;
constexpr long kSendTimeoutMs = 30000;
constexpr long kReceiveTimeoutMs = 30000;

struct Session {
  std::string agent;
  std::string proxy;  // "SOCKS=host:port", "http=host:port" or "host:port"; empty: direct
};

// Holds its Session by value, not by handle; port 0 puts no port into the URL that send builds.
struct Connection {
  Session session;
  std::string host;
  int port = 0;
};

// outcome is the last send's result. read_offset counts the body bytes that read has handed out;
// each send and each read_all set it back to 0.
struct RequestState {
  Connection connection;
  std::string method;
  std::string path;
  std::uint32_t flags = 0;
  Outcome outcome;
  std::size_t read_offset = 0;
};

using Entry = std::variant<Session, Connection, RequestState>;

// The lines of a header text as (name, value) pairs; lines without a colon are left out.
std::vector<std::pair<Text, Text>> header_pairs(std::string_view header_text) {
  std::vector<std::pair<Text, Text>> pairs;
  // Only the first colon splits a line, and name and value are trimmed: "Host: a:80" gives
  // ("Host", "a:80").
  for (const Text& line : text::split(header_text, "\r\n")) {
    const std::size_t colon = line.find(':');
    if (colon == Text::npos) continue;
    pairs.emplace_back(text::trim(std::string_view(line).substr(0, colon)),
                       text::trim(std::string_view(line).substr(colon + 1)));
  }
  return pairs;
}

class HandleInternet final : public Internet {
 public:
  explicit HandleInternet(Transport transport) : transport_(std::move(transport)) {}

  InternetHandle open(std::string_view agent, int access_type, std::string_view proxy,
                      std::string_view) override {
    Session session;
    // An agent is one header value: whatever follows a line break or a NUL is not sent.
    session.agent =
        std::string(agent.substr(0, agent.find_first_of(std::string_view("\r\n\0", 3))));
    // Only the direct and proxy access types are accepted, and a proxy text that is_proxy_text
    // refuses gives kNoHandle; the unnamed fourth argument is not used.
    if (access_type == kOpenTypeProxy) {
      if (!is_proxy_text(proxy)) return kNoHandle;
      session.proxy = std::string(proxy);
    } else if (access_type != kOpenTypeDirect) {
      return kNoHandle;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    return add_locked(std::move(session));
  }

  InternetHandle connect(InternetHandle session, std::string_view host, int port,
                         int service) override {
    // The host is pasted into the URL in send, so text that would begin a path, query, fragment or
    // user info is refused, and so are spaces, line breaks and NUL.
    if (service != kServiceHttp || host.empty() || port < 0 || port > 65535 ||
        host.find_first_of(std::string_view("/\\?#@ \r\n\0", 9)) != std::string_view::npos) {
      return kNoHandle;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    // find<Session> gives null both for an unknown handle and for one naming a connection or
    // request, so either case gives kNoHandle.
    const Session* parent = find<Session>(session);
    if (parent == nullptr) return kNoHandle;
    return add_locked(Connection{*parent, std::string(host), port});
  }

  InternetHandle open_request(InternetHandle connection, std::string_view method,
                              std::string_view path, std::string_view version,
                              std::uint32_t flags) override {
    // The method and path go into the request line, so a space or line break in either is refused;
    // the path must start with "/" and only HTTP/1.1 is taken.
    if (method.empty() || version != "HTTP/1.1" || !path.starts_with("/") || has_line_break(path) ||
        path.find(' ') != std::string_view::npos ||
        method.find_first_of(" \r\n") != std::string_view::npos) {
      return kNoHandle;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    const Connection* parent = find<Connection>(connection);
    if (parent == nullptr) return kNoHandle;
    // The flags are kept as given; only send reads them, for kFlagSecure and kFlagNoAutoRedirect.
    return add_locked(RequestState{*parent, std::string(method), std::string(path), flags, {}, 0});
  }

  bool send(InternetHandle request, std::string_view header_text, const Bytes* body) override {
    Exchange exchange;
    {
      // The exchange is filled from the stored state while the lock is held, and the lock is
      // released before the transport runs, so other handles stay usable during a long exchange.
      std::lock_guard<std::mutex> guard(mutex_);
      const RequestState* state = find<RequestState>(request);
      if (state == nullptr) return false;
      const Connection& connection = state->connection;
      const bool secure = (state->flags & kFlagSecure) != 0;
      exchange.method = state->method;
      exchange.url = secure ? "https://" : "http://";
      exchange.url.append(connection.host.find(':') != std::string::npos
                              ? "[" + connection.host + "]"
                              : connection.host);
      if (connection.port != 0) exchange.url.append(":").append(std::to_string(connection.port));
      exchange.url += state->path;
      exchange.follow_redirects = (state->flags & kFlagNoAutoRedirect) == 0;
      exchange.user_agent = connection.session.agent;
      exchange.proxy = connection.session.proxy;
    }
    exchange.headers = header_pairs(header_text);
    if (body != nullptr) exchange.body = *body;
    exchange.connect_ms = kConnectTimeoutMs;
    exchange.send_ms = kSendTimeoutMs;
    exchange.receive_ms = kReceiveTimeoutMs;
    // The whole exchange gets 60000 + 30000 + 30000 = 120000 ms.
    exchange.total_ms = kConnectTimeoutMs + kSendTimeoutMs + kReceiveTimeoutMs;
    exchange.max_body_bytes = body_cap();

    Outcome outcome;
    // The transport writes into outcome by reference; report_exchange then copies it into the
    // calling thread's report, if one is installed.
    run_exchange([&] { outcome = transport_(exchange); });
    report_exchange(outcome);
    // The result is taken before the outcome moves into the state.
    const bool ok = outcome.ok;
    std::lock_guard<std::mutex> guard(mutex_);
    // Looked up again because the handle may have been closed while the lock was released; if so,
    // the outcome is dropped, but the result is still returned.
    if (RequestState* state = find<RequestState>(request)) {
      state->outcome = std::move(outcome);
      state->read_offset = 0;
    }
    return ok;
  }

  std::size_t read(InternetHandle request, std::span<unsigned char> buffer) override {
    std::lock_guard<std::mutex> guard(mutex_);
    RequestState* state = find<RequestState>(request);
    if (state == nullptr) return 0;
    const Bytes& body = state->outcome.body;
    // A body of 10 bytes with offset 6 and an 8-byte buffer gives 4 bytes, then 0 on the next
    // call, which marks the end.
    const std::size_t count = std::min(buffer.size(), body.size() - state->read_offset);
    std::copy_n(body.begin() + static_cast<std::ptrdiff_t>(state->read_offset), count,
                buffer.begin());
    state->read_offset += count;
    return count;
  }

  Bytes read_all(InternetHandle request) override {
    std::lock_guard<std::mutex> guard(mutex_);
    RequestState* state = find<RequestState>(request);
    if (state == nullptr) return {};
    // The body moves out whole; only bytes already read are dropped from its front.
    Bytes body = std::move(state->outcome.body);
    // Cleared so that later reads find nothing: after a 4-byte read of a 10-byte body, read_all
    // returns the last 6 bytes and read returns 0 until the next send.
    state->outcome.body.clear();
    body.erase(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(
                                                std::min(state->read_offset, body.size())));
    state->read_offset = 0;
    return body;
  }

  bool query_raw_headers(InternetHandle request, Text& headers) override {
    std::lock_guard<std::mutex> guard(mutex_);
    const RequestState* state = find<RequestState>(request);
    // A body that broke off still has its headers.
    if (state == nullptr || !(state->outcome.ok || state->outcome.partial)) return false;
    // The header block is handed over as stored, status line included.
    headers = state->outcome.header_block;
    return true;
  }

  bool close(InternetHandle handle) override {
    std::lock_guard<std::mutex> guard(mutex_);
    // Any kind of handle can be closed; an unknown or already closed one gives false.
    return entries_.erase(handle) == 1;
  }

 private:
  template <typename T>
  T* find(InternetHandle handle) {
    const auto it = entries_.find(handle);
    return it == entries_.end() ? nullptr : std::get_if<T>(&it->second);
  }

  InternetHandle add_locked(Entry entry) {
    // Handles are given out in rising order, starting one above kNoHandle.
    const InternetHandle handle = ++last_handle_;
    entries_.emplace(handle, std::move(entry));
    return handle;
  }

  Transport transport_;
  std::mutex mutex_;
  InternetHandle last_handle_ = kNoHandle;
  std::unordered_map<InternetHandle, Entry> entries_;
};

}  // namespace

std::unique_ptr<Internet> make_internet(Transport transport) {
  // Each call makes its own table, lock and handle counter.
  return std::make_unique<HandleInternet>(std::move(transport));
}

}  // namespace quillax::platform
