/*
 * Keeps JSON data for script calls in a JsonEngine shared through a shared_ptr, so copies of a
 * JsonDocument see one set of data and each write reaches all of them. Loading a text of
 * kCompactFrom bytes or more first tries json::Compact, which keeps the source and an index and
 * reads values only when asked; otherwise load_settled settles junk from its first characters, and
 * load_wide reads the text into a tree. Reads turn a caller's path into steps with resolve() and
 * use look(), which leaves a compact form as it is. Writes go through steps_for, which makes the
 * data a tree first, then walk() and assign(). ObjectSource writes a JSON object a stretch at a
 * time from document paths or given texts.
 */
#include "json/json_document.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "json/json_compact.h"
#include "json/json_engine.h"
#include "json/json_path.h"
#include "json/json_value.h"
#include "platform/codepage.h"
#include "text/text.h"

namespace quillax {

using json::Compact;
using json::Found;
using json::index_step;
using json::Kind;
using json::Look;
using json::look;
using json::resolve;
using json::Resolved;
using json::Step;
using json::Value;
using json::walk;

namespace {

// An array grows through an index set at most to this many elements: a far index must not
// allocate gigabytes.
constexpr std::size_t kMaxGrownLength = std::size_t{1} << 20;

// Texts from this size on are kept as text and index (json::Compact): a smaller one costs little
// as a tree, and a tree reads each value faster.
constexpr std::size_t kCompactFrom = std::size_t{16} << 10;

// Error code of a text the reader rejects.
constexpr int kSyntaxErrorNumber = -2146827286;

// New data whose root is the found value read back from its JSON text (missing when nothing
// was found): what a child or element document holds.
std::shared_ptr<JsonEngine> reread_engine(const Look& found) {
  Value held;
  // `held` is handed to found.value() so that a value read out of compact data has somewhere to
  // stay while it is reread; a Look that is not ok gives the new engine a default Value.
  const Value* v = found.ok ? found.value(held) : nullptr;
  return std::make_shared<JsonEngine>(v != nullptr ? json::reread(*v, JsonDocument::kMaxDepth)
                                                   : Value());
}

// set_value in text mode stores each backslash as json::kMarker; this turns them back, so a text
// read out is the text that was set.
Text plain_text(std::u16string s, bool keep) {
  std::replace(s.begin(), s.end(), json::kMarker, u'\\');
  return json::to_local(s, keep);
}

// A null value gives empty text; any other is written as JSON and then converted with `keep`.
Text json_text(const Value* v, bool keep) {
  if (v == nullptr) return Text();
  std::u16string out;
  json::write_json(*v, out);
  return json::to_local(out, keep);
}

// A path's depth is its number of steps; added to json::depth_of of a new value, it keeps stored
// data within kMaxDepth.
int steps_depth(const std::vector<Step>& steps) { return static_cast<int>(steps.size()); }

// Sets element `index` of an array, growing it with holes; false when that would grow it past
// kMaxGrownLength.
bool set_array_element(std::vector<Value>& elements, std::size_t index, Value value) {
  // Holes are default Values, which are missing: with 3 elements and index 5, the array is resized
  // to 6 and elements 3 and 4 stay missing. Index (1 << 20) - 1 grows it to 1,048,576 elements; 1
  // << 20 is refused.
  if (index >= elements.size()) {
    if (index >= kMaxGrownLength) return false;
    elements.resize(index + 1);
  }
  elements[index] = std::move(value);
  return true;
}

// The merge of a JSON-mode set onto an existing object or array, in place.
void extend(Value& target, const Value& source) {
  // Onto an array only an array source adds anything, its elements appended after the target's;
  // any other source leaves the target as it was.
  if (target.kind() == Kind::Array) {
    if (source.kind() == Kind::Array) {
      for (const Value& e : source.elements()) target.elements().push_back(e);
    }
    return;
  }
  if (target.kind() != Kind::Object) return;
  // A member that is already an object or array is merged into, not replaced: target
  // {"a":{"x":1},"b":2} with source {"a":{"y":3},"b":[4]} gives {"a":{"x":1,"y":3},"b":[4]}. A
  // string source member meeting an object target member leaves it as it was, since extend adds
  // nothing from a scalar.
  const auto merge_member = [&](std::u16string_view name, const Value& from) {
    Value* t = target.members().find(name);
    if (t != nullptr && (t->kind() == Kind::Object || t->kind() == Kind::Array)) {
      extend(*t, from);
    } else {
      // Absent, missing, string, boolean, and also number or null: the source's value wins.
      target.members().set(std::u16string(name), from);
    }
  };
  if (source.kind() == Kind::Object) {
    for (const auto& [name, member] : source.members()) merge_member(name, member);
  } else if (source.kind() == Kind::Array) {
    const auto& elements = source.elements();
    for (std::size_t i = 0; i < elements.size(); ++i) {
      if (elements[i].is_missing()) continue;
      // An array source merged onto an object puts element i under the name index_step(i) gives;
      // missing holes are skipped, so they never overwrite a member.
      merge_member(index_step(static_cast<long long>(i)).name, elements[i]);
    }
  }
}

// The leaf values under `v`, as the texts they join into.
void collect_leaves(const Value& v, bool recursive, std::vector<std::u16string>& out) {
  // Null and missing values give no text; containers are only walked into when `recursive`,
  // members in the object's own order.
  const auto visit = [&](const Value& member) {
    switch (member.kind()) {
      case Kind::Object:
      case Kind::Array:
        if (recursive) collect_leaves(member, recursive, out);
        break;
      case Kind::String:
      case Kind::Number:
      case Kind::Boolean: {
        std::u16string text;
        json::write_plain(member, text);
        out.push_back(std::move(text));
        break;
      }
      default:
        break;
    }
  };
  if (v.kind() == Kind::Object) {
    for (const auto& m : v.members()) visit(m.second);
  } else if (v.kind() == Kind::Array) {
    for (const Value& e : v.elements()) visit(e);
  }
}

// Joins texts with a separator, converts the result and splits it again, as the names and
// leaf values come out.
std::vector<Text> join_and_split(const std::vector<std::u16string>& pieces,
                                 std::u16string_view separator, bool keep) {
  std::u16string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) joined += separator;
    joined += pieces[i];
  }
  // The joined text is converted once and split on the converted separator, so the entries are
  // what text::split makes of that whole text.
  return text::split(json::to_local(joined, keep), json::to_local(separator, keep));
}

// The value a non-raw text of array_add / set_element stands for, or of a raw one.
std::optional<Value> element_value(std::string_view value, bool raw) {
  // Raw text must be JSON on its own; non-raw text must be quoted content that
  // json::read_quoted_content accepts. Either failure gives nullopt, which array_add and
  // set_element report as false.
  const std::u16string wide = json::to_wide(value);
  if (raw) return json::read_json(wide, JsonDocument::kMaxDepth, nullptr);
  std::optional<std::u16string> content = json::read_quoted_content(wide);
  if (!content) return std::nullopt;
  return Value::string(std::move(*content));
}

}  // namespace

// --- life ---------------------------------------------------------------------------------

JsonDocument::JsonDocument() : root_name_("da") { init_engine(); }

// Gives a document data it shares with no other; child and element documents are made through this
// and then given the parent's keep flag.
JsonDocument::JsonDocument(Text root_name, std::shared_ptr<JsonEngine> engine)
    : root_name_(std::move(root_name)), engine_(std::move(engine)) {}

JsonDocument::~JsonDocument() = default;

// The default copy copies the shared_ptr, so a copy shares the engine: writes through either are
// seen by both, while a later load gives the loading one a new engine.
JsonDocument::JsonDocument(const JsonDocument& other) = default;
JsonDocument& JsonDocument::operator=(const JsonDocument& other) = default;
JsonDocument::JsonDocument(JsonDocument&& other) noexcept = default;
JsonDocument& JsonDocument::operator=(JsonDocument&& other) noexcept = default;

// With no engine, every read returns empty or zero and every write and load returns false, until
// init_engine gives it one again.
void JsonDocument::destroy() { engine_.reset(); }

// `keep_` is passed to each local-text conversion below; nothing here sets it back to false.
void JsonDocument::keep_every_character() { keep_ = true; }

JsonDocument JsonDocument::copy() const { return *this; }

void JsonDocument::init_engine() { engine_ = std::make_shared<JsonEngine>(); }

std::shared_ptr<JsonEngine> JsonDocument::get_engine() const { return engine_; }

// Compact::build moves its source in, so it is given a copy of the text. load_settled is tried
// only for non-raw calls that want no error, since it fills in no ScriptError.
bool JsonDocument::load(std::string_view text, bool raw, ScriptError* error) {
  if (text.size() >= kCompactFrom) {
    std::string source(text);
    if (load_compact(source, false, error)) return true;
    if (!raw && error == nullptr) {
      if (const std::optional<bool> settled = load_settled(text)) return *settled;
    }
  }
  return load_wide(json::to_wide(text), raw, error);
}

// When json::is_utf8_beyond_ascii is false the body goes through load as local text; otherwise the
// compact form and the wide decode both take it as UTF-8.
bool JsonDocument::load_utf8_or_local(std::string_view body) {
  if (!json::is_utf8_beyond_ascii(body)) return load(body);
  if (body.size() >= kCompactFrom) {
    std::string source(body);
    if (load_compact(source, true, nullptr)) return true;
    if (const std::optional<bool> settled = load_settled(body)) return *settled;
  }
  return load_wide(platform::multibyte_to_wide(body, platform::kUtf8CodePage), false, nullptr);
}

// load_compact checks the size itself; when no compact form is built the bytes are left as they
// were, so `view` still reads them.
bool JsonDocument::load_taking(Bytes&& text) {
  Bytes source = std::move(text);
  if (load_compact(source, false, nullptr)) return true;
  const std::string_view view(reinterpret_cast<const char*>(source.data()), source.size());
  if (source.size() >= kCompactFrom) {
    if (const std::optional<bool> settled = load_settled(view)) return *settled;
  }
  return load_wide(json::to_wide(view), false, nullptr);
}

// `utf8` decides both the compact form's encoding and how the tree path decodes the bytes.
bool JsonDocument::load_utf8_or_local_taking(Bytes&& body) {
  Bytes source = std::move(body);
  const std::string_view view(reinterpret_cast<const char*>(source.data()), source.size());
  const bool utf8 = json::is_utf8_beyond_ascii(view);
  if (load_compact(source, utf8, nullptr)) return true;
  if (source.size() >= kCompactFrom) {
    if (const std::optional<bool> settled = load_settled(view)) return *settled;
  }
  return load_wide(
      utf8 ? platform::multibyte_to_wide(view, platform::kUtf8CodePage) : json::to_wide(view),
      false, nullptr);
}

// An object or array the reader takes is kept as its text and an index, whichever mode: both
// read such a text once. Anything else is left to load_wide.
template <typename Source>
bool JsonDocument::load_compact(Source& source, bool utf8, ScriptError* error) {
  // A destroyed document refuses; a text below kCompactFrom is left to the tree, which reads it
  // faster.
  if (!engine_ || source.size() < kCompactFrom) return false;
  std::unique_ptr<Compact> compact =
      Compact::build(source, utf8 ? Compact::Encoding::Utf8 : Compact::Encoding::Local, kMaxDepth);
  if (!compact) return false;
  // A new engine rather than a change to the shared one, so copies of this document keep their old
  // data.
  engine_ = std::make_shared<JsonEngine>(std::move(compact));
  if (error != nullptr) *error = ScriptError{};
  return true;
}

// Junk (a web page, binary bytes) of tens of MiB is refused from its first characters instead
// of being decoded (twice its size) and read. Only ASCII is looked at: JSON white space and
// every character a JSON text can start with are ASCII, in GBK and UTF-8 alike.
std::optional<bool> JsonDocument::load_settled(std::string_view text) {
  // Returns nullopt when the text may be a scalar or quoted string the reader could take, leaving
  // it to load_wide; otherwise it sets the root without decoding: missing for a blank text, and
  // otherwise null, the same root load_wide leaves after a failed read.
  if (!engine_) return std::nullopt;
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  // `at` is clamped to the text's size, so a token that reaches the end counts as followed by
  // blanks.
  const auto blank_from = [&](std::size_t at) {
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(std::min(at, text.size())),
                       text.end(), space);
  };
  std::size_t first = 0;
  while (first < text.size() && space(text[first])) ++first;
  std::optional<Value> root;
  if (first == text.size()) {
    root = Value();  // blank: the root is missing
  } else {
    const char c = text[first];
    const std::string_view rest = text.substr(first);
    if (c == '"') return std::nullopt;  // a string whose content is read again
    // NOLINTNEXTLINE(bugprone-branch-clone): each kind of first character is a case of its own.
    if (c == '{' || c == '[') {
      // The compact form takes every object and array the reader takes.
      root = Value::null();
    } else if (c == 't' || c == 'f' || c == 'n') {
      // "true  " is followed only by blanks and goes to load_wide; "tru" or "true x" gets a null
      // root with nothing read.
      bool literal = false;
      for (const std::string_view word : {"true", "false", "null"}) {
        literal = literal || (rest.starts_with(word) && blank_from(first + word.size()));
      }
      if (literal) return std::nullopt;
      root = Value::null();
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      // The run of number characters is not checked as a number: "-1e5\n" ends at 4 with only
      // blanks after and goes to load_wide, while "12 34" stops at 2 with "34" after and gets a
      // null root.
      const auto number_char = [](char n) {
        return (n >= '0' && n <= '9') || n == '-' || n == '+' || n == '.' || n == 'e' || n == 'E';
      };
      std::size_t end = first;
      while (end < text.size() && number_char(text[end])) ++end;
      if (blank_from(end)) return std::nullopt;
      root = Value::null();
    } else {
      root = Value::null();  // no JSON text starts so
    }
  }
  init_engine();
  // `present` is taken before the root is moved into the new engine.
  const bool present = root->present();
  engine_->set_root(std::move(*root));
  return present;
}

bool JsonDocument::load_wide(const std::u16string& wide, bool raw, ScriptError* error) {
  // A new engine, as in load_compact; one that was destroyed stays so and the load fails.
  if (engine_) init_engine();
  if (!engine_) return false;
  Value& root = engine_->root();
  // The root is null before reading, so a failed read leaves null and not the old data.
  root = Value::null();
  json::ReadError failure;
  std::optional<Value> v = raw ? json::read_json(wide, kMaxDepth, &failure)
                               : json::read_expression(wide, kMaxDepth, &failure);
  if (error != nullptr) {
    *error = ScriptError{};
    if (!v) {
      // A failure in a string's content read again is placed in that content.
      const std::u16string_view where = failure.in_content ? failure.content : wide;
      const std::size_t at = std::min(failure.offset, where.size());
      // At offset 0 there is nothing before to search, so the line starts at 0.
      const std::size_t line_start = at == 0 ? std::u16string::npos : where.rfind(u'\n', at - 1);
      const std::size_t begin = line_start == std::u16string::npos ? 0 : line_start + 1;
      const std::size_t line_end = std::min(where.find(u'\n', at), where.size());
      error->number = kSyntaxErrorNumber;
      error->source = "JSON";
      error->description = failure.what;
      error->text = json::to_local(where.substr(begin, line_end - begin), keep_);
      error->line = static_cast<int>(std::count(
                        where.begin(), where.begin() + static_cast<std::ptrdiff_t>(begin), u'\n')) +
                    1;
      error->column = static_cast<int>(at - begin);
    }
  }
  if (v) root = std::move(*v);
  return root.present();
}

bool JsonDocument::clear() {
  if (!engine_) return false;
  // Sets an empty object on the shared engine, so every copy sees the cleared data.
  engine_->set_root(Value::object());
  return true;
}

Text JsonDocument::to_json() const {
  if (!engine_) return Text();
  // A missing tree root gives empty text; a compact form is read out whole through look with no
  // steps.
  if (engine_->compact() == nullptr) {
    const Value& root = engine_->tree();
    return json_text(root.is_missing() ? nullptr : &root, keep_);
  }
  Value held;
  return json_text(look(*engine_, nullptr, nullptr).value(held), keep_);
}

// --- paths ----------------------------------------------------------------------------------

bool JsonDocument::resolve_path(Text& path) const {
  if (!engine_) return false;
  const std::u16string wide_root = json::to_wide(root_name_);
  std::optional<Resolved> r = resolve(*engine_, wide_root, json::to_wide(path));
  // An absolute path is left untouched; any other is rewritten with the root name in front even
  // when it cannot be resolved, e.g. with the root name "da", "a.b" becomes "da.a.b" and "[2]"
  // becomes "da[2]".
  if (r && r->absolute) return true;
  if (path.empty()) {
    path = root_name_;
  } else if (path[0] == '[') {
    path = root_name_ + path;
  } else {
    path = root_name_ + "." + path;
  }
  if (!r) return false;
  // True only when the path resolves and a value is present there.
  return look(*engine_, r->steps.data(), r->steps.data() + r->steps.size()).present();
}

namespace {

// The value at a caller's path in a document's data, for reading.
Look find_at(const JsonEngine* engine, const Text& root_name, std::string_view path,
             const Step* extra = nullptr) {
  // No engine or a path that cannot be resolved gives a default Look; `extra` is added after the
  // resolved steps, as element reads need.
  if (engine == nullptr) return Look{};
  std::optional<Resolved> r = resolve(*engine, json::to_wide(root_name), json::to_wide(path));
  if (!r) return Look{};
  if (extra != nullptr) r->steps.push_back(*extra);
  return look(*engine, r->steps.data(), r->steps.data() + r->steps.size());
}

// The steps of a caller's path for a change, or nullopt when it cannot be read. The data is a
// tree from here on.
std::optional<std::vector<Step>> steps_for(JsonEngine* engine, const Text& root_name,
                                           std::string_view path) {
  if (engine == nullptr) return std::nullopt;
  // The result is dropped; the call comes before resolve so that the steps are made on the same
  // data the change will walk.
  engine->root();
  std::optional<Resolved> r = resolve(*engine, json::to_wide(root_name), json::to_wide(path));
  if (!r) return std::nullopt;
  return std::move(r->steps);
}

// The value at a caller's path, in the tree, to change.
Found find_to_change(JsonEngine* engine, const Text& root_name, std::string_view path) {
  std::optional<std::vector<Step>> steps = steps_for(engine, root_name, path);
  if (!steps) return Found{};
  return walk(engine->root(), steps->data(), steps->data() + steps->size());
}

// Sets the value at `steps`; false when the parent is not an object or array that takes it.
bool assign(Value& root, const std::vector<Step>& steps, Value value) {
  // The depth check comes first, so a refused value leaves the data unchanged.
  if (steps_depth(steps) + json::depth_of(value) > JsonDocument::kMaxDepth) return false;
  if (steps.empty()) {
    root = std::move(value);
    return true;
  }
  // The parent must already exist: setting "a.b.c" when "a.b" is absent fails, as nothing in
  // between is made.
  Found parent = walk(root, steps.data(), steps.data() + steps.size() - 1);
  if (!parent.present()) return false;
  const Step& last = steps.back();
  if (parent.value->kind() == Kind::Object) {
    // An object takes the last step's name, whether it was written as a name or made from an
    // index.
    parent.value->members().set(last.name, std::move(value));
    return true;
  }
  if (parent.value->kind() == Kind::Array && last.is_index) {
    // An array takes only an index step, growing with holes up to kMaxGrownLength.
    return set_array_element(parent.value->elements(), last.index, std::move(value));
  }
  return false;
}

}  // namespace

bool JsonDocument::exists(std::string_view path) const {
  return find_at(engine_.get(), root_name_, path).present();
}

JsonType JsonDocument::type_of(std::string_view path) const {
  const Look f = find_at(engine_.get(), root_name_, path);
  // A path that cannot be looked at gives JsonOther, and a look that is ok but finds nothing
  // present gives JsonNull.
  if (!f.ok) return JsonType::JsonOther;
  if (!f.present()) return JsonType::JsonNull;
  switch (f.kind()) {
    case Kind::String:
      return JsonType::JsonString;
    case Kind::Array:
      return JsonType::JsonArray;
    case Kind::Object:
      return JsonType::JsonObject;
    case Kind::Number:
      return JsonType::JsonNumber;
    case Kind::Boolean:
      return JsonType::JsonBoolean;
    default:
      return JsonType::JsonOther;
  }
}

// --- reading --------------------------------------------------------------------------------

Text JsonDocument::get_text(std::string_view path, bool as_json) const {
  if (as_json) return get_json(path);
  const Look f = find_at(engine_.get(), root_name_, path);
  if (!f.present()) return Text();
  // A string in the compact form goes to local text straight from its bytes.
  if (f.compact != nullptr && f.kind() == Kind::String)
    return f.compact->local_string(*f.ref, keep_);
  Value held;
  std::u16string out;
  json::write_plain(*f.value(held), out);
  return plain_text(std::move(out), keep_);
}

Text JsonDocument::get_text_head(std::string_view path, std::size_t max_bytes) const {
  const Look f = find_at(engine_.get(), root_name_, path);
  // In compact form conversion stops past `max_bytes`; otherwise the whole text is made and then
  // cut with text::head.
  if (f.present() && f.compact != nullptr && f.kind() == Kind::String)
    return f.compact->local_string(*f.ref, keep_, Compact::kPiece, max_bytes);
  Text whole = get_text(path);
  whole.resize(text::head(whole, max_bytes).size());
  return whole;
}

std::size_t JsonDocument::get_text_stretch(std::string_view path, std::size_t from,
                                           Text& out) const {
  const Look f = find_at(engine_.get(), root_name_, path);
  if (f.present() && f.compact != nullptr && f.kind() == Kind::String)
    return f.compact->local_stretch(*f.ref, from, keep_, Compact::kPiece, out);
  // Anything but a compact string comes whole on the first call and returns 0, so a caller looping
  // until 0 takes it once.
  if (from == 0) out += get_text(path);
  return 0;
}

Text JsonDocument::get_json(std::string_view path) const {
  const Look f = find_at(engine_.get(), root_name_, path);
  Value held;
  // Unlike get_text, this writes any value found, containers included; a value that is not there
  // gives empty text through json_text.
  return f.ok ? json_text(f.value(held), keep_) : Text();
}

int JsonDocument::member_names(std::vector<Text>& names, std::string_view path) const {
  names.clear();
  const Look f = find_at(engine_.get(), root_name_, path);
  if (!f.present() || f.kind() != Kind::Object) return 0;
  Value held;
  const Value& object = *f.value(held);
  std::vector<std::u16string> pieces;
  pieces.reserve(object.members().size());
  for (const auto& m : object.members()) pieces.push_back(m.first);
  // The count is the number of entries the split gives back.
  names = join_and_split(pieces, u"\r\n", keep_);
  return static_cast<int>(names.size());
}

int JsonDocument::count(std::string_view path) const {
  const Look f = find_at(engine_.get(), root_name_, path);
  if (!f.present() || f.kind() != Kind::Array) return 0;
  const std::size_t n = f.compact != nullptr ? f.compact->size(*f.ref) : f.tree->elements().size();
  // Clamped to the largest int: the count comes from the index in compact form and from the tree
  // otherwise.
  return static_cast<int>(std::min<std::size_t>(n, 0x7FFFFFFF));
}

JsonDocument JsonDocument::child_document(std::string_view path) const {
  // The child gets its own engine from a reread of the found value, so writes to it do not reach
  // this document.
  JsonDocument child(root_name_, reread_engine(find_at(engine_.get(), root_name_, path)));
  child.keep_ = keep_;
  return child;
}

JsonDocument JsonDocument::element_document(int index, std::string_view path) const {
  // The index step is added after the path, so element_document(2, "a") reads element 2 of "a".
  const Step step = index_step(index);
  JsonDocument element(root_name_, reread_engine(find_at(engine_.get(), root_name_, path, &step)));
  element.keep_ = keep_;
  return element;
}

Text JsonDocument::element_text(int index, std::string_view path, bool as_json) const {
  const Step step = index_step(index);
  const Look f = find_at(engine_.get(), root_name_, path, &step);
  if (!f.ok) return Text();
  Value held;
  if (as_json) return json_text(f.value(held), keep_);
  // Without `as_json` only strings give text; a number or boolean element gives empty text.
  if (f.kind() != Kind::String) return Text();
  if (f.compact != nullptr) return f.compact->local_string(*f.ref, keep_);
  return plain_text(f.value(held)->as_string(), keep_);
}

double JsonDocument::get_number(std::string_view path) const {
  const Look f = find_at(engine_.get(), root_name_, path);
  if (!f.present()) return 0;
  Value held;
  const Value& v = *f.value(held);
  switch (v.kind()) {
    case Kind::Number:
      return v.as_number();
    case Kind::Boolean:
      // True reads as -1 and false as 0.
      return v.as_boolean() ? -1 : 0;
    case Kind::String:
      // What the script turns into NaN reads as 0.
      return json::script_string_to_number(v.as_string()).value_or(0);
    default:
      return 0;
  }
}

int JsonDocument::leaf_values(std::vector<Text>& values, std::string_view path,
                              bool recursive) const {
  values.clear();
  const Look f = find_at(engine_.get(), root_name_, path);
  if (!f.present()) return 0;
  Value held;
  std::vector<std::u16string> pieces;
  collect_leaves(*f.value(held), recursive, pieces);
  // The same join, convert and split as member_names, with a separator of its own.
  values = join_and_split(pieces, u"[2020年7月20日20时0分0秒]", keep_);
  return static_cast<int>(values.size());
}

// --- writing --------------------------------------------------------------------------------

bool JsonDocument::set_value(std::string_view path, std::string_view value, bool json_mode) {
  std::optional<std::vector<Step>> steps = steps_for(engine_.get(), root_name_, path);
  if (!steps) return false;
  Value& root = engine_->root();
  if (!json_mode) {
    std::u16string wide = json::to_wide(value);
    // Backslashes are stored as kMarker; plain_text and local_string turn them back when read.
    std::replace(wide.begin(), wide.end(), u'\\', json::kMarker);
    return assign(root, *steps, Value::string(std::move(wide)));
  }
  Found target = walk(root, steps->data(), steps->data() + steps->size());
  if (target.present() && target.value->kind() == Kind::Object) {
    // An empty JSON text merges nothing, as it reads as an object with no members.
    const std::u16string source_text = value.empty() ? u"{}" : json::to_wide(value);
    std::optional<Value> source = json::read_json(source_text, kMaxDepth, nullptr);
    if (!source) return false;
    // The depth checked is that of the whole source placed at the target's steps.
    if (steps_depth(*steps) + json::depth_of(*source) > kMaxDepth) return false;
    extend(*target.value, *source);
    return true;
  }
  // Anything but an existing object is replaced with the expression read from `value`.
  return assign_json(path, value);
}

bool JsonDocument::assign_json(std::string_view path, std::string_view json_text_in) {
  std::optional<std::vector<Step>> steps = steps_for(engine_.get(), root_name_, path);
  if (!steps) return false;
  // read_expression, as in a non-raw load, not the stricter read_json.
  std::optional<Value> v = json::read_expression(json::to_wide(json_text_in), kMaxDepth, nullptr);
  if (!v) return false;
  return assign(engine_->root(), *steps, std::move(*v));
}

bool JsonDocument::array_add(std::string_view value, std::string_view path, bool raw,
                             bool at_front) {
  std::optional<std::vector<Step>> steps = steps_for(engine_.get(), root_name_, path);
  if (!steps) return false;
  // An empty raw text adds nothing but still makes the array.
  std::optional<Value> v;
  // Raw text of white space only leaves `v` empty; the depth check counts one more level for the
  // array that holds the new element.
  if (!(raw && json::to_wide(value).find_first_not_of(u" \t\r\n") == std::u16string::npos)) {
    v = element_value(value, raw);
    if (!v) return false;
    if (steps_depth(*steps) + 1 + json::depth_of(*v) > kMaxDepth) return false;
  }
  Value& root = engine_->root();
  Found target = walk(root, steps->data(), steps->data() + steps->size());
  if (!target.ok) return false;
  // A target that is not an array is replaced with an empty one, and walked again because the old
  // `target` still points to the value that was replaced.
  if (!target.present() || target.value->kind() != Kind::Array) {
    if (!assign(root, *steps, Value::array())) return false;
    target = walk(root, steps->data(), steps->data() + steps->size());
  }
  if (!v) return true;
  auto& elements = target.value->elements();
  if (at_front) {
    // Inserting at the front moves every element up one index.
    elements.insert(elements.begin(), std::move(*v));
  } else {
    elements.push_back(std::move(*v));
  }
  return true;
}

bool JsonDocument::set_element(int index, std::string_view path, std::string_view value, bool raw) {
  // The path must already hold a value; the index step is then added and assign grows an array
  // with holes up to its limit, or sets a member on an object.
  const Found f = find_to_change(engine_.get(), root_name_, path);
  if (!f.present()) return false;
  std::optional<Value> v = element_value(value, raw);
  if (!v) return false;
  std::optional<std::vector<Step>> steps = steps_for(engine_.get(), root_name_, path);
  steps->push_back(index_step(index));
  return assign(engine_->root(), *steps, std::move(*v));
}

bool JsonDocument::remove_element(int index, std::string_view path) {
  const Found f = find_to_change(engine_.get(), root_name_, path);
  if (!f.present() || f.value->kind() != Kind::Array) return false;
  auto& elements = f.value->elements();
  const auto size = static_cast<long long>(elements.size());
  long long at = index;
  // A negative index counts from the end: with 5 elements, -2 removes element 3, and -9 clamps to
  // 0 and removes the first.
  if (at < 0) at = std::max(0LL, size + at);
  if (at >= size) return false;
  // Erasing moves later elements down one, unlike remove, which leaves a hole.
  elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(at));
  return true;
}

bool JsonDocument::remove(std::string_view path) {
  std::optional<std::vector<Step>> steps = steps_for(engine_.get(), root_name_, path);
  if (!steps || steps->empty()) return false;  // the root itself stays
  Found parent = walk(engine_->root(), steps->data(), steps->data() + steps->size() - 1);
  if (!parent.present()) return false;
  const Step& last = steps->back();
  if (parent.value->kind() == Kind::Object) return parent.value->members().erase(last.name);
  if (parent.value->kind() == Kind::Array && last.is_index &&
      last.index < parent.value->elements().size()) {
    // The element becomes missing and the array keeps its length, so later indexes still name the
    // same elements.
    parent.value->elements()[last.index] = Value();
    return true;
  }
  return false;
}

bool JsonDocument::set_number(std::string_view path, double number) {
  std::optional<std::vector<Step>> steps = steps_for(engine_.get(), root_name_, path);
  if (!steps) return false;
  // Goes through assign, so the depth check and the parent rules apply here too.
  return assign(engine_->root(), *steps, Value::number(number));
}

namespace {

// The JSON object of json_object_source, written a stretch at a time.
class ObjectSource final : public text::TextSource {
 public:
  // Members with a path are read from `doc`, which shares its engine with the document it was
  // copied from; the rest come from their own text.
  ObjectSource(JsonDocument doc, std::vector<SourceMember> members, bool keep)
      : doc_(std::move(doc)), members_(std::move(members)), keep_(keep) {}

  // Each call gives a new reader that starts at the first member, so the object can be read more
  // than once.
  std::unique_ptr<Reader> read() const override { return std::make_unique<ObjectReader>(*this); }

 private:
  // Small parts are gathered up to about this much, and a text is read so much at a time.
  static constexpr std::size_t kStretchBytes = Compact::kPiece;

  class ObjectReader final : public Reader {
   public:
    explicit ObjectReader(const ObjectSource& source) : source_(source) {}

    // Parts are gathered until the stretch reaches kStretchBytes or the object ends; false comes
    // only on a call after the last part was given.
    bool next(std::string& stretch) override {
      stretch.clear();
      if (done_) return false;
      while (!done_ && stretch.size() < kStretchBytes) step(stretch);
      return true;
    }

   private:
    // The next part: a member's name, a stretch of its text, or the object's end.
    void step(Text& out) {
      const std::vector<SourceMember>& members = source_.members_;
      if (member_ == members.size()) {
        // With no members this gives "{}", as no name part ever opened the object.
        out += members.empty() ? "{}" : "}";
        done_ = true;
        return;
      }
      const SourceMember& member = members[member_];
      // The name part ends with the opening quote of the text; a given text is cut into pieces
      // once here, and its content comes on later steps.
      if (!in_text_) {
        out += member_ == 0 ? "{\"" : ",\"";
        escape(member.name, out);
        out += "\":\"";
        in_text_ = true;
        from_ = 0;
        pieces_.clear();
        if (member.path.empty()) pieces_ = platform::local_pieces(member.text, kStretchBytes);
        return;
      }
      // A given text with no pieces leaves `last` true and closes at once: member "a" with text
      // "x" as the only member gives {"a":"x"} over three steps.
      bool last = true;
      if (!member.path.empty()) {
        read_.clear();
        from_ = source_.doc_.get_text_stretch(member.path, from_, read_);
        escape(read_, out);
        // get_text_stretch returns 0 after the last stretch, which closes the member's text.
        last = from_ == 0;
      } else if (from_ < pieces_.size()) {
        escape(pieces_[from_++], out);
        last = from_ == pieces_.size();
      }
      if (last) {
        out += '"';
        in_text_ = false;
        ++member_;
      }
    }

    // A stretch of local text as the content of a JSON string, as a document writes it.
    void escape(std::string_view local, Text& out) {
      // Each stretch is taken to UTF-16, written as JSON string content and converted back with
      // the source's keep flag.
      wide_.clear();
      json::write_string_content(json::to_wide(local), wide_, false);
      out += json::to_local(wide_, source_.keep_);
    }

    // Refers to the ObjectSource that made it, which must outlive the reader.
    const ObjectSource& source_;
    std::size_t member_ = 0;
    bool in_text_ = false;
    bool done_ = false;
    // Within a member's text: where the document's next stretch begins, or the next piece.
    std::size_t from_ = 0;
    std::vector<std::string_view> pieces_;
    Text read_;
    std::u16string wide_;
  };

  JsonDocument doc_;
  std::vector<SourceMember> members_;
  bool keep_;
};

}  // namespace

std::shared_ptr<const text::TextSource> json_object_source(JsonDocument doc,
                                                           std::vector<SourceMember> members,
                                                           bool keep) {
  return std::make_shared<const ObjectSource>(std::move(doc), std::move(members), keep);
}

// Given texts only, with empty paths: ("a","1") and ("b","2") give {"a":"1","b":"2"}, and no
// members give {}.
Text json_text_object(std::span<const TextMember> members, bool keep) {
  std::vector<SourceMember> given;
  given.reserve(members.size());
  for (const auto& [name, text] : members) given.push_back({Text(name), Text(text), {}});
  return text::whole_text(*json_object_source(JsonDocument(), std::move(given), keep));
}

}  // namespace quillax
