#include "platform/win32/transfer.h"

#include <algorithm>
#include <atomic>
#include <windows.h>

namespace quillax::platform::win32 {
namespace {

std::atomic<bool> g_reuse{true};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

}  // namespace

Outcome follow_redirects(const Exchange& exchange, const HopFunction& hop_function) {
  Exchange current = exchange;
  long total_ms = current.total_ms;
  if (total_ms <= 0 || total_ms > kMaxExchangeMs) total_ms = kMaxExchangeMs;
  const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(total_ms);

  for (int hops = 0;; ++hops) {
    if (millis_left(deadline) == 0) return {};
    Hop hop = hop_function(current, deadline);
    if (!hop.outcome.ok || !current.follow_redirects || !is_redirect(hop.outcome.status) ||
        hop.location.empty()) {
      return std::move(hop.outcome);
    }
    const std::string target = resolve_location(current.url, hop.location);
    const UrlParts from = parse_url(current.url);
    const UrlParts to = parse_url(target);
    if (!to.ok) return std::move(hop.outcome);
    // Never from https down to http: the redirect itself is the answer.
    if (from.secure && !to.secure) return std::move(hop.outcome);
    if (hops == kMaxRedirects) return {};
    const int status = hop.outcome.status;
    if ((status == 303 && current.method != "HEAD") ||
        ((status == 301 || status == 302) && current.method == "POST")) {
      current.method = "GET";
      current.body.reset();
      std::erase_if(current.headers, [](const auto& header) {
        return same_header_name(header.first, "Content-Type");
      });
    }
    if (from.origin() != to.origin()) {
      // A body (a 307 or 308 keeps it) goes to another host only over https.
      if (current.body.has_value() && !to.secure) return std::move(hop.outcome);
      // Cookies and credentials stay with the origin they were meant for.
      std::erase_if(current.headers, [](const auto& header) {
        return same_header_name(header.first, "Cookie") ||
               same_header_name(header.first, "Authorization");
      });
      current.server_credentials.reset();
    }
    current.url = target;
  }
}

std::string UrlParts::origin() const {
  return std::string(secure ? "https" : "http") + "|" + lowered(host) + "|" + std::to_string(port);
}

UrlParts parse_url(std::string_view url) {
  UrlParts parts;
  const std::string scheme = lowered(url.substr(0, url.find("://")));
  if (url.find("://") == std::string_view::npos || (scheme != "http" && scheme != "https")) {
    return parts;
  }
  parts.secure = scheme == "https";
  std::string_view rest = url.substr(url.find("://") + 3);
  const std::size_t path_at = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, path_at);
  std::string_view path = path_at == std::string_view::npos ? "" : rest.substr(path_at);
  if (const std::size_t hash = path.find('#'); hash != std::string_view::npos) {
    path = path.substr(0, hash);
  }
  if (authority.find('@') != std::string_view::npos) return parts;  // no user info in URLs
  std::string_view port_text;
  if (authority.starts_with("[")) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return parts;
    parts.host = std::string(authority.substr(1, close - 1));
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (!after.starts_with(":")) return parts;
      port_text = after.substr(1);
    }
  } else {
    const std::size_t colon = authority.find(':');
    parts.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
  }
  if (parts.host.empty() || has_line_break(parts.host) ||
      parts.host.find_first_of(" \\") != std::string::npos) {
    return parts;
  }
  parts.port = parts.secure ? 443 : 80;
  if (!port_text.empty()) {
    if (port_text.size() > 5 || !std::all_of(port_text.begin(), port_text.end(),
                                             [](char c) { return c >= '0' && c <= '9'; })) {
      return parts;
    }
    parts.port = std::stoi(std::string(port_text));
    if (parts.port < 1 || parts.port > 65535) return parts;
  }
  parts.path =
      path.empty() ? "/" : (path.starts_with("?") ? "/" + std::string(path) : std::string(path));
  if (has_line_break(parts.path) || parts.path.find(' ') != std::string::npos) return parts;
  parts.ok = true;
  return parts;
}

std::string resolve_location(std::string_view base, std::string_view location) {
  while (!location.empty() && (location.front() == ' ' || location.front() == '\t')) {
    location.remove_prefix(1);
  }
  while (!location.empty() && (location.back() == ' ' || location.back() == '\t')) {
    location.remove_suffix(1);
  }
  if (location.empty() || has_line_break(location)) return {};
  if (parse_url(location).ok) return std::string(location);
  const UrlParts from = parse_url(base);
  if (!from.ok || location.find("://") != std::string_view::npos) return {};
  const std::string scheme = from.secure ? "https:" : "http:";
  if (location.starts_with("//")) return scheme + std::string(location);
  std::string authority;
  if (from.host.find(':') != std::string::npos) {
    authority.append("[").append(from.host).append("]");
  } else {
    authority.append(from.host);
  }
  authority.append(":").append(std::to_string(from.port));
  std::string path;
  if (location.starts_with("/")) {
    path = location;
  } else if (location.starts_with("?")) {
    path = from.path.substr(0, from.path.find('?')) + std::string(location);
  } else {
    const std::string base_path = from.path.substr(0, from.path.find('?'));
    path = base_path.substr(0, base_path.rfind('/') + 1) + std::string(location);
  }
  std::string absolute = scheme;
  absolute.append("//").append(authority).append(path);
  return absolute;
}

bool same_header_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return lower(x) == lower(y); });
}

bool has_line_break(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::wstring widen_header_text(std::string_view bytes) {
  std::wstring out;
  if (bytes.empty()) return out;
  const int needed =
      MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (needed <= 0) return out;
  out.resize(static_cast<std::size_t>(needed));
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), needed);
  return out;
}

Text narrow_header_text(std::wstring_view wide) {
  Text out;
  if (wide.empty()) return out;
  const int needed = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return out;
  out.resize(static_cast<std::size_t>(needed));
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), out.data(), needed,
                      nullptr, nullptr);
  return out;
}

std::wstring widen_ascii(std::string_view text) { return std::wstring(text.begin(), text.end()); }

long millis_left(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : std::max<long>(1, static_cast<long>(left.count()));
}

long phase_limit(long limit_ms, Deadline deadline) {
  const long left = millis_left(deadline);
  if (left == 0) return 1;
  return limit_ms <= 0 ? left : std::min(limit_ms, left);
}

void set_connection_reuse(bool reuse) { g_reuse.store(reuse); }
bool connection_reuse() { return g_reuse.load(); }

}  // namespace quillax::platform::win32
