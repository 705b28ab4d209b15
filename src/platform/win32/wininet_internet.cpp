// The internet calls' transport over WinInet (the handle table is platform/net/handle_internet.h):
// each exchange runs over one process-wide WinInet session per user agent and proxy (its
// connection pool is what a catalogue walk reuses). Redirects are followed here, not by the
// stack, whose own policy would carry the Cookie line to other hosts.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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

// The handles of one hop, closed in reverse order: the request, its connection, and the
// session of its own when connections are not reused (the benchmark's baseline).
struct Handles {
  Handle own_session;
  Handle connection;
  std::optional<win32::RequestHandle> request;
};

// Opens the connection to `host` and the request handle; false, with the cause where the stack
// gave one, when either could not be opened. No cache, no cookies and no redirects of the
// stack's own; certificate errors are never ignored (no ignore flag is ever set).
bool open_request(Handles& handles, const Session& session_settings, const Exchange& exchange,
                  const UrlParts& url, const std::string& host, Hop& hop) {
  HINTERNET session = nullptr;
  if (win32::connection_reuse()) {
    session = shared_session(session_settings);
  } else {
    handles.own_session.reset(open_session(session_settings));
    session = handles.own_session.get();
  }
  if (session == nullptr) return false;
  handles.connection.reset(InternetConnectA(session, host.c_str(),
                                            static_cast<INTERNET_PORT>(url.port), nullptr, nullptr,
                                            INTERNET_SERVICE_HTTP, 0, 0));
  if (!handles.connection) {
    hop.outcome.cause = win32::error_cause(GetLastError());
    return false;
  }
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_COOKIES |
                INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_UI;
  if (url.secure) flags |= INTERNET_FLAG_SECURE;
  handles.request.emplace(
      HttpOpenRequestA(handles.connection.get(), exchange.method.c_str(), url.path.c_str(),
                       "HTTP/1.1", nullptr, nullptr, flags, 0),
      [](void* handle) { InternetCloseHandle(handle); }, win32::CrossThreadClose::kCloseCancels);
  return handles.request->get() != nullptr;
}

// The phase limits, none past the exchange's whole time.
void configure(HINTERNET r, const Exchange& exchange, Deadline deadline) {
  set_timeout(r, INTERNET_OPTION_CONNECT_TIMEOUT,
              win32::phase_limit(exchange.connect_ms, deadline));
  set_timeout(r, INTERNET_OPTION_SEND_TIMEOUT, win32::phase_limit(exchange.send_ms, deadline));
  set_timeout(r, INTERNET_OPTION_RECEIVE_TIMEOUT,
              win32::phase_limit(exchange.receive_ms, deadline));
}

// Sends the request with its header lines and body and waits for the response's headers; false,
// with the cause in `hop`, when that failed or was given up. A certificate whose revocation
// status cannot be learned is let through, as browsers do: the same request is sent again with
// the check off (the handshake failed, so nothing went out), and the log says so once per
// server. A revoked one fails.
bool send_request(win32::RequestHandle& request, const Exchange& exchange, const UrlParts& url,
                  const std::string& host, Hop& hop) {
  HINTERNET r = request.get();
  std::string lines = header_lines(exchange);
  // The stack pools connections across sessions: only this line keeps one from being reused.
  if (!win32::connection_reuse()) lines.append("Connection: close\r\n");
  // The internet calls send no body made while it goes out (the release goes by the request
  // object): one would be sent whole.
  const Bytes whole =
      exchange.body && exchange.body.bytes() == nullptr ? exchange.body.whole() : Bytes();
  const Bytes* body = exchange.body && exchange.method != "HEAD"
                          ? (exchange.body.bytes() != nullptr ? exchange.body.bytes() : &whole)
                          : nullptr;
  void* data =
      body != nullptr && !body->empty() ? const_cast<unsigned char*>(body->data()) : nullptr;
  const auto send_once = [&] {
    return request.wait([&] {
      return HttpSendRequestA(r, lines.empty() ? nullptr : lines.c_str(),
                              static_cast<DWORD>(lines.size()), data,
                              body != nullptr ? static_cast<DWORD>(body->size()) : 0);
    });
  };
  bool sent = send_once();
  DWORD error = sent ? 0 : GetLastError();
  bool unchecked = false;
  if (!sent && url.secure && win32::revocation_of(error, 0) == win32::Revocation::kUnknown) {
    DWORD security = 0;
    DWORD size = sizeof(security);
    InternetQueryOptionA(r, INTERNET_OPTION_SECURITY_FLAGS, &security, &size);
    security |= SECURITY_FLAG_IGNORE_REVOCATION;
    if (InternetSetOptionA(r, INTERNET_OPTION_SECURITY_FLAGS, &security, sizeof(security))) {
      unchecked = true;
      sent = send_once();
      error = sent ? 0 : GetLastError();
    }
  }
  if (!sent) {
    hop.outcome.cause = win32::error_cause(error);
    return false;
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
  return true;
}

// The response: its status, header block, redirect target and body within the cap.
Hop read_response(win32::RequestHandle& request, const Exchange& exchange, Deadline deadline) {
  Hop hop;
  HINTERNET r = request.get();
  DWORD status = 0;
  DWORD status_size = sizeof(status);
  if (!HttpQueryInfoA(r, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &status_size,
                      nullptr)) {
    return hop;
  }
  hop.outcome.status = static_cast<int>(status);
  Text block = query_info(r, HTTP_QUERY_RAW_HEADERS_CRLF);
  while (block.ends_with("\r\n")) block.resize(block.size() - 2);
  if (!block.empty()) block += "\r\n\r\n";
  hop.outcome.header_block = std::move(block);
  if (is_redirect(hop.outcome.status)) hop.location = query_info(r, HTTP_QUERY_LOCATION);

  // Read in pieces of at most kReadPiece, as the stack hands out what it has.
  constexpr std::size_t kReadPiece = 16384;
  const auto read = [&](Bytes& body, std::size_t room) {
    const std::size_t start = body.size();
    const DWORD wanted = static_cast<DWORD>(std::min(kReadPiece, room));
    body.resize(start + wanted);
    DWORD got = 0;
    if (!request.wait([&] { return InternetReadFile(r, body.data() + start, wanted, &got); })) {
      body.resize(start);
      return win32::ReadStep::kFailed;
    }
    body.resize(start + got);
    return got == 0 ? win32::ReadStep::kEnd : win32::ReadStep::kMore;
  };
  const auto rearm = [&] {
    set_timeout(r, INTERNET_OPTION_RECEIVE_TIMEOUT,
                win32::phase_limit(exchange.receive_ms, deadline));
  };
  return win32::read_within_cap(std::move(hop), exchange, deadline, read, rearm);
}

Hop wininet_hop(const Session& session_settings, const Exchange& exchange, Deadline deadline) {
  Hop hop;
  const UrlParts url = parse_url(exchange.url);
  if (!url.ok) return hop;
  const std::string host = win32::connect_host(url.host);
  Handles handles;
  if (!open_request(handles, session_settings, exchange, url, host, hop)) return hop;
  win32::RequestHandle& request = *handles.request;
  configure(request.get(), exchange, deadline);
  if (!send_request(request, exchange, url, host, hop)) return hop;
  return read_response(request, exchange, deadline);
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
