#include "http/fetch.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdint>
#include <string>

#include "http/header_text.h"
#include "platform/diagnostics.h"
#include "platform/exchange_scope.h"
#include "text/ascii_case.h"
#include "text/uri.h"

namespace quillax {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::array<std::string_view, 8> kMethods = {"GET",     "POST",   "HEAD",  "PUT",
                                                      "OPTIONS", "DELETE", "TRACE", "CONNECT"};
constexpr int kPost = 1;
constexpr int kDefaultTimeoutMs = 15000;

// One default request header: appended when the marker is nowhere in the header text.
struct DefaultHeader {
  std::string_view marker;
  std::string_view line;  // appended after CR LF; the Referer row is followed by the URL
  bool post_only = false;
};

constexpr DefaultHeader kAccept{"Accept:", "Accept: */*"};
constexpr DefaultHeader kReferer{"Referer:", "Referer: "};
constexpr DefaultHeader kAcceptLanguage{"Accept-Language:", "Accept-Language: zh-cn"};
constexpr DefaultHeader kFormContentType{
    "Content-Type:", "Content-Type: application/x-www-form-urlencoded", true};

int method_index(int method) { return method < 0 || method > 7 ? 0 : method; }

// Appends each row whose marker the text (as extended by the rows before) lacks, in order.
void add_default_headers(Text& headers, std::span<const DefaultHeader> rows, std::string_view url,
                         int method) {
  for (const DefaultHeader& row : rows) {
    if (row.post_only && method != kPost) continue;
    if (text::find_ignore_case(headers, row.marker) != text::npos) continue;
    headers.append(kCrLf).append(row.line);
    if (row.marker == kReferer.marker) headers.append(url);
  }
}

// The "name=value" pairs of the response's "Set-Cookie" lines (name matched exactly), joined
// by "; ". The header text's line ends are CR LF already.
Text collect_response_cookies(std::string_view response_headers) {
  Text cookies;
  for (const Text& line : text::split(response_headers, kCrLf)) {
    if (text_before(line, ": ") != "Set-Cookie") continue;
    const Text pair = text::find(line, ";") == text::npos
                          ? text::trim(text::replace_texts(line, {{"Set-Cookie:", ""}}))
                          : text::trim(text_between(line, "Set-Cookie:", ";"));
    // A pair that would carry a line break into the jar would break every later Cookie line.
    if (has_line_break(pair)) continue;
    cookies += pair;
    cookies += "; ";
  }
  if (cookies.size() >= 2) cookies.resize(cookies.size() - 2);
  return cookies;
}

// The collected response cookies, merged into the caller's cookie variable when asked.
Text finish_cookies(std::string_view response_headers, Text* request_cookies, bool merge) {
  Text cookies = collect_response_cookies(response_headers);
  if (merge && request_cookies != nullptr) {
    return merge_cookie_text(*request_cookies, cookies);
  }
  return cookies;
}

// True for an "https://" URL, the scheme in any case.
bool is_https(std::string_view url) {
  return text::equal_ignore_case(text::split_uri(url).scheme, "https");
}

// The leading decimal digits of a text as an int (0 without any), capped at INT_MAX.
int leading_integer(std::string_view text) {
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = std::min<std::int64_t>(value * 10 + (c - '0'), INT_MAX);
  }
  return static_cast<int>(value);
}

// The proxy text handed to the internet open call.
Text internet_proxy_text(const WinInetOptions& options, bool secure) {
  if (options.socks_proxy) return "SOCKS=" + Text(options.proxy);
  if (secure) return Text(options.proxy);
  return "http=" + Text(options.proxy);
}

// The agent named by a "User-Agent:" line of the header text, or the default agent.
Text internet_user_agent(std::string_view headers) {
  if (text::find_ignore_case(headers, "User-Agent:") == text::npos) {
    return Text(kDefaultUserAgent);
  }
  Text agent = text::trim(text_between(Text(headers) + Text(kCrLf), "User-Agent:", kCrLf));
  if (agent.empty()) agent = header_value_of(headers);
  return agent;
}

// One exchange's line in the diagnostics log, written when the facility returns; the report the
// transport fills meanwhile also goes to the caller's out parameter. Only the method, host, port
// and path (without its query) of the request are told: no header value, no body.
class ExchangeLine {
 public:
  ExchangeLine(std::string_view facility, int method, std::string_view url,
               platform::ExchangeReport* out)
      : facility_(facility), method_(kMethods[method_index(method)]), url_(url), out_(out) {}
  ~ExchangeLine() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start_)
                        .count();
    // A backend without a transport (a test's fake) reports nothing: its status stands.
    if (!report_.reached) {
      report_.ok = failed_before_.empty() && status_ != 0;
      report_.status = status_;
      report_.cause = failed_before_;
    }
    std::string line = "exchange " + std::string(facility_) + " " + std::string(method_) + " " +
                       printable(url_host(url_)) + ":" + std::to_string(url_port(url_)) + " " +
                       printable(path_without_query()) + " status " +
                       std::to_string(report_.status) + " sent " +
                       std::to_string(report_.bytes_sent) + " received " +
                       std::to_string(report_.bytes_received) + " " + std::to_string(ms) + " ms";
    if (report_.reached && report_.reuse_known) line += report_.reused ? " reused" : " new";
    if (!report_.cause.empty() || (report_.reached && !report_.ok)) {
      line += report_.ok ? " note: " : " failed: ";
      line += report_.cause;
    }
    platform::diagnose(line);
    platform::session_answer(report_.status);
    if (out_ != nullptr) *out_ = report_;
  }
  ExchangeLine(const ExchangeLine&) = delete;
  ExchangeLine& operator=(const ExchangeLine&) = delete;

  // What went wrong before the transport ran.
  void failed_before(std::string_view why) { failed_before_ = why; }
  // The status the backend gave, for a backend that reports nothing else.
  void answered(int status) { status_ = status; }

 private:
  Text path_without_query() const {
    Text path = url_path(url_);
    const std::size_t query = path.find('?');
    if (query != Text::npos) path.resize(query);
    return path;
  }
  // Bytes outside printable ASCII as %XX: the log is UTF-8 and one line per exchange.
  static std::string printable(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte > 0x20 && byte < 0x7F && byte != '%') {
        out += c;
      } else {
        out.append({'%', kHex[byte >> 4], kHex[byte & 15]});
      }
    }
    return out;
  }

  std::string_view facility_;
  std::string_view method_;
  std::string_view url_;
  platform::ExchangeReport* out_;
  std::string_view failed_before_;
  int status_ = 0;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  platform::ExchangeReport report_;
  platform::ScopedExchangeReport scope_{report_};
};

}  // namespace

Bytes winhttp_fetch(const platform::RequestFactory& create, std::string_view url,
                    const WinHttpOptions& options) {
  const int method = method_index(options.method);
  ExchangeLine log_line("winhttp_fetch", method, url, options.report);

  std::unique_ptr<platform::Request> owned;
  platform::Request* request = options.request_object;
  if (request == nullptr) {
    if (create) owned = create();
    request = owned.get();
    if (request == nullptr) {
      log_line.failed_before("no request object could be created");
      return {};
    }
  }

  if (options.timeout_seconds != -1) {
    // Seconds beyond what an int of milliseconds holds are capped instead of overflowing.
    const int ms = options.timeout_seconds < 1
                       ? kDefaultTimeoutMs
                       : static_cast<int>(std::min<std::int64_t>(
                             std::int64_t{options.timeout_seconds} * 1000, INT_MAX));
    request->set_timeouts(ms, ms, ms, ms);
  }
  if (!options.proxy.empty()) request->set_proxy(platform::kProxySettingProxy, options.proxy);

  request->open(kMethods[method], url, false);
  if (options.no_redirect) request->set_option(platform::kOptionEnableRedirects, 0);
  // Certificate errors are never switched off: the login carries the seller's password.

  Text headers(options.request_headers);
  if (options.add_default_headers) {
    const Text agent_line = "User-Agent: " + Text(kDefaultUserAgent);
    const DefaultHeader rows[] = {
        kAccept, kReferer, kAcceptLanguage, {"User-Agent:", agent_line}, kFormContentType};
    add_default_headers(headers, rows, url, method);
  }
  if (options.normalize_headers) headers = normalize_header_block(headers);

  if (!options.proxy.empty() && !options.proxy_user.empty()) {
    request->set_credentials(options.proxy_user, options.proxy_password,
                             options.credentials_target);
    if (options.credentials_target == platform::kCredentialsForProxy) {
      const Text pair = Text(options.proxy_user) + ":" + Text(options.proxy_password);
      request->set_request_header("Proxy-Authorization",
                                  "Basic " + base64_encode(text_to_bytes(pair)));
    }
  }

  if (Text* cookies = options.request_cookies; cookies != nullptr) {
    if (!cookies->empty() && text::find_ignore_case(*cookies, "Cookie:") != text::npos) {
      *cookies = text::replace_texts(*cookies, {{"Cookie:", ""}});
    }
    // A line break would end the Cookie line early and smuggle in a header of its own.
    if (!has_line_break(*cookies)) request->set_request_header("Cookie", *cookies);
  }

  if (text::find(headers, kCrLf) == text::npos) {
    const Text name = header_name_of(headers);
    if (!name.empty()) request->set_request_header(name, header_value_of(headers));
  } else {
    for (const Text& line : text::split(headers, kCrLf)) {
      if (line.empty()) continue;
      const Text name = header_name_of(line);
      const Text value = header_value_of(line);
      if (name == "Connection" && value == "keep-alive") continue;
      request->set_request_header(name, value);
    }
  }

  if (!options.body_bytes.empty()) {
    request->send_bytes(options.body_bytes);
  } else if (options.body_source) {
    request->send_text_source(options.body_source);
  } else {
    request->send_text(options.body_text);
  }

  Bytes body = request->take_response_body();
  const Text response_headers = normalize_line_ends(request->all_response_headers());
  if (options.response_headers != nullptr) *options.response_headers = response_headers;
  if (options.status_code != nullptr) *options.status_code = request->status();
  log_line.answered(request->status());

  Text cookies = finish_cookies(response_headers, options.request_cookies, options.merge_cookies);
  if (options.response_cookies != nullptr) *options.response_cookies = std::move(cookies);
  return body;
}

Bytes wininet_fetch(platform::Internet& internet, std::string_view url,
                    const WinInetOptions& options) {
  const platform::ScopedAbortCheck abort(options.abort);
  const platform::ScopedBodyCap cap(options.max_body);
  ExchangeLine log_line("wininet_fetch", options.method, url, options.report);
  Text headers = options.normalize_headers ? normalize_header_block(options.request_headers)
                                           : Text(options.request_headers);
  const int method = method_index(options.method);
  const bool secure = is_https(url);
  const Text agent = internet_user_agent(headers);

  const platform::InternetHandle session =
      options.proxy.empty() ? internet.open(agent, platform::kOpenTypeDirect, "", "")
                            : internet.open(agent, platform::kOpenTypeProxy,
                                            internet_proxy_text(options, secure), "");
  if (session == platform::kNoHandle) {
    log_line.failed_before("no session handle");
    return {};
  }
  const platform::InternetHandle connection =
      internet.connect(session, url_host(url), url_port(url), platform::kServiceHttp);
  if (connection == platform::kNoHandle) {
    log_line.failed_before("no connection handle");
    internet.close(session);
    return {};
  }
  std::uint32_t flags = platform::kFlagReload | platform::kFlagNeedFile;
  if (options.request_cookies != nullptr) flags |= platform::kFlagNoCookies;
  if (options.no_redirect) flags |= platform::kFlagNoAutoRedirect;
  flags |= secure ? platform::kFlagSecure : platform::kFlagIgnoreRedirectToHttps;
  const platform::InternetHandle request =
      internet.open_request(connection, kMethods[method], url_path(url), "HTTP/1.1", flags);
  if (request == platform::kNoHandle) {
    log_line.failed_before("no request handle");
    internet.close(connection);
    internet.close(session);
    return {};
  }
  // No security option is set: no certificate error is ever ignored, and the redirect rules
  // alone decide which redirects cross between HTTP and HTTPS.

  if (options.add_default_headers) {
    if (headers.empty()) headers = "Accept: */*";
    const DefaultHeader rows[] = {kAccept, kReferer, kAcceptLanguage, kFormContentType};
    add_default_headers(headers, rows, url, method);
  }
  // A cookie text with a line break is refused: it would add header lines of its own.
  if (const Text* cookies = options.request_cookies;
      cookies != nullptr && !cookies->empty() && !has_line_break(*cookies)) {
    headers.append(kCrLf);
    if (text::find(*cookies, "Cookie:") == text::npos) headers.append("Cookie: ");
    headers.append(*cookies);
  }

  if (method == 0) {
    internet.send(request, headers, nullptr);
  } else {
    Bytes local_body;
    Bytes& body = options.body_bytes != nullptr ? *options.body_bytes : local_body;
    if (body.empty()) body = text_to_bytes(options.body_text);
    internet.send(request, headers, &body);
  }

  Bytes response = internet.read_all(request);

  // The whole header block, however long: cutting it would lose the cookies it sets.
  Text response_headers(5000, ' ');
  if (Text raw; internet.query_raw_headers(request, raw)) {
    response_headers = normalize_line_ends(raw);
  }

  internet.close(request);
  internet.close(connection);
  internet.close(session);

  if (options.response_headers != nullptr) *options.response_headers = response_headers;
  Text cookies = finish_cookies(response_headers, options.request_cookies, options.merge_cookies);
  if (options.response_cookies != nullptr) *options.response_cookies = std::move(cookies);
  return response;
}

Text url_host(std::string_view url) { return text::ascii_lower(text::split_uri(url).host); }

int url_port(std::string_view url) {
  const text::UriPieces pieces = text::split_uri(url);
  if (!pieces.has_port) return is_https(url) ? 443 : 80;
  return leading_integer(pieces.port);
}

Text url_path(std::string_view url) {
  const std::string_view path = text::split_uri(url).path;
  const std::size_t slash = path.find('/');
  return slash == std::string_view::npos ? Text("/") : Text(path.substr(slash));
}

Text base64_encode(std::span<const unsigned char> bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  Text out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) |
                                (left > 1 ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                (left > 2 ? std::uint32_t{bytes[i + 2]} : 0);
    out.push_back(kAlphabet[(group >> 18) & 63]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(left > 1 ? kAlphabet[(group >> 6) & 63] : '=');
    out.push_back(left > 2 ? kAlphabet[group & 63] : '=');
  }
  return out;
}

}  // namespace quillax
