/*
 * Splits URLs into views: first at "://", then at the first "/", "?" or "#", then at a bracketed
 * host or the first ":". It also encodes and decodes percent escapes byte by byte. encode_uri and
 * decode_percent share starts_escape, so a "%XX" that one leaves alone is exactly the one the
 * other decodes.
 */
#include "text/uri.h"

namespace quillax::text {
namespace {

// These are RFC 3986's unreserved marks and both delimiter sets. '%' is absent, so starts_escape
// alone decides whether it stays.
constexpr std::string_view kKeptMarks = "-._~:/?#[]@!$&'()*+,;=";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool starts_escape(std::string_view text, std::size_t pos) {
  // Both hex digits must be present, so a "%4" at the end is no escape; pos itself must lie inside
  // the text.
  return text[pos] == '%' && pos + 2 < text.size() && hex_value(text[pos + 1]) >= 0 &&
         hex_value(text[pos + 2]) >= 0;
}

bool kept(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         kKeptMarks.find(c) != std::string_view::npos;
}

}  // namespace

UriPieces split_uri(std::string_view url) {
  UriPieces pieces;
  std::string_view rest = url;
  if (const std::size_t marker = url.find("://"); marker != std::string_view::npos) {
    pieces.has_scheme = true;
    pieces.scheme = url.substr(0, marker);
    rest = url.substr(marker + 3);
  }
  const std::size_t path_at = rest.find_first_of("/?#");
  pieces.authority = rest.substr(0, path_at);
  if (path_at != std::string_view::npos) pieces.path = rest.substr(path_at);
  const std::string_view authority = pieces.authority;
  const std::size_t close =
      authority.starts_with('[') ? authority.find(']') : std::string_view::npos;
  if (close != std::string_view::npos) {
    pieces.bracketed = true;
    pieces.host = authority.substr(1, close - 1);
    pieces.after_host = authority.substr(close + 1);
  } else {
    const std::size_t colon = authority.find(':');
    pieces.host = authority.substr(0, colon);
    if (colon != std::string_view::npos) pieces.after_host = authority.substr(colon);
  }
  if (pieces.after_host.starts_with(':')) {
    pieces.has_port = true;
    pieces.port = pieces.after_host.substr(1);
  }
  return pieces;
}

Text encode_uri(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  Text out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size(); ++pos) {
    const char c = bytes[pos];
    // For "a b%2", "a" and "b" stay, the space gives %20, and the final '%', lacking two digits,
    // gives %25: "a%20b%252".
    if (kept(c) || starts_escape(bytes, pos)) {
      out.push_back(c);
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    out.push_back('%');
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0xF]);
  }
  return out;
}

Text decode_percent(std::string_view text) {
  Text out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    if (starts_escape(text, pos)) {
      out.push_back(static_cast<char>(hex_value(text[pos + 1]) * 16 + hex_value(text[pos + 2])));
      pos += 2;
    } else {
      out.push_back(text[pos]);
    }
  }
  return out;
}

}  // namespace quillax::text
