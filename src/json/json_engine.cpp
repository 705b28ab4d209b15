/*
 * Keeps a document's root either as a tree or as a compact form; root() reads the compact form
 * into the tree once, then drops it.
 */
#include "json/json_engine.h"

#include <utility>

namespace quillax {

JsonEngine::JsonEngine() : root_(json::Value::object()) {}
JsonEngine::JsonEngine(json::Value root) : root_(std::move(root)) {}
JsonEngine::JsonEngine(std::unique_ptr<json::Compact> compact) : compact_(std::move(compact)) {}
JsonEngine::~JsonEngine() = default;

json::Value& JsonEngine::root() {
  if (compact_) {
    root_ = compact_->value(compact_->root());
    compact_.reset();
  }
  return root_;
}

void JsonEngine::set_root(json::Value root) {
  // Dropped first so a later root() cannot replace the new tree with the older compact data.
  compact_.reset();
  root_ = std::move(root);
}

}  // namespace quillax
