#include "text/uri.h"

namespace quillax::text {
namespace {

constexpr std::string_view kKeptMarks = "-._~:/?#[]@!$&'()*+,;=";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool starts_escape(std::string_view text, std::size_t pos) {
  return text[pos] == '%' && pos + 2 < text.size() && hex_value(text[pos + 1]) >= 0 &&
         hex_value(text[pos + 2]) >= 0;
}

bool kept(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         kKeptMarks.find(c) != std::string_view::npos;
}

}  // namespace

Text encode_uri(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  Text out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size(); ++pos) {
    const char c = bytes[pos];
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
