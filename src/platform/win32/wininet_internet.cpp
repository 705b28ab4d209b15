// The internet seam over WinInet: handles name sessions, connections and requests kept in a
// locked table; the exchange itself runs in send, unlocked, over one process-wide WinInet
// session per user agent and proxy (its connection pool is what a catalogue walk reuses).
// Redirects are followed here, not by the stack, whose own policy would carry the Cookie line
// to other hosts.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <variant>
#include <windows.h>
#include <wininet.h>

#include "platform/internet.h"
#include "platform/win32/transfer.h"
#include "text/text.h"

namespace quillax::platform {
namespace {

using win32::Deadline;
using win32::Exchange;
using win32::Hop;
using win32::Outcome;

// The calls set no time-outs, so these keep an exchange from hanging: 60 s to connect, 30 s
// to send and to receive, and their sum for the whole exchange.
constexpr long kConnectTimeoutMs = 60000;
constexpr long kSendTimeoutMs = 30000;
constexpr long kReceiveTimeoutMs = 30000;

struct HandleCloser {
  void operator()(void* handle) const { InternetCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct Session {
  std::string agent;
  std::string proxy;  // WinInet's proxy text ("SOCKS=host:port", "http=host:port", "host:port")
};

struct Connection {
  Session session;
  std::string host;
  int port = 0;
};

struct RequestState {
  Connection connection;
  std::string method;
  std::string path;
  std::uint32_t flags = 0;
  Outcome outcome;
  std::size_t read_offset = 0;
};

using Entry = std::variant<Session, Connection, RequestState>;

HINTERNET open_session(const Session& session) {
  return InternetOpenA(session.agent.c_str(),
                       session.proxy.empty() ? INTERNET_OPEN_TYPE_DIRECT : INTERNET_OPEN_TYPE_PROXY,
                       session.proxy.empty() ? nullptr : session.proxy.c_str(), nullptr, 0);
}

// One WinInet session per user agent and proxy for the whole process, never closed: its
// connections stay open for the next exchange, whichever thread runs it.
HINTERNET shared_session(const Session& session) {
  static std::mutex mutex;
  static std::map<std::pair<std::string, std::string>, Handle> sessions;
  std::lock_guard<std::mutex> guard(mutex);
  Handle& slot = sessions[{session.agent, session.proxy}];
  if (!slot) slot.reset(open_session(session));
  return slot.get();
}

// The lines of a header text as (name, value) pairs; lines without a colon are left out.
std::vector<std::pair<Text, Text>> header_pairs(std::string_view header_text) {
  std::vector<std::pair<Text, Text>> pairs;
  for (const Text& line : text::split(header_text, "\r\n")) {
    const std::size_t colon = line.find(':');
    if (colon == Text::npos) continue;
    pairs.emplace_back(text::trim(std::string_view(line).substr(0, colon)),
                       text::trim(std::string_view(line).substr(colon + 1)));
  }
  return pairs;
}

std::string header_lines(const Exchange& exchange) {
  std::string lines;
  for (const auto& [name, value] : exchange.headers) {
    if (name.empty() || has_line_break(name) || has_line_break(value) ||
        name.find(':') != Text::npos || same_header_name(name, "Content-Length")) {
      continue;
    }
    lines.append(name).append(": ").append(value).append("\r\n");
  }
  return lines;
}

// A header of the response as the stack gives it, empty without one.
std::string query_info(HINTERNET request, DWORD info) {
  DWORD size = 0;
  HttpQueryInfoA(request, info, nullptr, &size, nullptr);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::string text(size + 1, '\0');
  DWORD length = static_cast<DWORD>(text.size());
  if (!HttpQueryInfoA(request, info, text.data(), &length, nullptr)) return {};
  text.resize(length);
  return text;
}

void set_timeout(HINTERNET handle, DWORD option, long ms) {
  DWORD value = static_cast<DWORD>(ms);
  InternetSetOptionA(handle, option, &value, sizeof(value));
}

Hop wininet_hop(const Session& session_settings, const Exchange& exchange, Deadline deadline) {
  Hop hop;
  const UrlParts url = parse_url(exchange.url);
  if (!url.ok) return hop;

  Handle own_session;
  HINTERNET session = nullptr;
  if (win32::connection_reuse()) {
    session = shared_session(session_settings);
  } else {
    own_session.reset(open_session(session_settings));
    session = own_session.get();
  }
  if (session == nullptr) return hop;
  const Handle connection(InternetConnectA(session, url.host.c_str(),
                                           static_cast<INTERNET_PORT>(url.port), nullptr, nullptr,
                                           INTERNET_SERVICE_HTTP, 0, 0));
  if (!connection) return hop;
  // No cache, no cookies and no redirects of the stack's own; certificate errors are never
  // ignored (no ignore flag is ever set).
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_COOKIES |
                INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_UI;
  if (url.secure) flags |= INTERNET_FLAG_SECURE;
  win32::RequestHandle request(
      HttpOpenRequestA(connection.get(), exchange.method.c_str(), url.path.c_str(), "HTTP/1.1",
                       nullptr, nullptr, flags, 0),
      [](void* handle) { InternetCloseHandle(handle); });
  if (request.get() == nullptr) return hop;
  HINTERNET r = request.get();
  set_timeout(r, INTERNET_OPTION_CONNECT_TIMEOUT,
              win32::phase_limit(exchange.connect_ms, deadline));
  set_timeout(r, INTERNET_OPTION_SEND_TIMEOUT, win32::phase_limit(exchange.send_ms, deadline));
  set_timeout(r, INTERNET_OPTION_RECEIVE_TIMEOUT,
              win32::phase_limit(exchange.receive_ms, deadline));

  std::string lines = header_lines(exchange);
  // The stack pools connections across sessions: only this line keeps one from being reused.
  if (!win32::connection_reuse()) lines.append("Connection: close\r\n");
  const bool head = exchange.method == "HEAD";
  const Bytes* body = exchange.body && !head ? &*exchange.body : nullptr;
  void* data =
      body != nullptr && !body->empty() ? const_cast<unsigned char*>(body->data()) : nullptr;
  if (!request.wait([&] {
        return HttpSendRequestA(r, lines.empty() ? nullptr : lines.c_str(),
                                static_cast<DWORD>(lines.size()), data,
                                body != nullptr ? static_cast<DWORD>(body->size()) : 0);
      })) {
    return hop;
  }

  DWORD status = 0;
  DWORD status_size = sizeof(status);
  if (!HttpQueryInfoA(r, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &status_size,
                      nullptr)) {
    return hop;
  }
  Outcome& outcome = hop.outcome;
  outcome.status = static_cast<int>(status);
  Text block = query_info(r, HTTP_QUERY_RAW_HEADERS_CRLF);
  while (block.ends_with("\r\n")) block.resize(block.size() - 2);
  if (!block.empty()) block += "\r\n\r\n";
  outcome.header_block = std::move(block);
  if (is_redirect(outcome.status)) hop.location = query_info(r, HTTP_QUERY_LOCATION);

  bool complete = true;
  std::array<unsigned char, 16384> buffer{};
  while (!head) {
    DWORD read = 0;
    if (!request.wait([&] {
          return InternetReadFile(r, buffer.data(), static_cast<DWORD>(buffer.size()), &read);
        })) {
      complete = false;
      break;
    }
    if (read == 0) break;
    if (outcome.body.size() + read > win32::kMaxBodyBytes) return {};
    outcome.body.insert(outcome.body.end(), buffer.begin(), buffer.begin() + read);
    // A trickle does not outlive the exchange's whole time.
    if (win32::millis_left(deadline) == 0) {
      complete = false;
      break;
    }
    set_timeout(r, INTERNET_OPTION_RECEIVE_TIMEOUT,
                win32::phase_limit(exchange.receive_ms, deadline));
  }
  outcome.ok = complete;
  outcome.partial = !complete;
  return hop;
}

class WinInetInternet final : public Internet {
 public:
  InternetHandle open(std::string_view agent, int access_type, std::string_view proxy,
                      std::string_view) override {
    Session session;
    // An agent is one header value: whatever follows a line break is not sent.
    session.agent = std::string(agent.substr(0, agent.find_first_of("\r\n")));
    session.agent.erase(std::find(session.agent.begin(), session.agent.end(), '\0'),
                        session.agent.end());
    if (access_type == kOpenTypeProxy) {
      if (proxy.empty() || has_line_break(proxy) || proxy.find('\0') != std::string_view::npos) {
        return kNoHandle;
      }
      session.proxy = std::string(proxy);
    } else if (access_type != kOpenTypeDirect) {
      return kNoHandle;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    return add_locked(std::move(session));
  }

  InternetHandle connect(InternetHandle session, std::string_view host, int port,
                         int service) override {
    if (service != kServiceHttp || host.empty() || port < 0 || port > 65535 ||
        host.find_first_of(std::string_view("/\\?#@ \r\n\0", 10)) != std::string_view::npos) {
      return kNoHandle;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    const Session* parent = find<Session>(session);
    if (parent == nullptr) return kNoHandle;
    return add_locked(Connection{*parent, std::string(host), port});
  }

  InternetHandle open_request(InternetHandle connection, std::string_view method,
                              std::string_view path, std::string_view version,
                              std::uint32_t flags) override {
    if (method.empty() || version != "HTTP/1.1" || !path.starts_with("/") || has_line_break(path) ||
        path.find(' ') != std::string_view::npos ||
        method.find_first_of(" \r\n") != std::string_view::npos) {
      return kNoHandle;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    const Connection* parent = find<Connection>(connection);
    if (parent == nullptr) return kNoHandle;
    return add_locked(RequestState{*parent, std::string(method), std::string(path), flags, {}, 0});
  }

  bool set_option(InternetHandle request, int option, std::uint32_t value) override {
    // Only redirect and revocation flags are accepted; certificate checks always stay on.
    constexpr std::uint32_t kAccepted =
        kSecurityIgnoreRevocation | kSecurityIgnoreRedirectToHttps | kSecurityIgnoreRedirectToHttp;
    std::lock_guard<std::mutex> guard(mutex_);
    return option == kOptionSecurityFlags && (value & ~kAccepted) == 0 &&
           find<RequestState>(request) != nullptr;
  }

  bool send(InternetHandle request, std::string_view header_text, const Bytes* body) override {
    Exchange exchange;
    Session session;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      const RequestState* state = find<RequestState>(request);
      if (state == nullptr) return false;
      const Connection& connection = state->connection;
      const bool secure = (state->flags & kFlagSecure) != 0;
      session = connection.session;
      exchange.method = state->method;
      exchange.url = secure ? "https://" : "http://";
      exchange.url.append(connection.host.find(':') != std::string::npos
                              ? "[" + connection.host + "]"
                              : connection.host);
      if (connection.port != 0) exchange.url.append(":").append(std::to_string(connection.port));
      exchange.url += state->path;
      exchange.follow_redirects = (state->flags & kFlagNoAutoRedirect) == 0;
    }
    exchange.headers = header_pairs(header_text);
    if (body != nullptr) exchange.body = *body;
    exchange.connect_ms = kConnectTimeoutMs;
    exchange.send_ms = kSendTimeoutMs;
    exchange.receive_ms = kReceiveTimeoutMs;
    exchange.total_ms = kConnectTimeoutMs + kSendTimeoutMs + kReceiveTimeoutMs;

    Outcome outcome =
        win32::follow_redirects(exchange, [session](const Exchange& hop, Deadline deadline) {
          return wininet_hop(session, hop, deadline);
        });
    const bool ok = outcome.ok;
    std::lock_guard<std::mutex> guard(mutex_);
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
    const std::size_t count = std::min(buffer.size(), body.size() - state->read_offset);
    std::copy_n(body.begin() + static_cast<std::ptrdiff_t>(state->read_offset), count,
                buffer.begin());
    state->read_offset += count;
    return count;
  }

  bool query_raw_headers(InternetHandle request, Text& headers) override {
    std::lock_guard<std::mutex> guard(mutex_);
    const RequestState* state = find<RequestState>(request);
    // A body that broke off still has its headers.
    if (state == nullptr || !(state->outcome.ok || state->outcome.partial)) return false;
    headers = state->outcome.header_block;
    return true;
  }

  bool close(InternetHandle handle) override {
    std::lock_guard<std::mutex> guard(mutex_);
    return entries_.erase(handle) == 1;
  }

 private:
  template <typename T>
  T* find(InternetHandle handle) {
    const auto it = entries_.find(handle);
    return it == entries_.end() ? nullptr : std::get_if<T>(&it->second);
  }

  InternetHandle add_locked(Entry entry) {
    const InternetHandle handle = ++last_handle_;
    entries_.emplace(handle, std::move(entry));
    return handle;
  }

  std::mutex mutex_;
  InternetHandle last_handle_ = kNoHandle;
  std::unordered_map<InternetHandle, Entry> entries_;
};

}  // namespace

Internet& system_internet() {
  static WinInetInternet internet;
  return internet;
}

}  // namespace quillax::platform
