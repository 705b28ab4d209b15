/*
 * Helpers for HTTP header blocks and cookie strings, built on the text:: split, find, trim and
 * join calls. Header lines are brought to CR LF and capitalised names before header_name_of and
 * header_value_of cut them at the first colon. Cookie text is split at "; " and matched by
 * cookie_name_of. merge_cookie_text tidies both of its inputs first and finishes with join_unique.
 */
#include "http/header_text.h"

#include <string_view>
#include <unordered_set>

namespace quillax {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kCookieSeparator = "; ";
// "#引号" (GBK) in a marker of text_between stands for a double quote.
constexpr std::string_view kQuoteMarker = "#\xD2\xFD\xBA\xC5";
constexpr std::string_view kDeleted = "=deleted";

// Trims in place and makes a trailing ";" a full "; " separator.
void tidy_cookie_text(Text& cookies) {
  cookies = text::trim(cookies);
  // A closing ";" gains its space, so splitting at "; " cuts the last pair the same way as the
  // others.
  if (cookies.ends_with(';')) cookies.push_back(' ');
}

}  // namespace

Text capitalize_first(std::string_view text) {
  Text out(text);
  // Subtracting 32 maps ASCII 'a'..'z' onto 'A'..'Z'; any other byte, including the lead byte of a
  // multi-byte character, is left unchanged.
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
  return out;
}

Text normalize_line_ends(std::string_view text) {
  Text out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out.append(kCrLf);
      // A CR directly followed by LF counts as one line end: "a\r\nb\rc\n" becomes
      // "a\r\nb\r\nc\r\n", with no doubled break.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out.append(kCrLf);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool has_line_break(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

Text normalize_header_block(std::string_view header_text) {
  std::vector<Text> kept;
  for (Text& line : text::split(header_text, kCrLf)) {
    const std::size_t colon = text::find(line, ":");
    // A line without a colon, such as a status line or an empty piece, is dropped from the result.
    if (colon == text::npos) continue;
    // Each "-"-separated word of the name gets an upper-case first letter; nothing else moves.
    bool word_start = true;
    // Steps by whole characters so a multi-byte name character is never split; the one-byte
    // replace keeps the line's length, so colon stays valid. "content-type: x" becomes
    // "Content-Type: x".
    for (std::size_t pos = 0; pos < colon; pos += text::char_length(line, pos)) {
      if (word_start) line.replace(pos, 1, capitalize_first(line.substr(pos, 1)));
      word_start = line[pos] == '-';
    }
    kept.push_back(std::move(line));
  }
  return text::join(kept, kCrLf);
}

Text header_name_of(std::string_view line) {
  const std::size_t colon = text::find(line, ":");
  if (colon == text::npos) return {};
  return text::trim(line.substr(0, colon));
}

Text header_value_of(std::string_view line) {
  const std::size_t colon = text::find(line, ":");
  if (colon == text::npos) return {};
  return text::trim(line.substr(colon + 1));
}

Text text_before(std::string_view text, std::string_view separator) {
  const std::size_t at = text::find(text, separator);
  if (at == text::npos) return {};
  return Text(text.substr(0, at));
}

Text text_between(std::string_view text, std::string_view start_marker,
                  std::string_view end_marker) {
  const Text start = text::replace_all(start_marker, kQuoteMarker, "\"");
  const Text end = text::replace_all(end_marker, kQuoteMarker, "\"");
  const std::size_t at = text::find(text, start);
  if (at == text::npos) return {};
  // The end marker is searched only after the start marker: text_between("id=[42]", "[", "]")
  // finds at 3, from 4, until 6 and returns "42".
  const std::size_t from = at + start.size();
  const std::size_t until = text::find(text, end, from);
  if (until == text::npos) return {};
  return Text(text.substr(from, until - from));
}

Text cookie_name_of(std::string_view pair) {
  const std::size_t eq = text::find(pair, "=");
  return text::trim(eq == text::npos ? pair : pair.substr(0, eq));
}

bool has_cookie_named(const std::vector<Text>& pairs, std::string_view name) {
  for (const Text& pair : pairs) {
    if (cookie_name_of(pair) == name) return true;
  }
  return false;
}

Text join_unique(std::string_view text, std::string_view separator) {
  // Looked up by hash: a server may set thousands of cookies, and a quadratic scan over them
  // would freeze the window at every exchange.
  std::vector<Text> taken;
  std::unordered_set<std::string_view> seen;
  const std::vector<Text> pieces = text::split(text, separator);
  seen.reserve(pieces.size());
  for (const Text& piece : pieces) {
    // insert reports false for a repeat, so the first occurrence keeps its place; the views point
    // into pieces, which outlives seen.
    if (seen.insert(piece).second) taken.push_back(piece);
  }
  return text::join(taken, separator);
}

int index_in_list(const std::vector<Text>& list, std::string_view item) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Positions count from 1, so the value 0 is never returned.
    if (list[i] == item) return static_cast<int>(i) + 1;
  }
  return -1;
}

Text merge_cookie_text(Text& old_cookies, Text& new_cookies) {
  tidy_cookie_text(old_cookies);
  tidy_cookie_text(new_cookies);
  std::vector<Text> merged = text::split(new_cookies, kCookieSeparator);
  // The names taken so far, by hash (see join_unique).
  std::unordered_set<Text> names;
  names.reserve(merged.size());
  // The response's names are taken first, so for a name present in both inputs the new pair wins.
  for (const Text& pair : merged) names.insert(cookie_name_of(pair));
  for (Text& pair : text::split(old_cookies, kCookieSeparator)) {
    if (names.insert(cookie_name_of(pair)).second) merged.push_back(std::move(pair));
  }
  std::vector<Text> live;
  for (Text& pair : merged) {
    // Dropping deleted pairs after the name matching lets a deletion hide the old pair as well:
    // old "a=1; b=2" and new "b=deleted; c=3" give "c=3; a=1".
    if (!pair.ends_with(kDeleted)) live.push_back(std::move(pair));
  }
  // Pairs from the response are not checked against each other by name, so join_unique still
  // removes exact repeats among them before the result is stored in old_cookies.
  old_cookies = join_unique(text::join(live, kCookieSeparator), kCookieSeparator);
  return old_cookies;
}

}  // namespace quillax
