/*
 * Decides each step of a redirect walk and checks URL and proxy text. parse_url splits an http(s)
 * URL into scheme, host, port and path, refusing user info, unclosed brackets, bad ports, spaces
 * and line breaks. origin() turns those parts into a key that can be compared, and
 * resolve_location makes a Location value absolute against the URL it came from. next_request uses
 * both to rewrite the request for the next hop, to stop, or to fail. is_proxy_text keeps the proxy
 * rule that the request object and the internet handles share.
 */
#include "platform/net/redirect_rules.h"

#include <algorithm>

#include "text/ascii_case.h"
#include "text/uri.h"

namespace quillax::platform {
namespace {

// Byte by byte: a URL's scheme and host are wire text, not local text.
std::string lowered(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](char c) { return text::ascii_lower(c); });
  return out;
}

}  // namespace

RedirectStep next_request(RedirectedRequest request, int status, const std::string& target,
                          int followed) {
  const UrlParts from = parse_url(request.url);
  const UrlParts to = parse_url(target);
  // A URL that cannot be parsed on either side stops the walk, so the redirect response itself
  // becomes the outcome.
  if (!from.ok || !to.ok) return RedirectStep::stop;
  // Never from https down to http: the redirect itself is the answer.
  if (from.secure && !to.secure) return RedirectStep::stop;
  // followed counts the hops already taken, so with kMaxRedirects at 10 the call with followed 10
  // fails. A downgrade is tested first and stops the walk even then.
  if (followed >= kMaxRedirects) return RedirectStep::fail;
  // As browsers do: 303 turns everything but HEAD into GET, 301 and 302 turn POST into GET;
  // the body and its type go with the method.
  if ((status == 303 && request.method != "HEAD") ||
      ((status == 301 || status == 302) && request.method == "POST")) {
    // POST on a 302 becomes GET without its body or Content-Type; PUT on a 302 keeps both.
    request.method = "GET";
    request.body.reset();
    std::erase_if(request.headers, [](const auto& header) {
      return same_header_name(header.first, "Content-Type");
    });
  }
  if (from.origin() != to.origin()) {
    // A body (a 307 or 308 keeps it) goes to another host only over https.
    if (request.body.has_value() && !to.secure) return RedirectStep::stop;
    // Cookies and credentials stay with the origin they were meant for.
    std::erase_if(request.headers, [](const auto& header) {
      return same_header_name(header.first, "Cookie") ||
             same_header_name(header.first, "Authorization");
    });
    request.server_credentials.reset();
  }
  request.url = target;
  return RedirectStep::follow;
}

std::string UrlParts::origin() const {
  return std::string(secure ? "https" : "http") + "|" + lowered(host) + "|" + std::to_string(port);
}

UrlParts parse_url(std::string_view url) {
  UrlParts parts;
  const text::UriPieces pieces = text::split_uri(url);
  const std::string scheme = lowered(pieces.scheme);
  if (!pieces.has_scheme || (scheme != "http" && scheme != "https")) return parts;
  parts.secure = scheme == "https";
  std::string_view path = pieces.path;
  // The fragment is cut off before the path is stored.
  if (const std::size_t hash = path.find('#'); hash != std::string_view::npos) {
    path = path.substr(0, hash);
  }
  if (pieces.authority.find('@') != std::string_view::npos) return parts;  // no user info in URLs
  // An IPv6 literal's brackets are closed, and only a port may follow them.
  if (pieces.authority.starts_with('[') && !pieces.bracketed) return parts;
  // Text after the host is allowed only when it is a port.
  if (!pieces.after_host.empty() && !pieces.has_port) return parts;
  parts.host = std::string(pieces.host);
  const std::string_view port_text = pieces.port;
  // A host holding a space, backslash or line break would break the URL or request built from it.
  if (parts.host.empty() || has_line_break(parts.host) ||
      parts.host.find_first_of(" \\") != std::string::npos) {
    return parts;
  }
  parts.port = parts.secure ? 443 : 80;
  if (!port_text.empty()) {
    // At most five digits, so stoi never sees text too large for an int; "0" and "70000" pass here
    // and are refused just below.
    if (port_text.size() > 5 || !std::all_of(port_text.begin(), port_text.end(),
                                             [](char c) { return c >= '0' && c <= '9'; })) {
      return parts;
    }
    parts.port = std::stoi(std::string(port_text));
    if (parts.port < 1 || parts.port > 65535) return parts;
  }
  // An empty path becomes "/", and a bare query "?a=1" becomes "/?a=1".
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
  // A Location that is already an absolute http(s) URL is returned unchanged.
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
  // The port is always written, even the default one.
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
  return text::equal_ignore_case(a, b);
}

bool has_line_break(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

bool is_proxy_text(std::string_view proxy) {
  // At most one prefix is removed, and the match is case-sensitive.
  for (const std::string_view kind : {"http=", "SOCKS="}) {
    if (proxy.starts_with(kind)) {
      proxy.remove_prefix(kind.size());
      break;
    }
  }
  // The last colon splits the text, so an IPv6 host keeps its own colons: "[::1]:8080" gives host
  // "[::1]" and port "8080".
  const std::size_t colon = proxy.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view host = proxy.substr(0, colon);
  const std::string_view port = proxy.substr(colon + 1);
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto name_char = [&](char c) {
    const char l = text::ascii_lower(c);
    return digit(c) || (l >= 'a' && l <= 'z') || c == '-' || c == '.' || c == '_';
  };
  const auto ipv6_char = [&](char c) {
    const char l = text::ascii_lower(c);
    return digit(c) || (l >= 'a' && l <= 'f') || c == ':' || c == '.';
  };
  bool host_ok = false;
  // Inside brackets there must be at least one colon and only hex digits, colons and dots; "[]"
  // falls to the name branch and is refused there.
  if (host.size() > 2 && host.starts_with('[') && host.ends_with(']')) {
    host = host.substr(1, host.size() - 2);
    host_ok = host.find(':') != std::string_view::npos &&
              std::all_of(host.begin(), host.end(), ipv6_char);
  } else {
    host_ok = !host.empty() && std::all_of(host.begin(), host.end(), name_char);
  }
  // Up to five digits keeps stoi in range; the range check follows.
  if (!host_ok || port.empty() || port.size() > 5 ||
      !std::all_of(port.begin(), port.end(), digit)) {
    return false;
  }
  const int number = std::stoi(std::string(port));
  return number >= 1 && number <= 65535;
}

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace quillax::platform
