// The writers of values as JSON and script text (json/json_value.h, "writing").
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "json/json_syntax.h"
#include "json/json_value.h"

namespace quillax::json {

// Takes the shortest round-trip scientific digits and places the decimal point itself. Example:
// 123.45 gives "1.2345e+02", digits "12345", k 5, place 3, so "123.45"; 1e21 gives place 22, so
// "1e+21"; 1e-6 gives place -5, so "0.000001"; 1e-7 gives place -6, so "1e-7".
std::string number_text(double n) {
  if (std::isnan(n)) return "NaN";
  if (std::isinf(n)) return n < 0 ? "-Infinity" : "Infinity";
  // -0 compares equal to 0, so it also gives "0".
  if (n == 0) return "0";
  char buf[64];
  // With a format but no precision, to_chars writes the shortest digits that read back to the same
  // double.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n, std::chars_format::scientific);
  (void)ec;
  // buf: [-]d[.ddd]e(+|-)xx
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  // from_chars does not accept a leading '+', so it is skipped; a '-' is kept so that the exponent
  // parses as negative. For example, "+02" reads as 2.
  std::from_chars(sci.data() + e_pos + (sci[e_pos + 1] == '+' ? 2 : 1), sci.data() + sci.size(),
                  exponent);
  const int k = static_cast<int>(digits.size());
  const int place = exponent + 1;  // the decimal point sits after `place` digits
  // Whole numbers are padded with zeros: 1.5e3 gives digits "15" and place 4, so "1500".
  if (k <= place && place <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(place - k), '0');
  } else if (0 < place && place <= 21) {
    out.append(digits, 0, static_cast<std::size_t>(place));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(place));
  } else if (-6 < place && place <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-place), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (k > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.push_back(place - 1 < 0 ? '-' : '+');
    // The exponent is written without leading zeros, so "e-07" comes out as "e-7".
    out += std::to_string(std::abs(place - 1));
  }
  return out;
}

namespace {

// Characters the writer puts as \u escapes besides the short ones.
bool needs_unicode_escape(char16_t c) {
  // Control characters that have no short escape letter, such as 0x01, also come here.
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x600 && c <= 0x604) ||
         c == 0x70F || c == 0x17B4 || c == 0x17B5 || (c >= 0x200C && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202F) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || c >= 0xFFF0;
}

void append_ascii(std::u16string& out, std::string_view s) {
  for (char c : s) out.push_back(static_cast<char16_t>(c));
}

void write_string(std::u16string_view s, std::u16string& out) {
  out.push_back(u'"');
  write_string_content(s, out, true);
  out.push_back(u'"');
}

}  // namespace

void write_string_content(std::u16string_view s, std::u16string& out, bool markers) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (char16_t c : s) {
    if (c == u'"' || c == u'\\') {
      out.push_back(u'\\');
      out.push_back(c);
      continue;
    }
    if (c == kMarker && markers) {
      out.push_back(u'\\');
      continue;
    }
    if (const char16_t letter = c < 0x20 ? escape_letter(c) : 0; letter != 0) {
      out.push_back(u'\\');
      out.push_back(letter);
      continue;
    }
    if (needs_unicode_escape(c)) {
      out += u"\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(c >> shift) & 0xF]);
    } else {
      out.push_back(c);
    }
  }
}

void write_json(const Value& v, std::u16string& out) {
  switch (v.kind()) {
    case Kind::Missing:
      return;
    case Kind::Null:
      out += u"null";
      return;
    case Kind::Boolean:
      out += v.as_boolean() ? u"true" : u"false";
      return;
    case Kind::Number:
      // JSON has no form for NaN or Infinity, so these are written as null.
      if (std::isfinite(v.as_number())) {
        append_ascii(out, number_text(v.as_number()));
      } else {
        out += u"null";
      }
      return;
    case Kind::String:
      write_string(v.as_string(), out);
      return;
    case Kind::Array: {
      out.push_back(u'[');
      bool first = true;
      for (const Value& e : v.elements()) {
        if (!first) out.push_back(u',');
        first = false;
        // A hole is written as null so that later elements keep their positions.
        if (e.is_missing()) {
          out += u"null";
        } else {
          write_json(e, out);
        }
      }
      out.push_back(u']');
      return;
    }
    case Kind::Object: {
      out.push_back(u'{');
      bool first = true;
      for (const auto& [name, member] : v.members()) {
        // A missing member is skipped before `first` changes, so no stray comma appears.
        if (member.is_missing()) continue;
        if (!first) out.push_back(u',');
        first = false;
        write_string(name, out);
        out.push_back(u':');
        write_json(member, out);
      }
      out.push_back(u'}');
      return;
    }
  }
}

// Unlike write_json, non-finite numbers come out as "NaN" or "Infinity". Nested arrays flatten:
// [1,[2,3]] gives "1,2,3".
void write_plain(const Value& v, std::u16string& out) {
  switch (v.kind()) {
    case Kind::Missing:
    case Kind::Null:
      return;
    case Kind::Boolean:
      out += v.as_boolean() ? u"true" : u"false";
      return;
    case Kind::Number:
      append_ascii(out, number_text(v.as_number()));
      return;
    case Kind::String:
      out += v.as_string();
      return;
    case Kind::Array: {
      bool first = true;
      for (const Value& e : v.elements()) {
        if (!first) out.push_back(u',');
        first = false;
        write_plain(e, out);
      }
      return;
    }
    case Kind::Object:
      out += u"[object Object]";
      return;
  }
}

namespace {

// A marker in a member name counts as well, because names also go through write_string.
bool holds_marker(const Value& v) {
  switch (v.kind()) {
    case Kind::String:
      return v.as_string().find(kMarker) != std::u16string::npos;
    case Kind::Array:
      return std::any_of(v.elements().begin(), v.elements().end(), holds_marker);
    case Kind::Object:
      return std::any_of(v.members().begin(), v.members().end(), [](const auto& m) {
        return m.first.find(kMarker) != std::u16string::npos || holds_marker(m.second);
      });
    default:
      return false;
  }
}

// A copy as it reads back from its JSON text, strings not read again.
Value copy_as_written(const Value& v) {
  switch (v.kind()) {
    case Kind::Missing:
    case Kind::Null:
      return Value::null();
    case Kind::Number: {
      const double n = v.as_number();
      if (!std::isfinite(n)) return Value::null();
      // -0 becomes +0, as number_text writes both as "0".
      return Value::number(n == 0 ? 0.0 : n);
    }
    case Kind::Array: {
      Value out = Value::array();
      out.elements().reserve(v.elements().size());
      for (const Value& e : v.elements()) out.elements().push_back(copy_as_written(e));
      return out;
    }
    case Kind::Object: {
      Value out = Value::object();
      for (const auto& [name, member] : v.members()) {
        if (!member.is_missing()) out.members().set(name, copy_as_written(member));
      }
      return out;
    }
    default:
      return v;
  }
}

}  // namespace

// There are three paths: a value that holds markers goes through its written text, a string is
// read as JSON, and anything else is copied as written.
Value reread(const Value& v, int max_depth) {
  if (v.is_missing()) return Value();
  if (holds_marker(v)) {
    // Markers turn into backslashes in the text, which then read as escapes: go by the text.
    std::u16string text;
    write_json(v, text);
    // Without an error sink, a failed reading only turns the result into null.
    std::optional<Value> back = read_expression(text, max_depth, nullptr);
    return back ? std::move(*back) : Value::null();
  }
  if (v.kind() == Kind::String) {
    const std::u16string& content = v.as_string();
    // Blank content, including the empty string, gives Missing.
    if (is_blank(content)) return Value();
    // The content itself is read as JSON: "[1]" gives an array, while "abc" fails and gives null.
    std::optional<Value> back = read_json(content, max_depth, nullptr);
    return back ? std::move(*back) : Value::null();
  }
  return copy_as_written(v);
}

}  // namespace quillax::json
