// Values' texts to and from local text (json/json_value.h, "local text").
#include <algorithm>

#include "json/json_value.h"
#include "platform/codepage.h"
#include "text/utf8.h"

namespace quillax::json {

// Conversions pass only the stretch from the first to the last non-ASCII character through the
// code-page seam: ASCII before a character boundary converts to itself.

std::u16string to_wide(std::string_view local) {
  std::u16string out;
  const auto high = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
  const auto first = std::find_if(local.begin(), local.end(), high);
  if (first == local.end()) {
    out.resize(local.size());
    for (std::size_t i = 0; i < local.size(); ++i) out[i] = static_cast<char16_t>(local[i]);
    return out;
  }
  const auto last = std::find_if(local.rbegin(), local.rend(), high).base();  // one past it
  const std::size_t begin = static_cast<std::size_t>(first - local.begin());
  // A lead byte's trail byte may be ASCII: take one byte more.
  const std::size_t end =
      std::min(local.size(), static_cast<std::size_t>(last - local.begin()) + 1);
  std::u16string middle =
      platform::multibyte_to_wide(local.substr(begin, end - begin), platform::local_code_page());
  if (begin == 0 && end == local.size()) return middle;
  out.reserve(local.size());
  for (std::size_t i = 0; i < begin; ++i) out.push_back(static_cast<char16_t>(local[i]));
  out += middle;
  for (std::size_t i = end; i < local.size(); ++i) out.push_back(static_cast<char16_t>(local[i]));
  return out;
}

std::string to_local(std::u16string_view wide, bool keep) {
  std::string out;
  const auto high = [](char16_t c) { return c >= 0x80; };
  const auto first = std::find_if(wide.begin(), wide.end(), high);
  if (first == wide.end()) {
    out.resize(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) out[i] = static_cast<char>(wide[i]);
    return out;
  }
  const auto last = std::find_if(wide.rbegin(), wide.rend(), high).base();
  const std::size_t begin = static_cast<std::size_t>(first - wide.begin());
  const std::size_t end = static_cast<std::size_t>(last - wide.begin());
  const std::u16string_view middle = wide.substr(begin, end - begin);
  // The converted middle becomes the text itself, the plain ends put around it: a long text is
  // never held twice over.
  out = keep ? platform::wide_to_multibyte_keeping(middle, platform::local_code_page())
             : platform::wide_to_multibyte(middle, platform::local_code_page());
  if (begin > 0) {
    std::string head(begin, '\0');
    for (std::size_t i = 0; i < begin; ++i) head[i] = static_cast<char>(wide[i]);
    out.insert(0, head);
  }
  for (std::size_t i = end; i < wide.size(); ++i) out.push_back(static_cast<char>(wide[i]));
  return out;
}

bool is_utf8_beyond_ascii(std::string_view text) {
  bool beyond = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    beyond = true;
    const std::size_t length = text::utf8_char_at(text, pos).length;
    if (length == 0) return false;
    pos += length;
  }
  return beyond;
}

}  // namespace quillax::json
