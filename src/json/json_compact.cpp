#include "json/json_compact.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "platform/codepage.h"

namespace quillax::json {
namespace {

// A Ref with this bit names a container by its place in the index; without it, a scalar by its
// first byte. Sources and indexes at or past it are read into a tree instead.
constexpr std::uint32_t kContainer = 0x80000000u;
constexpr std::size_t kLargest = kContainer - 1;

// From this many members on, an object's names are looked up through an index.
constexpr std::size_t kIndexFrom = 16;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
unsigned hex_value(char c) {
  if (is_digit(c)) return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return static_cast<unsigned>(c - 'A' + 10);
}

// The character of an escape other than \u, which the index has found to be one of these.
char16_t short_escape(char letter) {
  switch (letter) {
    case 'b':
      return u'\b';
    case 'f':
      return u'\f';
    case 'n':
      return u'\n';
    case 'r':
      return u'\r';
    case 't':
      return u'\t';
    default:
      return static_cast<char16_t>(letter);  // " \ /
  }
}

bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// How a string's bytes above ASCII are stepped over, so that no byte of a multi-byte character
// is ever taken for a quote or a backslash: a GBK pair whole, one byte at a time, or not at all
// (a code page whose reading is not certain here: the text is read into a tree instead).
enum class HighBytes : unsigned char { Gbk, Single, Refused };

HighBytes high_bytes_of(Compact::Encoding encoding) {
  // UTF-8 never reads an ASCII byte into another character, valid or not.
  if (encoding == Compact::Encoding::Utf8) return HighBytes::Single;
  const int code_page = platform::local_code_page();
  if (code_page == platform::kUtf8CodePage) return HighBytes::Single;
  // In GBK a lead byte takes the trail byte after it, which may be ASCII; a four-byte form
  // holds only lead bytes and digits.
  if (code_page == platform::kGbkCodePage) return HighBytes::Gbk;
  return HighBytes::Refused;
}

// Checks the source against the reader's grammar and writes the index.
class Indexer {
 public:
  Indexer(std::string_view s, HighBytes high, int max_depth, WordBlocks& tape)
      : s_(s), high_(high), max_depth_(max_depth), tape_(tape) {}

  // The root's Ref, or nullopt when the source is not one object or array the reader takes.
  std::optional<Compact::Ref> run() {
    skip_space();
    if (pos_ >= s_.size() || (s_[pos_] != '{' && s_[pos_] != '[')) return std::nullopt;
    Compact::Ref root = 0;
    if (!value(0, root)) return std::nullopt;
    skip_space();
    if (pos_ != s_.size()) return std::nullopt;
    return root;
  }

 private:
  void skip_space() {
    while (pos_ < s_.size() && is_space(s_[pos_])) ++pos_;
  }

  bool literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool value(int depth, Compact::Ref& ref) {
    skip_space();
    if (pos_ >= s_.size()) return false;
    const std::size_t at = pos_;
    ref = static_cast<Compact::Ref>(at);
    switch (s_[pos_]) {
      case '{':
      case '[':
        return container(depth + 1, ref);
      case '"':
        return string();
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  bool container(int depth, Compact::Ref& ref) {
    if (depth > max_depth_) return false;
    const bool object = s_[pos_] == '{';
    const char close = object ? '}' : ']';
    const std::size_t begin = pos_++;
    const std::size_t base = scratch_.size();
    skip_space();
    if (pos_ < s_.size() && s_[pos_] == close) {
      ++pos_;
    } else {
      while (true) {
        if (object) {
          skip_space();
          if (pos_ >= s_.size() || s_[pos_] != '"') return false;
          scratch_.push_back(static_cast<std::uint32_t>(pos_));
          if (!string()) return false;
          skip_space();
          if (pos_ >= s_.size() || s_[pos_] != ':') return false;
          ++pos_;
        }
        Compact::Ref child = 0;
        if (!value(depth, child)) return false;
        scratch_.push_back(child);
        skip_space();
        if (pos_ >= s_.size()) return false;
        if (s_[pos_] == ',') {
          ++pos_;
          continue;
        }
        if (s_[pos_] != close) return false;
        ++pos_;
        break;
      }
    }
    const std::size_t children = scratch_.size() - base;
    const std::size_t count = object ? children / 2 : children;
    if (tape_.size() + 3 + children > kLargest) return false;
    ref = static_cast<Compact::Ref>(tape_.size()) | kContainer;
    tape_.push_back(static_cast<std::uint32_t>(count << 1 | (object ? 1 : 0)));
    tape_.push_back(static_cast<std::uint32_t>(begin));
    tape_.push_back(static_cast<std::uint32_t>(pos_));
    for (std::size_t i = base; i < scratch_.size(); ++i) tape_.push_back(scratch_[i]);
    scratch_.resize(base);
    return true;
  }

  // At the opening quote; leaves pos_ after the closing one.
  bool string() {
    ++pos_;
    while (pos_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c == '\n' || c == '\r') return false;
      if (c == '\\') {
        if (pos_ + 1 >= s_.size()) return false;
        const char e = s_[pos_ + 1];
        pos_ += 2;
        if (e == 'u') {
          for (int k = 0; k < 4; ++k, ++pos_) {
            if (pos_ >= s_.size() || !is_hex(s_[pos_])) return false;
          }
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return false;
        }
        continue;
      }
      if (c < 0x80) {
        ++pos_;
        continue;
      }
      switch (high_) {
        case HighBytes::Gbk:
          pos_ += text::char_length(s_, pos_);
          break;
        case HighBytes::Single:
          ++pos_;
          break;
        case HighBytes::Refused:
          return false;
      }
    }
    return false;
  }

  bool number() {
    if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
    if (pos_ >= s_.size() || !is_digit(s_[pos_])) return false;
    if (s_[pos_] == '0') {
      ++pos_;
    } else {
      while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_;
    }
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      if (pos_ >= s_.size() || !is_digit(s_[pos_])) return false;
      while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (pos_ >= s_.size() || !is_digit(s_[pos_])) return false;
      while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_;
    }
    return true;
  }

  std::string_view s_;
  HighBytes high_;
  int max_depth_;
  WordBlocks& tape_;
  // Children of the containers being read, shared by all of them.
  std::vector<std::uint32_t> scratch_;
  std::size_t pos_ = 0;
};

}  // namespace

Compact::Compact(std::string text, Bytes bytes, Encoding encoding, int max_depth)
    : text_(std::move(text)), bytes_(std::move(bytes)), encoding_(encoding), max_depth_(max_depth) {
  source_ = bytes_.empty()
                ? std::string_view(text_)
                : std::string_view(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
}

template <typename Source>
std::unique_ptr<Compact> Compact::build_from(Source& source, Encoding encoding, int max_depth) {
  if (source.size() > kLargest) return nullptr;
  const std::string_view view(reinterpret_cast<const char*>(source.data()), source.size());
  WordBlocks tape;
  const std::optional<Ref> root = Indexer(view, high_bytes_of(encoding), max_depth, tape).run();
  if (!root) return nullptr;
  std::unique_ptr<Compact> c;
  // NOLINTBEGIN(modernize-make-unique): the constructor is private to build_from.
  if constexpr (std::is_same_v<Source, Bytes>) {
    c.reset(new Compact(std::string(), std::move(source), encoding, max_depth));
  } else {
    c.reset(new Compact(std::move(source), Bytes(), encoding, max_depth));
  }
  // NOLINTEND(modernize-make-unique)
  c->tape_ = std::move(tape);
  c->root_ = *root;
  return c;
}

std::unique_ptr<Compact> Compact::build(std::string& source, Encoding encoding, int max_depth) {
  return build_from(source, encoding, max_depth);
}

std::unique_ptr<Compact> Compact::build(Bytes& source, Encoding encoding, int max_depth) {
  return build_from(source, encoding, max_depth);
}

Kind Compact::kind(Ref r) const {
  if ((r & kContainer) != 0) {
    return (tape_[r & ~kContainer] & 1) != 0 ? Kind::Object : Kind::Array;
  }
  switch (source_[r]) {
    case '"':
      return Kind::String;
    case 't':
    case 'f':
      return Kind::Boolean;
    case 'n':
      return Kind::Null;
    default:
      return Kind::Number;
  }
}

std::size_t Compact::size(Ref r) const {
  return (r & kContainer) != 0 ? tape_[r & ~kContainer] >> 1 : 0;
}

std::optional<Compact::Ref> Compact::element(Ref array, std::size_t i) const {
  if (kind(array) != Kind::Array || i >= size(array)) return std::nullopt;
  return tape_[(array & ~kContainer) + 3 + i];
}

std::optional<Compact::Ref> Compact::member(Ref object, std::u16string_view name) const {
  if (kind(object) != Kind::Object) return std::nullopt;
  const std::size_t at = object & ~kContainer;
  const std::size_t n = size(object);
  if (n >= kIndexFrom) {
    std::unique_ptr<NameIndex>& index = names_[object];
    if (!index) {
      index = std::make_unique<NameIndex>();
      index->reserve(n * 2);
      for (std::size_t i = 0; i < n; ++i) {
        const Ref key = tape_[at + 3 + 2 * i];
        (*index)[value(key).as_string()] = tape_[at + 3 + 2 * i + 1];
      }
    }
    const auto it = index->find(std::u16string(name));
    if (it == index->end()) return std::nullopt;
    return it->second;
  }
  std::optional<Ref> found;
  for (std::size_t i = 0; i < n; ++i) {
    if (name_is(tape_[at + 3 + 2 * i], name)) found = tape_[at + 3 + 2 * i + 1];
  }
  return found;
}

bool Compact::name_is(std::size_t at, std::u16string_view name) const {
  std::size_t i = 0;
  for (std::size_t p = at + 1;; ++p, ++i) {
    const auto c = static_cast<unsigned char>(source_[p]);
    if (c == '"') return i == name.size();
    // Until here the name is plain ASCII, each byte its own character.
    if (c == '\\' || c >= 0x80) return value(static_cast<Ref>(at)).as_string() == name;
    if (i >= name.size() || name[i] != c) return false;
  }
}

std::size_t Compact::end_of(Ref r) const {
  if ((r & kContainer) != 0) return tape_[(r & ~kContainer) + 2];
  // A number: the index has read it whole.
  std::size_t p = r;
  while (p < source_.size() &&
         (is_digit(source_[p]) ||
          std::string_view("+-.eE").find(source_[p]) != std::string_view::npos)) {
    ++p;
  }
  return p;
}

std::u16string Compact::decode(std::size_t begin, std::size_t end) const {
  const std::string_view bytes = source_.substr(begin, end - begin);
  return encoding_ == Encoding::Utf8 ? platform::multibyte_to_wide(bytes, platform::kUtf8CodePage)
                                     : to_wide(bytes);
}

int Compact::code_page() const {
  return encoding_ == Encoding::Utf8 ? platform::kUtf8CodePage : platform::local_code_page();
}

std::size_t Compact::run_step(std::size_t p, bool gbk) const {
  // In GBK a lead byte takes the trail byte after it, which may be a backslash.
  const auto c = static_cast<unsigned char>(source_[p]);
  return gbk && text::is_lead_byte(c) &&
                 text::is_trail_byte(static_cast<unsigned char>(source_[p + 1]))
             ? 2
             : 1;
}

char16_t Compact::escape_at(std::size_t& p) const {
  // The index has checked every escape.
  const char e = source_[p + 1];
  if (e != 'u') {
    p += 2;
    return short_escape(e);
  }
  unsigned value = 0;
  for (std::size_t k = p + 2; k < p + 6; ++k) value = value * 16 + hex_value(source_[k]);
  p += 6;
  return static_cast<char16_t>(value);  // a lone surrogate stays one code unit
}

template <class Run, class Unit>
std::size_t Compact::walk_string(std::size_t at, Run&& run_of, Unit&& unit) const {
  // One pass over the bytes, never decoded whole: the runs between escapes as they are, each
  // escape as the reader takes it.
  const bool gbk = high_bytes_of(encoding_) == HighBytes::Gbk;
  std::size_t run = at + 1;
  std::size_t p = run;
  while (true) {
    const auto c = static_cast<unsigned char>(source_[p]);
    if (c == '"') break;
    if (c != '\\') {
      p += run_step(p, gbk);
      continue;
    }
    if (p > run) run_of(run, p);
    unit(escape_at(p));
    run = p;
  }
  if (p > run) run_of(run, p);
  return p;
}

std::u16string Compact::string_at(std::size_t at) const {
  std::u16string out;
  walk_string(
      at,
      [&](std::size_t begin, std::size_t end) {
        if (out.empty()) {
          out = decode(begin, end);  // no escape before: the run taken over, not copied
        } else {
          out += decode(begin, end);
        }
      },
      [&](char16_t c) { out.push_back(c); });
  return out;
}

std::size_t Compact::local_stretch(Ref r, std::size_t from, bool keep, std::size_t piece,
                                   std::string& out) const {
  // As string_at from `from` on, the decoded text taken to local text: the stretch ends where
  // decoding may stop and start again (platform::convertible_head, or after an escape) and never
  // inside a surrogate pair, so the stretches convert to the bytes the whole text converts to.
  piece = std::max<std::size_t>(piece, 1);
  const bool gbk = high_bytes_of(encoding_) == HighBytes::Gbk;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(source_[i]); };
  const auto is_high = [](char16_t c) { return c >= 0xD800 && c <= 0xDBFF; };
  std::u16string wide;
  const auto stretch_ends = [&](std::size_t next) {
    std::replace(wide.begin(), wide.end(), kMarker, u'\\');
    out += to_local(wide, keep);
    return next;
  };
  std::size_t p = from == 0 ? std::size_t{r} + 1 : from;
  while (true) {
    const unsigned char c = byte(p);
    if (c == '"') return stretch_ends(0);
    if (c == '\\') {
      const char16_t unit = escape_at(p);
      wide.push_back(unit);
      if (wide.size() >= piece && !is_high(unit)) return stretch_ends(p);
      continue;
    }
    // A run of bytes up to the next escape or the closing quote, looked at no further than the
    // stretch needs. After a high surrogate some of the run comes too: a decoded run never begins
    // with the low half, but a stretch never ends on a lone high one.
    std::size_t room = std::max<std::size_t>(piece > wide.size() ? piece - wide.size() : 0,
                                             !wide.empty() && is_high(wide.back()) ? 1 : 0);
    if (room == 0) return stretch_ends(p);
    // A character is at most four bytes long: a cut takes at least one, and is made knowing the
    // four bytes after it.
    room = std::max<std::size_t>(room, 4);
    const std::size_t look = room + 4;
    std::size_t end = p;
    while (end - p < look && byte(end) != '"' && byte(end) != '\\') end += run_step(end, gbk);
    const bool whole_run = byte(end) == '"' || byte(end) == '\\';
    const std::size_t cut =
        whole_run
            ? end
            : p + platform::convertible_head(source_.substr(p, end - p), code_page(), room).size();
    wide += decode(p, cut);
    p = cut;
    if (!whole_run) return stretch_ends(p);
  }
}

std::string Compact::local_string(Ref r, bool keep, std::size_t piece, std::size_t limit) const {
  std::string out;
  // Room for a long text at once: it is never longer than its source bytes unless characters
  // GBK lacks are kept in their four-byte forms, and growing by doubling would hold it twice.
  // A short one grows as it needs: a list of many rows takes its texts at their size.
  const std::size_t source_bytes = walk_string(
                                       r, [](std::size_t, std::size_t) {}, [](char16_t) {}) -
                                   r;
  if (source_bytes > piece) out.reserve(std::min(source_bytes, limit));
  // Past the limit nothing more is converted.
  std::size_t at = 0;
  do {
    at = local_stretch(r, at, keep, piece, out);
  } while (at != 0 && out.size() <= limit);
  if (out.size() > limit) out.resize(text::head(out, limit).size());
  return out;
}

Value Compact::value(Ref r) const {
  const std::size_t begin = (r & kContainer) != 0 ? tape_[(r & ~kContainer) + 1] : r;
  switch (source_[begin]) {
    case 't':
      return Value::boolean(true);
    case 'f':
      return Value::boolean(false);
    case 'n':
      return Value::null();
    case '"':
      return Value::string(string_at(begin));
    default:
      break;
  }
  // The same reading the whole text would have had, on this value's stretch alone: the
  // stretch begins and ends on ASCII bytes that the whole text's reading sees as themselves.
  std::optional<Value> v = read_json(decode(begin, end_of(r)), max_depth_, nullptr);
  return v ? std::move(*v) : Value::null();
}

}  // namespace quillax::json
