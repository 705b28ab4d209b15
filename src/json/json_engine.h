// What stands behind a JsonDocument (json/json_document.h). Internal to src/json.
#pragma once

#include <memory>

#include "json/json_compact.h"
#include "json/json_value.h"

namespace quillax {

// The data a JsonDocument and its copies share: the root as a tree, or, until something
// changes it, as the compact form of the text it was read from.
class JsonEngine {
 public:
  JsonEngine();
  explicit JsonEngine(json::Value root);
  explicit JsonEngine(std::unique_ptr<json::Compact> compact);
  ~JsonEngine();

  // The compact form while the data is unchanged since it was read; null otherwise.
  const json::Compact* compact() const { return compact_.get(); }
  // The root as a tree; only while there is no compact form.
  const json::Value& tree() const { return root_; }
  // The root as a tree to change: a compact form is read out into one first, then dropped.
  json::Value& root();
  // Makes `root` the root, dropping any compact form.
  void set_root(json::Value root);

 private:
  json::Value root_;
  std::unique_ptr<json::Compact> compact_;
};

}  // namespace quillax
