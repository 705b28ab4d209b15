/*
 * Builds JSON values and gives each object an ordered member list with a name index made on
 * demand. A value's named constructor sets its kind; booleans and numbers live in number_, strings
 * in string_, and an array or object subtree behind array_ or object_, which a copy duplicates in
 * full. Object keeps members in the order they were added. index_of scans the list for small
 * objects and, from kIndexFrom members on, uses a hash index built at the first lookup. set keeps
 * that index up to date, while erase, adopt and copy assignment drop it so the next lookup
 * rebuilds it.
 */
#include "json/json_value.h"

#include <algorithm>
#include <iterator>

namespace quillax::json {

// --- Value ----------------------------------------------------------------------------------

Value Value::null() {
  Value v;
  v.kind_ = Kind::Null;
  return v;
}

Value Value::boolean(bool b) {
  Value v;
  v.kind_ = Kind::Boolean;
  // A boolean is held as 1 or 0 in number_; as_boolean reads any nonzero number_ as true.
  v.number_ = b ? 1 : 0;
  return v;
}

Value Value::number(double n) {
  Value v;
  v.kind_ = Kind::Number;
  v.number_ = n;
  return v;
}

Value Value::string(std::u16string s) {
  Value v;
  v.kind_ = Kind::String;
  v.string_ = std::move(s);
  return v;
}

Value Value::array() {
  Value v;
  v.kind_ = Kind::Array;
  v.array_ = std::make_unique<std::vector<Value>>();
  return v;
}

Value Value::object() {
  Value v;
  v.kind_ = Kind::Object;
  v.object_ = std::make_unique<Object>();
  return v;
}

Value::Value(const Value& other)
    : kind_(other.kind_), number_(other.number_), string_(other.string_) {
  if (other.array_) array_ = std::make_unique<std::vector<Value>>(*other.array_);
  if (other.object_) object_ = std::make_unique<Object>(*other.object_);
}

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    // The copy is made first and then moved in, so a copy that throws leaves *this unchanged.
    Value copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// Defined here, where Object is complete, as unique_ptr<Object> needs in order to delete it.
Value::~Value() = default;

// --- Object ---------------------------------------------------------------------------------

Object& Object::operator=(const Object& other) {
  if (this != &other) {
    members_ = other.members_;
    // The index is dropped rather than copied; the copy constructor does not copy it either, and
    // the next lookup on a large object rebuilds it.
    index_.reset();
  }
  return *this;
}

void Object::build_index() const {
  index_ = std::make_unique<
      std::unordered_map<std::u16string, std::size_t, NameHash, std::equal_to<>>>();
  index_->reserve(members_.size() * 2);
  // emplace does not overwrite, so if a name occurred twice the index would keep its first
  // position.
  for (std::size_t i = 0; i < members_.size(); ++i) index_->emplace(members_[i].first, i);
}

std::size_t Object::index_of(std::u16string_view name) const {
  // Below 12 members the index is never built. In both paths members_.size() is returned for "not
  // found".
  if (members_.size() < kIndexFrom) {
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (members_[i].first == name) return i;
    }
    return members_.size();
  }
  if (!index_) build_index();
  const auto it = index_->find(name);
  return it == index_->end() ? members_.size() : it->second;
}

Value* Object::find(std::u16string_view name) {
  const std::size_t i = index_of(name);
  return i < members_.size() ? &members_[i].second : nullptr;
}

const Value* Object::find(std::u16string_view name) const {
  const std::size_t i = index_of(name);
  return i < members_.size() ? &members_[i].second : nullptr;
}

void Object::set(std::u16string name, Value value) {
  const std::size_t i = index_of(name);
  if (i < members_.size()) {
    members_[i].second = std::move(value);
    return;
  }
  // A new member's position is the current size, e.g. 12 for the thirteenth member. The name goes
  // into the index before it is moved into members_.
  if (index_) index_->emplace(name, members_.size());
  members_.emplace_back(std::move(name), std::move(value));
}

bool Object::erase(std::u16string_view name) {
  const std::size_t i = index_of(name);
  if (i >= members_.size()) return false;
  // Erasing shifts every later member down one place, so the stored positions go stale and the
  // whole index is dropped.
  members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(i));
  index_.reset();
  return true;
}

void Object::adopt(std::vector<std::pair<std::u16string, Value>>::iterator first,
                   std::vector<std::pair<std::u16string, Value>>::iterator last) {
  // Names are not checked against the existing members here; the caller supplies new, distinct
  // ones.
  members_.reserve(members_.size() + static_cast<std::size_t>(last - first));
  std::move(first, last, std::back_inserter(members_));
  index_.reset();
}

// Example: [[1],{}] gives 1 for [1], 1 for the empty {} (its loop leaves deepest at 0), and 2 for
// the outer array.
int depth_of(const Value& v) {
  int deepest = 0;
  if (v.kind() == Kind::Array) {
    for (const Value& e : v.elements()) deepest = std::max(deepest, depth_of(e));
  } else if (v.kind() == Kind::Object) {
    for (const auto& m : v.members()) deepest = std::max(deepest, depth_of(m.second));
  } else {
    return 0;
  }
  return deepest + 1;
}

}  // namespace quillax::json
