// The paths of a JsonDocument (json/json_document.h) as steps, and where they lead in its
// data. Internal to src/json.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_compact.h"
#include "json/json_engine.h"
#include "json/json_value.h"

namespace quillax::json {

// One step of a path: a member name, which is also an array index when it is the canonical
// decimal text of one.
struct Step {
  std::u16string name;
  bool is_index = false;
  std::size_t index = 0;
};

// The step of a member name; also an index when the name is the canonical decimal text of
// one from 0 to 2^32 - 2.
Step make_step(std::u16string name);
// The step of a number: an index from 0 to 2^32 - 2, a member name otherwise.
Step index_step(long long index);

// Parses a path: a leading name or bracket, then ".name" and bracket steps. A bracket holds a
// decimal number (optionally negative) or a quoted name. nullopt when it is not such a path.
std::optional<std::vector<Step>> parse_steps(std::u16string_view p);

// The value one step below `v`; nullptr for missing. `v` must be present.
template <typename V>
V* step_into(V& v, const Step& s) {
  if (v.kind() == Kind::Object) return v.members().find(s.name);
  if (v.kind() == Kind::Array) {
    auto& elements = v.elements();
    return s.is_index && s.index < elements.size() ? &elements[s.index] : nullptr;
  }
  return nullptr;  // a string, number or boolean has no members here
}

// Where a path leads: `ok` false when it cannot be evaluated (a step out of missing or null);
// otherwise `value` is the value there, nullptr for missing.
template <typename V>
struct FoundIn {
  bool ok = false;
  V* value = nullptr;
  bool present() const { return ok && value != nullptr && value->present(); }
};
using Found = FoundIn<Value>;

template <typename V>
FoundIn<V> walk(V& root, const Step* first, const Step* last) {
  V* v = &root;
  for (const Step* s = first; s != last; ++s) {
    if (v == nullptr || !v->present()) return FoundIn<V>{false, nullptr};
    v = step_into(*v, *s);
  }
  if (v != nullptr && v->is_missing()) v = nullptr;
  return FoundIn<V>{true, v};
}

// Where a path leads, for reading: `ok` false when it cannot be evaluated; otherwise the value
// there, in the tree or in the compact form (none for missing).
struct Look {
  bool ok = false;
  const Value* tree = nullptr;
  const Compact* compact = nullptr;
  std::optional<Compact::Ref> ref;

  Kind kind() const {
    if (compact != nullptr) return ref ? compact->kind(*ref) : Kind::Missing;
    return tree != nullptr ? tree->kind() : Kind::Missing;
  }
  bool present() const {
    const Kind k = kind();
    return ok && k != Kind::Missing && k != Kind::Null;
  }
  // The value, read out of the compact form into `held` when it is there; nullptr for missing.
  const Value* value(Value& held) const {
    if (compact == nullptr) return tree;
    if (!ref) return nullptr;
    held = compact->value(*ref);
    return &held;
  }
};

// As walk, on either form of the data; the compact form is only read, never turned into a tree.
Look look(const JsonEngine& engine, const Step* first, const Step* last);

// A caller's path made full: its steps from the root, or nullopt when it cannot be read.
struct Resolved {
  std::vector<Step> steps;
  bool absolute = false;  // the caller's path already began with the root name
};

// `path` made full in the data of `engine`, whose root is named `root_name`.
std::optional<Resolved> resolve(const JsonEngine& engine, std::u16string_view root_name,
                                std::u16string_view path);

}  // namespace quillax::json
