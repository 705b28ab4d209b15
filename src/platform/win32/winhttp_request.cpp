// The request object's transport over the WinHTTP C API (the object itself is
// platform/net/request_object.h). One process-wide session handle keeps the connection pool, so a
// catalogue walk reuses one connection; each exchange opens its own connect and request
// handles. Redirects are followed here, not by the stack, whose own policy would carry cookies
// to other hosts.
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <windows.h>
#include <winhttp.h>

#include "platform/diagnostics.h"
#include "platform/net/request_object.h"
#include "platform/win32/transfer.h"

namespace quillax::platform {
namespace {

using win32::Deadline;
using win32::Hop;

struct HandleCloser {
  void operator()(void* handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// No user agent of the stack's own (the caller's User-Agent header is the only one) and no
// proxy unless a request names one.
HINTERNET open_session() {
  return WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                     WINHTTP_NO_PROXY_BYPASS, 0);
}

// The process-wide session and its lock, made once and never destroyed: the session is closed
// by close_winhttp_session at a chosen point of shutdown, not by a static destructor.
struct SharedSession {
  std::mutex mutex;
  HINTERNET handle = nullptr;
  bool closed = false;
};
SharedSession& session_state() {
  static SharedSession* const state = new SharedSession;
  return *state;
}

// The process-wide session; WinHTTP handles may be used from any thread. Null once closed.
HINTERNET shared_session() {
  SharedSession& state = session_state();
  std::lock_guard lock(state.mutex);
  if (state.handle == nullptr && !state.closed) state.handle = open_session();
  return state.handle;
}

bool set_string_option(HINTERNET request, DWORD option, std::string_view value) {
  std::wstring wide = win32::widen_header_text(value);
  return WinHttpSetOption(request, option, wide.data(), static_cast<DWORD>(wide.size())) != FALSE;
}

std::wstring query_wide(HINTERNET request, DWORD info) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (!WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &bytes,
                           WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  text.resize(bytes / sizeof(wchar_t));
  return text;
}

// The raw header block, each line ending in CR LF, then CR LF.
Text header_block_of(HINTERNET request) {
  Text block = win32::narrow_header_text(query_wide(request, WINHTTP_QUERY_RAW_HEADERS_CRLF));
  while (block.ends_with("\r\n")) block.resize(block.size() - 2);
  if (block.empty()) return block;
  return block + "\r\n\r\n";
}

Hop winhttp_hop(const Exchange& exchange, Deadline deadline) {
  Hop hop;
  const UrlParts url = parse_url(exchange.url);
  if (!url.ok) return hop;

  // Without reuse (the benchmark's baseline) a session of its own, closed with the exchange.
  Handle own_session;
  HINTERNET session = shared_session();
  if (!win32::connection_reuse()) {
    own_session.reset(open_session());
    session = own_session.get();
  }
  if (session == nullptr) return hop;
  const Handle connection(WinHttpConnect(session,
                                         win32::widen_ascii(win32::connect_host(url.host)).c_str(),
                                         static_cast<INTERNET_PORT>(url.port), 0));
  if (!connection) {
    hop.outcome.cause = win32::error_cause(GetLastError());
    return hop;
  }
  win32::RequestHandle request(
      WinHttpOpenRequest(connection.get(), win32::widen_ascii(exchange.method).c_str(),
                         win32::widen_ascii(url.path).c_str(), L"HTTP/1.1", WINHTTP_NO_REFERER,
                         WINHTTP_DEFAULT_ACCEPT_TYPES, url.secure ? WINHTTP_FLAG_SECURE : 0),
      [](void* handle) { WinHttpCloseHandle(handle); }, win32::CrossThreadClose::kRunsToItsEnd);
  if (request.get() == nullptr) return hop;
  HINTERNET r = request.get();

  // The cookie texts are the only cookies; redirects are walked by follow_redirects.
  DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
  if (!win32::connection_reuse()) features |= WINHTTP_DISABLE_KEEP_ALIVE;
  if (!WinHttpSetOption(r, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof(features))) {
    // The stack would keep cookies or follow redirects of its own: the exchange is not sent.
    diagnose("WinHTTP refused to switch off its own cookies and redirects (error " +
             std::to_string(GetLastError()) + ")");
    return hop;
  }
  // Revocation is checked as WinInet checks it; a stack that cannot check it does not send.
  if (url.secure) {
    DWORD enable = WINHTTP_ENABLE_SSL_REVOCATION;
    if (!WinHttpSetOption(r, WINHTTP_OPTION_ENABLE_FEATURE, &enable, sizeof(enable))) {
      diagnose("WinHTTP refused to check certificate revocation (error " +
               std::to_string(GetLastError()) + ")");
      return hop;
    }
  }
  const auto limit = [&](long ms) { return static_cast<int>(win32::phase_limit(ms, deadline)); };
  WinHttpSetTimeouts(r, limit(exchange.resolve_ms), limit(exchange.connect_ms),
                     limit(exchange.send_ms), limit(exchange.receive_ms));
  // Waiting for the response headers has a limit of its own, which the call above leaves alone.
  DWORD response_ms = static_cast<DWORD>(limit(exchange.receive_ms));
  WinHttpSetOption(r, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_ms, sizeof(response_ms));

  std::wstring proxy_name = win32::widen_ascii(exchange.proxy);
  if (!exchange.proxy.empty()) {
    WINHTTP_PROXY_INFO proxy{};
    proxy.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    proxy.lpszProxy = proxy_name.data();
    if (!WinHttpSetOption(r, WINHTTP_OPTION_PROXY, &proxy, sizeof(proxy))) return hop;
  }
  if (exchange.proxy_credentials) {
    set_string_option(r, WINHTTP_OPTION_PROXY_USERNAME, exchange.proxy_credentials->first);
    set_string_option(r, WINHTTP_OPTION_PROXY_PASSWORD, exchange.proxy_credentials->second);
  }
  if (exchange.server_credentials) {
    set_string_option(r, WINHTTP_OPTION_USERNAME, exchange.server_credentials->first);
    set_string_option(r, WINHTTP_OPTION_PASSWORD, exchange.server_credentials->second);
  }

  const bool head = exchange.method == "HEAD";
  const Bytes* body = exchange.body && !head ? &*exchange.body : nullptr;
  // Each line on its own: one the stack refuses leaves the others in place.
  // The proxy's credentials go to the proxy alone: a tunnel's requests are the server's.
  const bool proxy_authorization = !exchange.proxy.empty() && !url.secure;
  for (const std::string& line : win32::stack_header_lines(exchange, proxy_authorization)) {
    const std::wstring wide = win32::widen_header_text(line + "\r\n");
    if (!WinHttpAddRequestHeaders(r, wide.c_str(), static_cast<DWORD>(wide.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD)) {
      diagnose("WinHTTP refused a request header line (error " + std::to_string(GetLastError()) +
               ")");
    }
  }

  void* data = body != nullptr && !body->empty() ? const_cast<unsigned char*>(body->data())
                                                 : WINHTTP_NO_REQUEST_DATA;
  const DWORD length = body != nullptr ? static_cast<DWORD>(body->size()) : 0;
  if (!request.wait([&] {
        return WinHttpSendRequest(r, WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, length, length, 0) &&
               WinHttpReceiveResponse(r, nullptr);
      })) {
    hop.outcome.cause = win32::error_cause(GetLastError());
    return hop;
  }

  DWORD status = 0;
  DWORD status_size = sizeof(status);
  if (!WinHttpQueryHeaders(r, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return hop;
  }
  Outcome& outcome = hop.outcome;
  outcome.status = static_cast<int>(status);
  outcome.header_block = header_block_of(r);
  if (is_redirect(outcome.status)) {
    hop.location = win32::narrow_header_text(query_wide(r, WINHTTP_QUERY_LOCATION));
  }

  bool complete = true;
  // Read to one byte past the cap at most: a longer body fails, and closing the request handle
  // with the rest unread closes its connection.
  const std::size_t cap = std::min(exchange.max_body_bytes, kMaxBodyBytes);
  while (!head) {
    DWORD available = 0;
    if (!request.wait([&] { return WinHttpQueryDataAvailable(r, &available) != FALSE; })) {
      complete = false;
      break;
    }
    if (available == 0) break;
    available = static_cast<DWORD>(std::min<std::size_t>(available, cap + 1 - outcome.body.size()));
    const std::size_t start = outcome.body.size();
    outcome.body.resize(start + available);
    DWORD read = 0;
    if (!request.wait(
            [&] { return WinHttpReadData(r, outcome.body.data() + start, available, &read); })) {
      outcome.body.resize(start);
      complete = false;
      break;
    }
    outcome.body.resize(start + read);
    if (outcome.body.size() > cap) {
      Hop over;
      over.outcome.cause = "size cap reached";
      return over;
    }
    // A trickle does not outlive the exchange's whole time.
    const long left = win32::millis_left(deadline);
    if (left == 0) {
      complete = false;
      break;
    }
    const DWORD receive = static_cast<DWORD>(win32::phase_limit(exchange.receive_ms, deadline));
    WinHttpSetOption(r, WINHTTP_OPTION_RECEIVE_TIMEOUT, const_cast<DWORD*>(&receive),
                     sizeof(receive));
  }
  outcome.ok = complete;
  outcome.partial = !complete;
  return hop;
}

}  // namespace

namespace win32 {

void close_winhttp_session() {
  SharedSession& state = session_state();
  std::lock_guard lock(state.mutex);
  state.closed = true;
  if (state.handle != nullptr) WinHttpCloseHandle(state.handle);
  state.handle = nullptr;
}

}  // namespace win32

std::unique_ptr<Request> create_request() {
  return make_request(
      [](const Exchange& exchange) { return win32::follow_redirects(exchange, &winhttp_hop); });
}

}  // namespace quillax::platform
