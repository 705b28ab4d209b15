/*
 * Turns path text into steps and follows steps through a document's data. parse_steps reads a
 * leading name or bracket, then dotted names and brackets. make_step marks canonical decimal names
 * as array indexes, and index_step sends bracketed numbers through it. look follows steps through
 * whichever form the engine holds, reading the compact form in place. resolve uses look to decide
 * whether a path's first name is the root name, and drops that step when it is.
 */
#include "json/json_path.h"

#include <algorithm>
#include <utility>

namespace quillax::json {
namespace {

// Largest array index (2^32 - 2); a larger number names an ordinary member.
constexpr unsigned long long kMaxArrayIndex = 4294967294ULL;

bool is_name_start(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u'$' ||
         c >= 0x80;
}
bool is_name_char(char16_t c) { return is_name_start(c) || (c >= u'0' && c <= u'9'); }
bool is_space(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

Step make_step(std::u16string name) {
  Step s;
  s.name = std::move(name);
  const std::u16string& n = s.name;
  // Canonical decimal only: at most 10 digits and no leading zero except "0" itself, so "07" stays
  // a plain member name while "7" becomes index 7.
  if (!n.empty() && n.size() <= 10 &&
      std::all_of(n.begin(), n.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }) &&
      (n.size() == 1 || n[0] != u'0')) {
    unsigned long long v = 0;
    for (char16_t c : n) v = v * 10 + static_cast<unsigned>(c - u'0');
    // Ten digits can reach 9999999999, above the limit; "4294967295", for example, stays a name.
    if (v <= kMaxArrayIndex) {
      s.is_index = true;
      s.index = static_cast<std::size_t>(v);
    }
  }
  return s;
}

Step index_step(long long index) {
  std::u16string name;
  // A negative number gives text such as "-1", which fails the digit test and becomes a member
  // name.
  for (char c : std::to_string(index)) name.push_back(static_cast<char16_t>(c));
  return make_step(std::move(name));
}

std::optional<std::vector<Step>> parse_steps(std::u16string_view p) {
  std::vector<Step> steps;
  steps.reserve(4);
  std::size_t i = 0;
  const auto read_name = [&]() -> bool {
    if (i >= p.size() || !is_name_start(p[i])) return false;
    const std::size_t start = i;
    while (i < p.size() && is_name_char(p[i])) ++i;
    steps.push_back(make_step(std::u16string(p.substr(start, i - start))));
    return true;
  };
  const auto read_bracket = [&]() -> bool {
    ++i;  // [
    while (i < p.size() && is_space(p[i])) ++i;
    if (i >= p.size()) return false;
    if (p[i] == u'\'' || p[i] == u'"') {
      const char16_t quote = p[i];
      const std::size_t start = ++i;
      while (i < p.size() && p[i] != quote) i += p[i] == u'\\' ? 2 : 1;
      if (i >= p.size()) return false;
      std::u16string_view inner = p.substr(start, i - start);
      ++i;
      // Inside double quotes a single quote is plain; inside single quotes it cannot occur.
      std::u16string swapped;
      if (quote == u'"') {
        for (char16_t c : inner) {
          if (c == u'\'')
            swapped += u"\\'";
          else
            swapped.push_back(c);
        }
        inner = swapped;
      }
      std::optional<std::u16string> name = json::read_quoted_content(inner);
      if (!name) return false;
      steps.push_back(make_step(std::move(*name)));
    } else {
      const std::size_t start = i;
      if (p[i] == u'-') ++i;
      const std::size_t digits = i;
      while (i < p.size() && p[i] >= u'0' && p[i] <= u'9') ++i;
      // More than 18 characters of sign and digits are rejected, which keeps the value within long
      // long.
      if (i == digits || i - start > 18) return false;
      long long v = 0;
      for (std::size_t k = digits; k < i; ++k) v = v * 10 + (p[k] - u'0');
      steps.push_back(index_step(p[start] == u'-' ? -v : v));
    }
    while (i < p.size() && is_space(p[i])) ++i;
    if (i >= p.size() || p[i] != u']') return false;
    ++i;
    return true;
  };

  // The first step has no dot; a leading bracket lets a path start with an index or a quoted name.
  if (i < p.size() && p[i] == u'[') {
    if (!read_bracket()) return std::nullopt;
  } else if (!read_name()) {
    return std::nullopt;
  }
  while (i < p.size()) {
    if (p[i] == u'.') {
      ++i;
      if (!read_name()) return std::nullopt;
    } else if (p[i] == u'[') {
      if (!read_bracket()) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return steps;
}

Look look(const JsonEngine& engine, const Step* first, const Step* last) {
  Look l;
  const Compact* c = engine.compact();
  if (c == nullptr) {
    const FoundIn<const Value> f = walk(engine.tree(), first, last);
    l.ok = f.ok;
    l.tree = f.value;
    return l;
  }
  std::optional<Compact::Ref> r = c->root();
  for (const Step* s = first; s != last; ++s) {
    // Stepping out of missing or null leaves ok false, as walk does.
    if (!r || c->kind(*r) == Kind::Null) return l;
    switch (c->kind(*r)) {
      case Kind::Object:
        r = c->member(*r, s->name);
        break;
      case Kind::Array:
        r = s->is_index ? c->element(*r, s->index) : std::nullopt;
        break;
      default:
        r = std::nullopt;  // a string, number or boolean has no members here
        break;
    }
  }
  // Reaching the end means the path could be evaluated, even when r is empty for missing.
  l.ok = true;
  l.compact = c;
  l.ref = r;
  return l;
}

std::optional<Resolved> resolve(const JsonEngine& engine, std::u16string_view root_name,
                                std::u16string_view path) {
  Resolved r;
  // An empty path gives no steps and is not absolute.
  if (path.empty()) return r;
  std::optional<std::vector<Step>> steps = parse_steps(path);
  if (!steps) return std::nullopt;
  // Absolute only when the leading name is the root name and the value it names is there.
  if (path[0] != u'[' && steps->front().name == root_name &&
      look(engine, steps->data() + 1, steps->data() + steps->size()).present()) {
    steps->erase(steps->begin());
    r.absolute = true;
  }
  r.steps = std::move(*steps);
  return r;
}

}  // namespace quillax::json
