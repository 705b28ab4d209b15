/*
 * Implements the GBK byte-string helpers. Every scan advances by char_length or unit_length from a
 * character boundary, so matches, cuts and trims land only between characters. find, split and
 * replace_all share find_impl, which tests each boundary with equal_at. four_byte_form_at and
 * append_four_byte_form read and write the same lead-digit-lead-digit numbering.
 */
#include "text/text.h"

#include <algorithm>

#include "text/ascii_case.h"
#include "text/text_source.h"

namespace quillax {

Text bytes_to_text(const Bytes& bytes) {
  // Without a zero byte, the whole array is taken.
  const auto end = std::find(bytes.begin(), bytes.end(), 0);
  return Text(bytes.begin(), end);
}

void cut_at_zero(Bytes& bytes) {
  bytes.erase(std::find(bytes.begin(), bytes.end(), 0), bytes.end());
}

Bytes text_to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace quillax

namespace quillax::text {
namespace {

bool equal_at(std::string_view text, std::size_t pos, std::string_view what, bool ignore_case) {
  // Callers keep pos at most text.size(), so the subtraction cannot wrap; a `what` longer than
  // what is left is simply no match.
  if (what.size() > text.size() - pos) return false;
  if (!ignore_case) return text.compare(pos, what.size(), what) == 0;
  return equal_ignore_case(text.substr(pos, what.size()), what);
}

std::size_t find_impl(std::string_view text, std::string_view what, std::size_t from,
                      bool ignore_case) {
  if (what.empty()) return npos;
  // Advancing by char_length keeps every tried position on a character boundary, so a match never
  // begins on a trail byte; a `from` past the end finds nothing.
  for (std::size_t pos = from; pos < text.size(); pos += char_length(text, pos)) {
    if (equal_at(text, pos, what, ignore_case)) return pos;
  }
  return npos;
}

}  // namespace

std::size_t char_length(std::string_view text, std::size_t pos) {
  // The pos + 1 check makes a lead byte at the very end count as one byte.
  if (pos + 1 < text.size() && is_lead_byte(static_cast<unsigned char>(text[pos])) &&
      is_trail_byte(static_cast<unsigned char>(text[pos + 1]))) {
    return 2;
  }
  return 1;
}

std::size_t unit_length(std::string_view text, std::size_t pos) {
  return four_byte_form_at(text, pos) >= 0 ? kFourByteFormLength : char_length(text, pos);
}

std::string_view head(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t next = end + unit_length(text, end);
    // Stops at the first unit that would pass max_bytes: with a maximum of 4, "a" followed by a
    // four-byte form gives end 1, since 1 + 4 = 5 is over.
    if (next > max_bytes) break;
    end = next;
  }
  return text.substr(0, end);
}

namespace {

// Four-byte forms are numbered lead, digit, lead, digit from 81 30 81 30 (number 0) on; U+10000
// is number 189000 (90 30 81 30), and every code point is that number minus this offset.
constexpr long kFourByteOffset = 189000 - 0x10000;
constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

long four_byte_form_at(std::string_view text, std::size_t pos) {
  // Checking the size first keeps size - 4 from wrapping for texts shorter than four bytes.
  if (text.size() < kFourByteFormLength || pos > text.size() - kFourByteFormLength) return -1;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  if (!is_lead_byte(b(0)) || !is_digit(b(1)) || !is_lead_byte(b(2)) || !is_digit(b(3))) return -1;
  const long number =
      ((b(0) - 0x81L) * 10 + (b(1) - '0')) * 1260 + (b(2) - 0x81L) * 10 + (b(3) - '0');
  const long code_point = number - kFourByteOffset;
  // Forms numbered before those of U+0000 come out negative here (81 30 81 30 gives -123464) and
  // are refused, like anything past U+10FFFF.
  return code_point >= 0 && code_point <= 0x10FFFF ? code_point : -1;
}

void append_four_byte_form(std::string& out, char32_t code_point) {
  long number = static_cast<long>(code_point) + kFourByteOffset;
  char form[kFourByteFormLength];
  // Fills the form from its last byte back, undoing the mixed bases 10, 126, 10 of
  // four_byte_form_at. U+10001 gives 189001, then 1, 0x81, 0 and 0x90, that is 90 30 81 31.
  form[3] = static_cast<char>('0' + number % 10);
  number /= 10;
  form[2] = static_cast<char>(0x81 + number % 126);
  number /= 126;
  form[1] = static_cast<char>('0' + number % 10);
  number /= 10;
  form[0] = static_cast<char>(0x81 + number);
  out.append(form, kFourByteFormLength);
}

std::size_t find(std::string_view text, std::string_view what, std::size_t from) {
  return find_impl(text, what, from, false);
}

std::size_t find_ignore_case(std::string_view text, std::string_view what, std::size_t from) {
  return find_impl(text, what, from, true);
}

std::vector<Text> split(std::string_view text, std::string_view separator) {
  std::vector<Text> pieces;
  if (text.empty()) return pieces;
  if (separator.empty()) {
    pieces.emplace_back(text);
    return pieces;
  }
  std::size_t begin = 0;
  // Each search restarts just past the last separator. "a,,b," split by "," gives "a", "" and "b";
  // the final begin equals the size, so no empty piece follows.
  for (std::size_t at = find(text, separator); at != npos; at = find(text, separator, begin)) {
    pieces.emplace_back(text.substr(begin, at - begin));
    begin = at + separator.size();
  }
  if (begin < text.size()) pieces.emplace_back(text.substr(begin));
  return pieces;
}

Text join(const std::vector<Text>& pieces, std::string_view separator) {
  Text out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i != 0) out.append(separator);
    out.append(pieces[i]);
  }
  return out;
}

Text trim(std::string_view text) {
  // Walk forward so that a trail byte A1 is never mistaken for half a full-width space.
  std::size_t begin = npos;
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t len = char_length(text, pos);
    const bool space = (len == 1 && text[pos] == ' ') ||
                       (len == 2 && text[pos] == '\xA1' && text[pos + 1] == '\xA1');
    if (!space) {
      if (begin == npos) begin = pos;
      end = pos + len;
    }
    pos += len;
  }
  // An empty text, or one that is all spaces, leaves begin unset and gives the empty text. A1 A1
  // followed by "ab " keeps bytes 2 to 4.
  if (begin == npos) return {};
  return Text(text.substr(begin, end - begin));
}

Text replace_all(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return Text(text);
  Text out;
  out.reserve(text.size());
  std::size_t begin = 0;
  for (std::size_t at = find(text, from); at != npos; at = find(text, from, begin)) {
    out.append(text.substr(begin, at - begin));
    out.append(to);
    // Scanning resumes after the replaced text, so matches never overlap and `to` is never
    // searched: "aaa" with "aa" made "b" gives "ba".
    begin = at + from.size();
  }
  out.append(text.substr(begin));
  return out;
}

Text replace_texts(std::string_view text, const std::vector<Replacement>& pairs,
                   std::optional<int> count, int start, bool case_sensitive) {
  Text current(text);
  const std::size_t first = start <= 0 ? 0 : static_cast<std::size_t>(start) - 1;
  if (first >= current.size()) return current;
  for (const Replacement& pair : pairs) {
    if (pair.search.empty()) continue;
    // Step from the beginning so that `first` is judged on a character boundary; a start
    // inside a double-byte character begins the scan at the next character.
    std::size_t pos = 0;
    while (pos < first) pos += char_length(current, pos);
    Text out(current.substr(0, pos));
    int replaced = 0;
    while (pos < current.size()) {
      // replaced is counted per pair, so each pair gets its own `count`. Once that count is
      // reached, the rest of the text is only copied.
      const bool may_replace = !count || replaced < *count;
      if (may_replace && equal_at(current, pos, pair.search, !case_sensitive)) {
        out.append(pair.replacement);
        // The scan jumps past the match, so the same pair never searches a replacement it has just
        // made.
        pos += pair.search.size();
        ++replaced;
        continue;
      }
      const std::size_t len = char_length(current, pos);
      out.append(current, pos, len);
      pos += len;
    }
    current = std::move(out);
  }
  return current;
}

std::string whole_text(const TextSource& source) {
  std::string whole;
  std::string stretch;
  // Each read() starts a new reader from the beginning, and the loop ends when next returns false.
  for (const auto reader = source.read(); reader->next(stretch);) whole += stretch;
  return whole;
}

}  // namespace quillax::text
