// The readers of JSON and script text into values (json/json_value.h, "reading").
#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <system_error>

#include "json/json_syntax.h"
#include "json/json_value.h"

namespace quillax::json {

namespace {

bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

int hex_value(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Reads `count` hex digits at `p`; -1 when there are not that many.
long hex_run(std::u16string_view s, std::size_t p, int count) {
  if (p + static_cast<std::size_t>(count) > s.size()) return -1;
  long v = 0;
  for (int i = 0; i < count; ++i) {
    const int h = hex_value(s[p + static_cast<std::size_t>(i)]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// The double nearest to a decimal number text of ASCII characters (sign, digits, ".", "e").
// Too large gives Infinity, too small 0, each with the text's sign.
double decimal_value(std::string_view digits) {
  double value = 0;
  const char* first = digits.data();
  const char* last = digits.data() + digits.size();
  const bool negative = first != last && *first == '-';
  // from_chars reads digits, point and exponent; only an out-of-range result falls through to the
  // estimate below, which decides between infinity and zero.
  const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  (void)ptr;
  if (ec != std::errc::result_out_of_range) return value;
  // Out of range: the place of the first significant digit plus the exponent tells which way.
  long place = 0;
  bool seen_point = false;
  bool significant = false;
  long exponent = 0;
  for (const char* p = first; p != last; ++p) {
    const char c = *p;
    if (c == '.') {
      seen_point = true;
    } else if (c == 'e' || c == 'E') {
      long e = 0;
      bool e_negative = false;
      for (const char* q = p + 1; q != last; ++q) {
        if (*q == '-') e_negative = true;
        // The exponent is capped at 100000000, so the long arithmetic cannot overflow on very long
        // exponents.
        if (*q >= '0' && *q <= '9') e = std::min(e * 10 + (*q - '0'), 100000000L);
      }
      exponent = e_negative ? -e : e;
      break;
    } else if (c >= '0' && c <= '9') {
      // place counts integer digits from the first nonzero one, or is minus the zeros after the
      // point before it; "0.001e-400" gives place -2 and a sum of -402, so 0.
      if (!significant && c != '0') significant = true;
      if (significant && !seen_point) ++place;
      if (!significant && seen_point) --place;
    }
  }
  // A positive place plus exponent means a magnitude of at least 1, so out of range there means
  // too large; otherwise it means too small.
  const double magnitude = place + exponent > 0 ? HUGE_VAL : 0.0;
  return negative ? -magnitude : magnitude;
}

// Recursive-descent reader over UTF-16 text that tracks pos_ and the last error message; object
// members and array elements collect on stacks shared across nesting levels.
class Reader {
 public:
  Reader(std::u16string_view text, int max_depth) : s_(text), max_depth_(max_depth) {}

  // Fails on empty or all-space text and when anything but space follows the value; on failure,
  // error gets the offset where reading stopped and the message.
  std::optional<Value> read_document(ReadError* error) {
    skip_space();
    std::optional<Value> v;
    if (pos_ >= s_.size()) {
      fail("Syntax error");
    } else {
      v = read_value(0);
      if (v) {
        skip_space();
        if (pos_ != s_.size()) {
          fail("Expected ';'");
          v.reset();
        }
      }
    }
    if (!v && error != nullptr) {
      error->offset = pos_;
      error->what = what_;
    }
    return v;
  }

 private:
  void skip_space() {
    while (pos_ < s_.size() && is_json_space(s_[pos_])) ++pos_;
  }

  // Returns nullopt, so a caller can record a message and fail in one return statement.
  std::nullopt_t fail(const char* what) {
    what_ = what;
    return std::nullopt;
  }

  bool literal(std::u16string_view word) {
    // substr clamps at the end of the text, so a short tail simply fails to match.
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  std::optional<Value> read_value(int depth) {
    skip_space();
    if (pos_ >= s_.size()) return fail("Syntax error");
    switch (s_[pos_]) {
      case u'{':
        // Depth grows only on entering an object or array, so a top-level container is at depth 1.
        return read_object(depth + 1);
      case u'[':
        return read_array(depth + 1);
      case u'"': {
        std::u16string str;
        if (!read_string(str)) return std::nullopt;
        return Value::string(std::move(str));
      }
      case u't':
        if (literal(u"true")) return Value::boolean(true);
        return fail("Syntax error");
      case u'f':
        if (literal(u"false")) return Value::boolean(false);
        return fail("Syntax error");
      case u'n':
        if (literal(u"null")) return Value::null();
        return fail("Syntax error");
      default:
        // Anything else is tried as a number, which reports a syntax error unless it starts with
        // '-' or a digit.
        return read_number_value();
    }
  }

  std::optional<Value> read_object(int depth) {
    // A depth beyond max_depth_ fails rather than recursing further; with max_depth 0, any object
    // or array fails.
    if (depth > max_depth_) return fail("Out of stack space");
    ++pos_;  // {
    Value obj = Value::object();
    skip_space();
    if (pos_ < s_.size() && s_[pos_] == u'}') {
      ++pos_;
      return obj;
    }
    // Members gather on a stack shared by every object being read, then move in one piece.
    const std::size_t base = members_.size();
    // Created only once there are kLinearNames distinct names; before that, repeats are found by a
    // linear scan over this object's part of the stack.
    std::unique_ptr<std::unordered_map<std::u16string, std::size_t>> seen;
    while (true) {
      skip_space();
      if (pos_ >= s_.size() || s_[pos_] != u'"') return fail("Expected identifier or string");
      std::u16string name;
      if (!read_string(name)) return std::nullopt;
      skip_space();
      if (pos_ >= s_.size() || s_[pos_] != u':') return fail("Expected ':'");
      ++pos_;
      std::optional<Value> member = read_value(depth);
      if (!member) return std::nullopt;
      // A repeated name keeps its first place and takes the last value.
      std::size_t at = members_.size();
      if (seen) {
        const auto it = seen->find(name);
        if (it != seen->end()) at = it->second;
      } else {
        for (std::size_t i = base; i < members_.size(); ++i) {
          if (members_[i].first == name) {
            at = i;
            break;
          }
        }
      }
      // For example, {"a":1,"b":2,"a":3} leaves a first, holding 3, then b.
      if (at < members_.size()) {
        members_[at].second = std::move(*member);
      } else {
        if (seen) seen->emplace(name, at);
        members_.emplace_back(std::move(name), std::move(*member));
        // Once the object holds 16 names, all of them are indexed and later lookups use the map.
        if (!seen && members_.size() - base >= kLinearNames) {
          seen = std::make_unique<std::unordered_map<std::u16string, std::size_t>>();
          for (std::size_t i = base; i < members_.size(); ++i) seen->emplace(members_[i].first, i);
        }
      }
      skip_space();
      if (pos_ >= s_.size()) return fail("Expected '}'");
      if (s_[pos_] == u',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] == u'}') {
        ++pos_;
        // Nested objects have already popped their members, so the range from base to the end
        // belongs to this object alone.
        obj.members().adopt(members_.begin() + static_cast<std::ptrdiff_t>(base), members_.end());
        // Shrinking back to base leaves the stack as the enclosing object found it.
        members_.resize(base);
        return obj;
      }
      return fail("Expected '}'");
    }
  }

  std::optional<Value> read_array(int depth) {
    if (depth > max_depth_) return fail("Out of stack space");
    ++pos_;  // [
    Value arr = Value::array();
    skip_space();
    if (pos_ < s_.size() && s_[pos_] == u']') {
      ++pos_;
      return arr;
    }
    const std::size_t base = elements_.size();
    while (true) {
      std::optional<Value> element = read_value(depth);
      if (!element) return std::nullopt;
      elements_.push_back(std::move(*element));
      skip_space();
      if (pos_ >= s_.size()) return fail("Expected ']'");
      if (s_[pos_] == u',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] == u']') {
        ++pos_;
        auto& out = arr.elements();
        // Elements move in one batch after the closing bracket, with the array sized once.
        out.reserve(elements_.size() - base);
        std::move(elements_.begin() + static_cast<std::ptrdiff_t>(base), elements_.end(),
                  std::back_inserter(out));
        elements_.resize(base);
        return arr;
      }
      return fail("Expected ']'");
    }
  }

  // At the opening quote; leaves pos_ after the closing one.
  bool read_string(std::u16string& out) {
    ++pos_;
    while (true) {
      // Copy the plain run in one piece.
      const std::size_t run = pos_;
      while (pos_ < s_.size()) {
        const char16_t c = s_[pos_];
        // A raw line break ends the run, so an unclosed string reports an error at the break
        // rather than running into the following lines.
        if (c == u'"' || c == u'\\' || c == u'\n' || c == u'\r') break;
        ++pos_;
      }
      out.append(s_.substr(run, pos_ - run));
      if (pos_ >= s_.size() || s_[pos_] == u'\n' || s_[pos_] == u'\r') {
        fail("Unterminated string constant");
        return false;
      }
      if (s_[pos_] == u'"') {
        ++pos_;
        return true;
      }
      // Backslash.
      if (pos_ + 1 >= s_.size()) {
        fail("Unterminated string constant");
        return false;
      }
      const char16_t e = s_[pos_ + 1];
      pos_ += 2;
      switch (e) {
        case u'"':
        case u'\\':
        case u'/':
          out.push_back(e);
          break;
        case u'u': {
          const long v = hex_run(s_, pos_, 4);
          if (v < 0) {
            fail("Expected hexadecimal digit");
            return false;
          }
          out.push_back(static_cast<char16_t>(v));  // a lone surrogate stays one code unit
          pos_ += 4;
          break;
        }
        default:
          // unescape_letter gives 0 for a letter it does not map, so unknown escapes fall through
          // to the error.
          if (const char16_t c = unescape_letter(e); c != 0) {
            out.push_back(c);
            break;
          }
          // Steps back so the error offset points at the escaped character.
          pos_ -= 1;
          fail("Invalid escape");
          return false;
      }
    }
  }

  std::optional<Value> read_number_value() {
    const std::size_t start = pos_;
    if (pos_ < s_.size() && s_[pos_] == u'-') ++pos_;
    if (pos_ >= s_.size() || !is_digit(s_[pos_])) return fail("Syntax error");
    // A leading zero stands alone: "012" reads 0, and the caller then fails on the digits that
    // follow.
    if (s_[pos_] == u'0') {
      ++pos_;
    } else {
      while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_;
    }
    if (pos_ < s_.size() && s_[pos_] == u'.') {
      ++pos_;
      if (pos_ >= s_.size() || !is_digit(s_[pos_])) return fail("Expected digit");
      while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_;
    }
    if (pos_ < s_.size() && (s_[pos_] == u'e' || s_[pos_] == u'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == u'+' || s_[pos_] == u'-')) ++pos_;
      if (pos_ >= s_.size() || !is_digit(s_[pos_])) return fail("Expected digit");
      while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_;
    }
    const std::size_t length = pos_ - start;
    char small[64];
    std::string large;
    char* digits = small;
    // Numbers of up to 64 characters convert in the stack buffer; longer ones use a heap string.
    if (length > sizeof small) {
      large.resize(length);
      digits = large.data();
    }
    for (std::size_t i = 0; i < length; ++i) digits[i] = static_cast<char>(s_[start + i]);
    // from_chars takes no "+" in the exponent.
    std::size_t n = 0;
    // Compacts in place, removing any '+', which can only follow e; "1e+5", for example, becomes
    // "1e5".
    for (std::size_t i = 0; i < length; ++i) {
      if (digits[i] != '+') digits[n++] = digits[i];
    }
    return Value::number(decimal_value(std::string_view(digits, n)));
  }

  // Beyond this many members a name index finds repeated names.
  static constexpr std::size_t kLinearNames = 16;

  std::u16string_view s_;
  int max_depth_;
  std::size_t pos_ = 0;
  std::vector<std::pair<std::u16string, Value>> members_;
  std::vector<Value> elements_;
  const char* what_ = "";
};

}  // namespace

// A fresh Reader for each call, so no position or stack carries over.
std::optional<Value> read_json(std::u16string_view text, int max_depth, ReadError* error) {
  return Reader(text, max_depth).read_document(error);
}

std::optional<Value> read_expression(std::u16string_view text, int max_depth, ReadError* error) {
  // Blank text gives a default Value rather than a syntax error.
  if (is_blank(text)) return Value();
  std::optional<Value> v = read_json(text, max_depth, error);
  // A JSON string is read a second time as JSON, so "\"[1,2]\"" yields the array [1,2]; any other
  // kind is returned as read.
  if (!v || v->kind() != Kind::String) return v;
  const std::u16string& content = v->as_string();
  if (is_blank(content)) return Value();
  std::optional<Value> again = read_json(content, max_depth, error);
  // in_content marks the offset as lying inside the string's content, which is kept in error for
  // reporting.
  if (!again && error != nullptr) {
    error->in_content = true;
    error->content = content;
  }
  return again;
}

std::optional<std::u16string> read_quoted_content(std::u16string_view s) {
  std::u16string out;
  out.reserve(s.size());
  std::size_t p = 0;
  while (p < s.size()) {
    const char16_t c = s[p];
    // An unescaped single quote or line terminator cannot appear inside the quoted text, and it
    // makes the whole content invalid.
    if (c == u'\'' || c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029') {
      return std::nullopt;
    }
    if (c != u'\\') {
      out.push_back(c);
      ++p;
      continue;
    }
    // A trailing lone backslash has nothing to escape.
    if (p + 1 >= s.size()) return std::nullopt;
    const char16_t e = s[p + 1];
    p += 2;
    switch (e) {
      case u'\r':  // a line continuation stands for nothing; CR LF is one line break
        if (p < s.size() && s[p] == u'\n') ++p;
        break;
      case u'\n':
      case u'\u2028':
      case u'\u2029':
        break;
      case u'v':
        out.push_back(u'\v');
        break;
      case u'x': {
        const long v = hex_run(s, p, 2);
        if (v < 0) return std::nullopt;
        out.push_back(static_cast<char16_t>(v));
        p += 2;
        break;
      }
      case u'u': {
        const long v = hex_run(s, p, 4);
        if (v < 0) return std::nullopt;
        out.push_back(static_cast<char16_t>(v));
        p += 4;
        break;
      }
      default:
        if (e >= u'0' && e <= u'7') {
          // Octal escape: up to three digits while the value stays below 256.
          int v = e - u'0';
          // A first digit from 0 to 3 allows two more digits and one from 4 to 7 allows one more,
          // keeping the value at most 255; \377 is 255, while \477 is 39 followed by a literal 7.
          const int more = e <= u'3' ? 2 : 1;
          for (int k = 0; k < more && p < s.size() && s[p] >= u'0' && s[p] <= u'7'; ++k) {
            v = v * 8 + (s[p] - u'0');
            ++p;
          }
          out.push_back(static_cast<char16_t>(v));
        } else if (const char16_t plain = unescape_letter(e); plain != 0) {
          out.push_back(plain);
        } else {
          out.push_back(e);  // any other escaped character stands for itself
        }
    }
  }
  return out;
}

std::optional<double> read_number(std::u16string_view text) {
  // Only text starting with a digit or '-' is tried, so leading space or '+' is rejected; max
  // depth 0 makes any object or array fail.
  if (text.empty() || !(is_digit(text[0]) || text[0] == u'-')) return std::nullopt;
  std::optional<Value> v = read_json(text, 0, nullptr);
  if (!v || v->kind() != Kind::Number) return std::nullopt;
  return v->as_number();
}

namespace {

// The script's white space and line terminators, the space separators of Unicode included.
bool is_script_space(char16_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      // 0x2000 to 0x200A are further space separators, tested as one range.
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

std::optional<double> script_string_to_number(std::u16string_view text) {
  while (!text.empty() && is_script_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_script_space(text.back())) text.remove_suffix(1);
  // Empty or all-space text converts to 0, not to failure.
  if (text.empty()) return 0.0;
  // Hex needs at least one digit after 0x and takes no sign; the value accumulates as a double, so
  // very long hex texts lose precision instead of overflowing.
  if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    double value = 0;
    for (char16_t c : text.substr(2)) {
      const int d = hex_value(c);
      if (d < 0) return std::nullopt;
      value = value * 16 + d;
    }
    return value;
  }
  std::string digits;
  std::size_t pos = 0;
  if (text[0] == u'+' || text[0] == u'-') {
    if (text[0] == u'-') digits.push_back('-');
    pos = 1;
  }
  const std::u16string_view rest = text.substr(pos);
  // Infinity is accepted only whole and case-sensitive, optionally signed; "+Infinity" gives
  // positive infinity.
  if (rest == u"Infinity") {
    return digits.empty() ? std::numeric_limits<double>::infinity()
                          : -std::numeric_limits<double>::infinity();
  }
  // [digits] [. [digits]] [(e|E) [+|-] digits], with at least one digit before the exponent.
  std::size_t mantissa_digits = 0;
  bool point = false;
  // A second point stops the scan, so "1.2.3" is left with trailing text and fails below.
  for (; pos < text.size(); ++pos) {
    const char16_t c = text[pos];
    if (is_digit(c)) {
      ++mantissa_digits;
    } else if (c == u'.' && !point) {
      point = true;
    } else {
      break;
    }
    digits.push_back(static_cast<char>(c));
  }
  // A lone "." or "-" has no mantissa digit and fails, while ".5" and "5." pass.
  if (mantissa_digits == 0) return std::nullopt;
  if (pos < text.size() && (text[pos] == u'e' || text[pos] == u'E')) {
    digits.push_back('e');
    ++pos;
    if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) {
      if (text[pos] == u'-') digits.push_back('-');
      ++pos;
    }
    std::size_t exponent_digits = 0;
    for (; pos < text.size() && is_digit(text[pos]); ++pos, ++exponent_digits) {
      digits.push_back(static_cast<char>(text[pos]));
    }
    // An e with no digits after it fails, as in "1e" or "1e+".
    if (exponent_digits == 0) return std::nullopt;
  }
  // Any character left after the number makes the whole text fail, as in "12px".
  if (pos != text.size()) return std::nullopt;
  return decimal_value(digits);
}

}  // namespace quillax::json
