// The internet calls' transport over WinInet (the handle table is platform/net/handle_internet.h):
// each exchange runs over one process-wide WinInet session per user agent and proxy (its
// connection pool is what a catalogue walk reuses). Redirects are followed here, not by the
// stack, whose own policy would carry the Cookie line to other hosts.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <windows.h>
#include <wininet.h>

#include "platform/net/handle_internet.h"
#include "platform/win32/transfer.h"
#include "text/text.h"

namespace quillax::platform {
namespace {

using win32::Deadline;
using win32::Hop;

struct HandleCloser {
  void operator()(void* handle) const { InternetCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct Session {
  std::string agent;
  std::string proxy;  // WinInet's proxy text ("SOCKS=host:port", "http=host:port", "host:port")
};

HINTERNET open_session(const Session& session) {
  return InternetOpenA(session.agent.c_str(),
                       session.proxy.empty() ? INTERNET_OPEN_TYPE_DIRECT : INTERNET_OPEN_TYPE_PROXY,
                       session.proxy.empty() ? nullptr : session.proxy.c_str(), nullptr, 0);
}

// The process-wide sessions and their lock, made once and never destroyed: the sessions are
// closed by close_wininet_sessions at a chosen point of shutdown, not by a static destructor.
struct SharedSessions {
  std::mutex mutex;
  std::map<std::pair<std::string, std::string>, Handle> sessions;
  bool closed = false;
};
SharedSessions& sessions_state() {
  static SharedSessions* const state = new SharedSessions;
  return *state;
}

// One WinInet session per user agent and proxy for the whole process, open until the program's
// end: its connections stay open for the next exchange, whichever thread runs it. Null once
// closed.
HINTERNET shared_session(const Session& session) {
  SharedSessions& state = sessions_state();
  std::lock_guard<std::mutex> guard(state.mutex);
  if (state.closed) return nullptr;
  Handle& slot = state.sessions[{session.agent, session.proxy}];
  if (!slot) slot.reset(open_session(session));
  return slot.get();
}

std::string header_lines(const Exchange& exchange) {
  std::string lines;
  for (const std::string& line : win32::stack_header_lines(exchange, false)) {
    lines.append(line).append("\r\n");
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
  const std::string host = win32::connect_host(url.host);
  const Handle connection(InternetConnectA(session, host.c_str(),
                                           static_cast<INTERNET_PORT>(url.port), nullptr, nullptr,
                                           INTERNET_SERVICE_HTTP, 0, 0));
  if (!connection) {
    hop.outcome.cause = win32::error_cause(GetLastError());
    return hop;
  }
  // No cache, no cookies and no redirects of the stack's own; certificate errors are never
  // ignored (no ignore flag is ever set).
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_COOKIES |
                INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_UI;
  if (url.secure) flags |= INTERNET_FLAG_SECURE;
  win32::RequestHandle request(
      HttpOpenRequestA(connection.get(), exchange.method.c_str(), url.path.c_str(), "HTTP/1.1",
                       nullptr, nullptr, flags, 0),
      [](void* handle) { InternetCloseHandle(handle); }, win32::CrossThreadClose::kCloseCancels);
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
  const auto send = [&] {
    return request.wait([&] {
      return HttpSendRequestA(r, lines.empty() ? nullptr : lines.c_str(),
                              static_cast<DWORD>(lines.size()), data,
                              body != nullptr ? static_cast<DWORD>(body->size()) : 0);
    });
  };
  bool sent = send();
  DWORD error = sent ? 0 : GetLastError();
  // A certificate whose revocation status cannot be learned is let through, as browsers do: the
  // same request is sent again with the check off (the handshake failed, so nothing went out).
  // A revoked one fails.
  bool unchecked = false;
  if (!sent && url.secure && win32::revocation_of(error, 0) == win32::Revocation::kUnknown) {
    DWORD security = 0;
    DWORD size = sizeof(security);
    InternetQueryOptionA(r, INTERNET_OPTION_SECURITY_FLAGS, &security, &size);
    security |= SECURITY_FLAG_IGNORE_REVOCATION;
    if (InternetSetOptionA(r, INTERNET_OPTION_SECURITY_FLAGS, &security, sizeof(security))) {
      unchecked = true;
      sent = send();
      error = sent ? 0 : GetLastError();
    }
  }
  if (!sent) {
    hop.outcome.cause = win32::error_cause(error);
    return hop;
  }
  if (unchecked) {
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    DWORD size = sizeof(chain);
    if (!InternetQueryOptionA(r, INTERNET_OPTION_SERVER_CERT_CHAIN_CONTEXT, &chain, &size)) {
      chain = nullptr;
    }
    const void* certificate =
        chain != nullptr && chain->cChain > 0 && chain->rgpChain[0]->cElement > 0
            ? chain->rgpChain[0]->rgpElement[0]->pCertContext
            : nullptr;
    win32::note_revocation_unknown(host + ":" + std::to_string(url.port),
                                   win32::revocation_unknown_why(certificate));
    if (chain != nullptr) CertFreeCertificateChain(chain);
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
  // Read to one byte past the cap at most: a longer body fails, and closing the request handle
  // with the rest unread closes its connection.
  const std::size_t cap = std::min(exchange.max_body_bytes, kMaxBodyBytes);
  while (!head) {
    DWORD read = 0;
    const DWORD wanted =
        static_cast<DWORD>(std::min<std::size_t>(buffer.size(), cap + 1 - outcome.body.size()));
    if (!request.wait([&] { return InternetReadFile(r, buffer.data(), wanted, &read); })) {
      complete = false;
      break;
    }
    if (read == 0) break;
    if (outcome.body.size() + read > cap) {
      Hop over;
      over.outcome.cause = "size cap reached";
      return over;
    }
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

}  // namespace

namespace win32 {

void close_wininet_sessions() {
  SharedSessions& state = sessions_state();
  std::lock_guard<std::mutex> guard(state.mutex);
  state.closed = true;
  state.sessions.clear();
}

}  // namespace win32

Internet& system_internet() {
  static const std::unique_ptr<Internet> internet = make_internet([](const Exchange& exchange) {
    // The session's agent and proxy text reach the stack through a session of its own.
    const Session session{exchange.user_agent, exchange.proxy};
    return win32::follow_redirects(exchange, [session](const Exchange& hop, Deadline deadline) {
      return wininet_hop(session, hop, deadline);
    });
  });
  return *internet;
}

}  // namespace quillax::platform
