// The request-object seam over the WinHTTP C API. One process-wide session handle keeps the
// connection pool, so a catalogue walk reuses one connection; each exchange opens its own
// connect and request handles. Redirects are followed here, not by the stack, whose own policy
// would carry cookies to other hosts.
#include <algorithm>
#include <memory>
#include <string>
#include <windows.h>
#include <winhttp.h>

#include "platform/codepage.h"
#include "platform/request.h"
#include "platform/win32/transfer.h"

namespace quillax::platform {
namespace {

using win32::Deadline;
using win32::Exchange;
using win32::Hop;
using win32::Outcome;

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

// The process-wide session; WinHTTP handles may be used from any thread.
HINTERNET shared_session() {
  static const Handle session(open_session());
  return session.get();
}

bool set_string_option(HINTERNET request, DWORD option, std::string_view value) {
  std::wstring wide = win32::widen_header_text(value);
  return WinHttpSetOption(request, option, wide.data(), static_cast<DWORD>(wide.size())) != FALSE;
}

// The header lines handed to the stack. Host and the body length lead, as on the Linux build:
// the stack keeps lines it would otherwise add itself, later, where they are given.
std::wstring header_lines(const Exchange& exchange, const UrlParts& url, const Bytes* body) {
  const bool secure = url.secure;
  std::string lines = "Host: ";
  lines.append(url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host);
  if (url.port != (secure ? 443 : 80)) lines.append(":").append(std::to_string(url.port));
  lines.append("\r\n");
  if (body != nullptr) {
    lines.append("Content-Length: ").append(std::to_string(body->size())).append("\r\n");
  }
  for (const auto& [name, value] : exchange.headers) {
    if (name.empty() || has_line_break(name) || has_line_break(value) ||
        name.find(':') != Text::npos || same_header_name(name, "Content-Length")) {
      continue;
    }
    lines.append(name).append(": ").append(value).append("\r\n");
  }
  // The proxy's credentials go to the proxy alone: a tunnel's requests are the server's.
  if (!exchange.proxy.empty() && !secure && !exchange.proxy_authorization.empty() &&
      !has_line_break(exchange.proxy_authorization)) {
    lines.append("Proxy-Authorization: ").append(exchange.proxy_authorization).append("\r\n");
  }
  return win32::widen_header_text(lines);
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
  const Handle connection(WinHttpConnect(session, win32::widen_ascii(url.host).c_str(),
                                         static_cast<INTERNET_PORT>(url.port), 0));
  if (!connection) return hop;
  win32::RequestHandle request(
      WinHttpOpenRequest(connection.get(), win32::widen_ascii(exchange.method).c_str(),
                         win32::widen_ascii(url.path).c_str(), L"HTTP/1.1", WINHTTP_NO_REFERER,
                         WINHTTP_DEFAULT_ACCEPT_TYPES, url.secure ? WINHTTP_FLAG_SECURE : 0),
      [](void* handle) { WinHttpCloseHandle(handle); });
  if (request.get() == nullptr) return hop;
  HINTERNET r = request.get();

  // The cookie texts are the only cookies; redirects are walked by follow_redirects.
  DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
  if (!win32::connection_reuse()) features |= WINHTTP_DISABLE_KEEP_ALIVE;
  WinHttpSetOption(r, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof(features));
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
  const std::wstring lines = header_lines(exchange, url, body);
  if (!WinHttpAddRequestHeaders(r, lines.c_str(), static_cast<DWORD>(lines.size()),
                                WINHTTP_ADDREQ_FLAG_ADD)) {
    return hop;
  }

  void* data = body != nullptr && !body->empty() ? const_cast<unsigned char*>(body->data())
                                                 : WINHTTP_NO_REQUEST_DATA;
  const DWORD length = body != nullptr ? static_cast<DWORD>(body->size()) : 0;
  if (!request.wait([&] {
        return WinHttpSendRequest(r, WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, length, length, 0) &&
               WinHttpReceiveResponse(r, nullptr);
      })) {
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
  while (!head) {
    DWORD available = 0;
    if (!request.wait([&] { return WinHttpQueryDataAvailable(r, &available) != FALSE; })) {
      complete = false;
      break;
    }
    if (available == 0) break;
    if (outcome.body.size() + available > win32::kMaxBodyBytes) return {};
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

// The request object's own time-outs until SetTimeouts: no resolve limit, 60 s to connect,
// 30 s to send and to receive, and their sum for the whole exchange.
struct Settings {
  long resolve_ms = 0;
  long connect_ms = 60000;
  long send_ms = 30000;
  long receive_ms = 30000;
  long total_ms = 120000;
  std::string proxy;
};

class WinHttpRequest final : public Request {
 public:
  bool set_timeouts(int resolve_ms, int connect_ms, int send_ms, int receive_ms) override {
    if (resolve_ms < 0 || connect_ms < 0 || send_ms < 0 || receive_ms < 0) return false;
    Settings& settings = next_settings();
    settings.resolve_ms = resolve_ms;
    settings.connect_ms = connect_ms;
    settings.send_ms = send_ms;
    settings.receive_ms = receive_ms;
    const bool unlimited = connect_ms == 0 || send_ms == 0 || receive_ms == 0;
    settings.total_ms =
        unlimited ? 0 : std::max(resolve_ms, connect_ms) + long{send_ms} + long{receive_ms};
    apply(settings);
    return true;
  }

  bool set_proxy(int setting, std::string_view proxy) override {
    if (setting != kProxySettingProxy || proxy.empty() || has_line_break(proxy) ||
        proxy.find_first_of(" /\\@") != std::string_view::npos) {
      return false;
    }
    Settings& settings = next_settings();
    settings.proxy = std::string(proxy);
    apply(settings);
    return true;
  }

  bool open(std::string_view method, std::string_view url, bool async) override {
    if (async || method.empty() || url.empty() || !parse_url(url).ok ||
        method.find_first_of(" \r\n") != std::string_view::npos) {
      return false;
    }
    // A new request: nothing of an earlier one carries over; settings made since then apply.
    const Settings settings = next_settings();
    exchange_ = {};
    outcome_ = {};
    apply(settings);
    settings_taken_ = true;
    exchange_.method = std::string(method);
    exchange_.url = std::string(url);
    opened_ = true;
    return true;
  }

  bool set_option(int index, std::int64_t value) override {
    // Only redirects may be switched; certificate checks stay on whatever is asked.
    if (index != kOptionEnableRedirects) return false;
    exchange_.follow_redirects = value != 0;
    return true;
  }

  bool set_credentials(std::string_view user, std::string_view password, int flags) override {
    auto credentials = std::make_pair(std::string(user), std::string(password));
    if (flags == kCredentialsForServer) {
      exchange_.server_credentials = std::move(credentials);
    } else if (flags == kCredentialsForProxy) {
      exchange_.proxy_credentials = std::move(credentials);
    } else {
      return false;
    }
    return true;
  }

  bool set_request_header(std::string_view name, std::string_view value) override {
    if (!opened_ || name.empty() || has_line_break(name) || has_line_break(value) ||
        name.find(':') != std::string_view::npos) {
      return false;
    }
    if (same_header_name(name, "Proxy-Authorization")) {
      exchange_.proxy_authorization = Text(value);
      return true;
    }
    auto& headers = exchange_.headers;
    const auto same = std::find_if(headers.begin(), headers.end(), [&](const auto& header) {
      return same_header_name(header.first, name);
    });
    // As the request object does: an empty value takes the header away.
    if (value.empty()) {
      if (same != headers.end()) headers.erase(same);
    } else if (same != headers.end()) {
      same->second = Text(value);
    } else {
      headers.emplace_back(Text(name), Text(value));
    }
    return true;
  }

  bool send_text(std::string_view body) override {
    // A text body goes out as UTF-8, as the callers' "charset=UTF-8" declares.
    const std::string utf8 =
        wide_to_multibyte(multibyte_to_wide(body, local_code_page()), kUtf8CodePage);
    return send_bytes(std::span(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size()));
  }

  bool send_bytes(std::span<const unsigned char> body) override {
    outcome_ = {};
    if (!opened_) return false;
    // An empty body still gives POST and PUT their zero length; other methods send none.
    if (!body.empty() || exchange_.method == "POST" || exchange_.method == "PUT") {
      exchange_.body = Bytes(body.begin(), body.end());
    } else {
      exchange_.body.reset();
    }
    settings_taken_ = true;
    outcome_ = win32::follow_redirects(exchange_, &winhttp_hop);
    // A broken exchange delivers nothing, not even what arrived of it.
    if (!outcome_.ok) outcome_ = {};
    return outcome_.ok;
  }

  Bytes response_body() override { return outcome_.body; }

  Text all_response_headers() override {
    // Without the status line and the blank line that ends the block.
    const std::string_view block = outcome_.header_block;
    const std::size_t first_end = block.find("\r\n");
    if (first_end == std::string_view::npos) return {};
    std::string_view lines = block.substr(first_end + 2);
    while (lines.ends_with("\r\n\r\n")) lines.remove_suffix(2);
    if (lines == "\r\n") return {};
    return Text(lines);
  }

  int status() override { return outcome_.status; }

 private:
  Settings& next_settings() {
    if (settings_taken_) {
      settings_ = {};
      settings_taken_ = false;
    }
    return settings_;
  }

  void apply(const Settings& settings) {
    exchange_.resolve_ms = settings.resolve_ms;
    exchange_.connect_ms = settings.connect_ms;
    exchange_.send_ms = settings.send_ms;
    exchange_.receive_ms = settings.receive_ms;
    exchange_.total_ms = settings.total_ms;
    exchange_.proxy = settings.proxy;
  }

  Settings settings_;
  bool settings_taken_ = false;
  Exchange exchange_;
  bool opened_ = false;
  Outcome outcome_;
};

}  // namespace

std::unique_ptr<Request> create_request() { return std::make_unique<WinHttpRequest>(); }

}  // namespace quillax::platform
