// The request object's transport over the WinHTTP C API (the object itself is
// platform/net/request_object.h). One process-wide session handle keeps the connection pool, so a
// catalogue walk reuses one connection; each exchange opens its own connect and request
// handles. Redirects are followed here, not by the stack, whose own policy would carry cookies
// to other hosts.
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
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

// The most of a body made while it goes out that one write hands the stack.
constexpr std::size_t kWritePart = std::size_t{1} << 16;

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

// The flags of WinHTTP's secure-failure status, which alone tell a revoked certificate from one
// whose status could not be learned: its call fails with the one catch-all code for both.
void CALLBACK note_secure_failure(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info,
                                  DWORD length) {
  if (status != WINHTTP_CALLBACK_STATUS_SECURE_FAILURE || context == 0 || info == nullptr ||
      length < sizeof(DWORD)) {
    return;
  }
  *reinterpret_cast<DWORD*>(context) |= *static_cast<const DWORD*>(info);
}

// How one try of a hop ended, beyond the hop itself.
struct Attempt {
  DWORD error = 0;            // the last-error code of a send or receive that failed
  DWORD secure_flags = 0;     // what the secure-failure status reported
  std::string unchecked_why;  // on a try without the revocation check: why it was needed
  // Set by the caller: on a try without the revocation check, ask the certificate engine too.
  bool judge = false;
  // Then: the certificate's revocation as the engine finds it.
  win32::Revocation revocation = win32::Revocation::kNotInQuestion;
};

// The handles of one try, closed in reverse order: the request, its connection, and the
// session of its own when connections are not reused (the benchmark's baseline).
struct Handles {
  Handle own_session;
  Handle connection;
  std::optional<win32::RequestHandle> request;
};

// Opens the connection and the request handle for `url`; false, with the cause where the stack
// gave one, when either could not be opened.
bool open_request(Handles& handles, const Exchange& exchange, const UrlParts& url, Hop& hop) {
  HINTERNET session = shared_session();
  if (!win32::connection_reuse()) {
    handles.own_session.reset(open_session());
    session = handles.own_session.get();
  }
  if (session == nullptr) return false;
  handles.connection.reset(WinHttpConnect(session,
                                          win32::widen_ascii(win32::connect_host(url.host)).c_str(),
                                          static_cast<INTERNET_PORT>(url.port), 0));
  if (!handles.connection) {
    hop.outcome.cause = win32::error_cause(GetLastError());
    return false;
  }
  handles.request.emplace(
      WinHttpOpenRequest(handles.connection.get(), win32::widen_ascii(exchange.method).c_str(),
                         win32::widen_ascii(url.path).c_str(), L"HTTP/1.1", WINHTTP_NO_REFERER,
                         WINHTTP_DEFAULT_ACCEPT_TYPES, url.secure ? WINHTTP_FLAG_SECURE : 0),
      [](void* handle) { WinHttpCloseHandle(handle); }, win32::CrossThreadClose::kRunsToItsEnd);
  return handles.request->get() != nullptr;
}

// Sets what the stack would otherwise decide for itself (cookies, redirects, keep-alive,
// revocation), the limits, the proxy, the credentials and the header lines. False when the
// stack refuses a setting the exchange cannot go without: it is then not sent.
bool configure(HINTERNET r, const Exchange& exchange, const UrlParts& url, Deadline deadline,
               bool check_revocation, Attempt& attempt) {
  // The cookie texts are the only cookies; redirects are walked by follow_redirects.
  DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
  // The bare look at a certificate leaves no connection behind: a server that answers HEAD
  // with a body would leave its bytes for the next exchange on the connection.
  if (!win32::connection_reuse() || attempt.judge) features |= WINHTTP_DISABLE_KEEP_ALIVE;
  if (!WinHttpSetOption(r, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof(features))) {
    // The stack would keep cookies or follow redirects of its own: the exchange is not sent.
    diagnose("WinHTTP refused to switch off its own cookies and redirects (error " +
             std::to_string(GetLastError()) + ")");
    return false;
  }
  // Revocation is checked as WinInet checks it; a stack that cannot check it does not send.
  if (url.secure && check_revocation) {
    DWORD enable = WINHTTP_ENABLE_SSL_REVOCATION;
    if (!WinHttpSetOption(r, WINHTTP_OPTION_ENABLE_FEATURE, &enable, sizeof(enable))) {
      diagnose("WinHTTP refused to check certificate revocation (error " +
               std::to_string(GetLastError()) + ")");
      return false;
    }
  }
  if (url.secure) {
    // The flags land in `attempt`, which outlives the handle: the callback runs inside the
    // calls of this thread only (the request is synchronous).
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&attempt.secure_flags);
    WinHttpSetOption(r, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context));
    WinHttpSetStatusCallback(r, note_secure_failure, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);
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
    if (!WinHttpSetOption(r, WINHTTP_OPTION_PROXY, &proxy, sizeof(proxy))) return false;
  }
  if (exchange.proxy_credentials) {
    set_string_option(r, WINHTTP_OPTION_PROXY_USERNAME, exchange.proxy_credentials->first);
    set_string_option(r, WINHTTP_OPTION_PROXY_PASSWORD, exchange.proxy_credentials->second);
  }
  if (exchange.server_credentials) {
    set_string_option(r, WINHTTP_OPTION_USERNAME, exchange.server_credentials->first);
    set_string_option(r, WINHTTP_OPTION_PASSWORD, exchange.server_credentials->second);
  }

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
  return true;
}

// Sends the request with its body and waits for the response's headers; false, with the stack's
// error in `attempt` and its cause in `hop`, when that failed or was given up. On a try without
// the revocation check it also learns why the check was needed.
bool send_request(win32::RequestHandle& request, const Exchange& exchange, const UrlParts& url,
                  bool check_revocation, Attempt& attempt, Hop& hop) {
  HINTERNET r = request.get();
  const bool with_body = exchange.body && exchange.method != "HEAD";
  const Bytes* held = with_body ? exchange.body.bytes() : nullptr;
  void* data = held != nullptr && !held->empty() ? const_cast<unsigned char*>(held->data())
                                                 : WINHTTP_NO_REQUEST_DATA;
  const DWORD length = held != nullptr ? static_cast<DWORD>(held->size()) : 0;
  const DWORD total = with_body ? static_cast<DWORD>(exchange.body.size()) : 0;
  // A body made while it goes out follows the head in parts, each its own call: a given-up
  // exchange makes no further one.
  const auto write_parts = [&] {
    if (!with_body || held != nullptr) return true;
    Body::Reader reader(exchange.body);
    std::vector<unsigned char> part(kWritePart);
    while (const std::size_t n = reader.read(part.data(), part.size())) {
      DWORD written = 0;
      if (!request.wait([&] {
            return WinHttpWriteData(r, part.data(), static_cast<DWORD>(n), &written) &&
                   written == n;
          })) {
        return false;
      }
    }
    return true;
  };
  if (!request.wait([&] {
        return WinHttpSendRequest(r, WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, length, total, 0);
      }) ||
      !write_parts() || !request.wait([&] { return WinHttpReceiveResponse(r, nullptr); })) {
    attempt.error = GetLastError();
    hop.outcome.cause = win32::error_cause(attempt.error);
    return false;
  }
  if (url.secure && !check_revocation) {
    PCCERT_CONTEXT certificate = nullptr;
    DWORD size = sizeof(certificate);
    const bool known =
        WinHttpQueryOption(r, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &certificate, &size) != FALSE;
    attempt.unchecked_why = win32::revocation_unknown_why(known ? certificate : nullptr);
    if (attempt.judge) {
      attempt.revocation = win32::revocation_of_certificate(known ? certificate : nullptr);
    }
    if (known && certificate != nullptr) CertFreeCertificateContext(certificate);
  }
  return true;
}

// The response: its status, header block, redirect target and body within the cap.
Hop read_response(win32::RequestHandle& request, const Exchange& exchange, Deadline deadline) {
  Hop hop;
  HINTERNET r = request.get();
  DWORD status = 0;
  DWORD status_size = sizeof(status);
  if (!WinHttpQueryHeaders(r, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return hop;
  }
  hop.outcome.status = static_cast<int>(status);
  hop.outcome.header_block = header_block_of(r);
  if (is_redirect(hop.outcome.status)) {
    hop.location = win32::narrow_header_text(query_wide(r, WINHTTP_QUERY_LOCATION));
  }
  const auto read = [&](Bytes& body, std::size_t room) {
    DWORD available = 0;
    if (!request.wait([&] { return WinHttpQueryDataAvailable(r, &available) != FALSE; })) {
      return win32::ReadStep::kFailed;
    }
    if (available == 0) return win32::ReadStep::kEnd;
    available = static_cast<DWORD>(std::min<std::size_t>(available, room));
    const std::size_t start = body.size();
    body.resize(start + available);
    DWORD got = 0;
    if (!request.wait([&] { return WinHttpReadData(r, body.data() + start, available, &got); })) {
      body.resize(start);
      return win32::ReadStep::kFailed;
    }
    body.resize(start + got);
    return win32::ReadStep::kMore;
  };
  const auto rearm = [&] {
    const DWORD receive = static_cast<DWORD>(win32::phase_limit(exchange.receive_ms, deadline));
    WinHttpSetOption(r, WINHTTP_OPTION_RECEIVE_TIMEOUT, const_cast<DWORD*>(&receive),
                     sizeof(receive));
  };
  return win32::read_within_cap(std::move(hop), exchange, deadline, read, rearm);
}

// One try of a hop; with `check_revocation` off the server certificate's revocation is not
// checked (the try after one whose status could not be learned).
Hop winhttp_attempt(const Exchange& exchange, Deadline deadline, bool check_revocation,
                    Attempt& attempt) {
  Hop hop;
  const UrlParts url = parse_url(exchange.url);
  if (!url.ok) return hop;
  Handles handles;
  if (!open_request(handles, exchange, url, hop)) return hop;
  win32::RequestHandle& request = *handles.request;
  if (!configure(request.get(), exchange, url, deadline, check_revocation, attempt)) return hop;
  if (!send_request(request, exchange, url, check_revocation, attempt, hop)) return hop;
  return read_response(request, exchange, deadline);
}

// A hop whose server certificate's revocation status cannot be learned is tried once more
// without the check (nothing of the request was sent: the handshake failed); a revoked
// certificate fails. Where the stack does not say why the handshake failed (no secure-failure
// flags, as under Wine), a bare HEAD / without the check (no cookie, header line, body or
// credential of the exchange) fetches the certificate, and the certificate engine says whether
// it is revoked or its status unknown; only then does the exchange itself go out unchecked.
Hop winhttp_hop(const Exchange& exchange, Deadline deadline) {
  Attempt checked;
  Hop hop = winhttp_attempt(exchange, deadline, true, checked);
  if (hop.outcome.status != 0 || checked.error == 0) return hop;
  win32::Revocation revocation = win32::revocation_of(checked.error, checked.secure_flags);
  if (revocation == win32::Revocation::kNotInQuestion && checked.secure_flags == 0 &&
      (checked.error == ERROR_WINHTTP_SECURE_FAILURE ||
       checked.error == ERROR_WINHTTP_SECURE_CHANNEL_ERROR)) {
    Exchange probe;
    probe.method = "HEAD";
    const UrlParts url = parse_url(exchange.url);
    probe.url = "https://" + win32::connect_host(url.host) + ":" + std::to_string(url.port) + "/";
    probe.resolve_ms = exchange.resolve_ms;
    probe.connect_ms = exchange.connect_ms;
    probe.send_ms = exchange.send_ms;
    probe.receive_ms = exchange.receive_ms;
    probe.proxy = exchange.proxy;
    probe.proxy_credentials = exchange.proxy_credentials;
    Attempt looked;
    looked.judge = true;
    if (winhttp_attempt(probe, deadline, false, looked).outcome.status != 0) {
      revocation = looked.revocation;
    }
  }
  switch (revocation) {
    case win32::Revocation::kNotInQuestion:
      return hop;
    case win32::Revocation::kRevoked:
      hop.outcome.cause = win32::error_cause(ERROR_WINHTTP_SECURE_CERT_REVOKED);
      return hop;
    case win32::Revocation::kUnknown:
      break;
  }
  Attempt unchecked;
  hop = winhttp_attempt(exchange, deadline, false, unchecked);
  if (hop.outcome.status != 0) {
    const UrlParts url = parse_url(exchange.url);
    win32::note_revocation_unknown(url.host + ":" + std::to_string(url.port),
                                   unchecked.unchecked_why);
  }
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
