// JsonDocument: any text loads without harm, and what to_json writes loads back to the same
// text. The input is also taken as a path, read and written on the document it gave.
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "json/json_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillax;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  JsonDocument doc;
  const bool loaded = doc.load(input);
  fuzz::check(loaded == doc.exists(""), "load: result differs from the root's presence");

  const Text json = doc.to_json();
  if (!json.empty()) {
    JsonDocument again;
    again.load(json, true);
    fuzz::check(again.to_json() == json, "to_json: does not load back to the same text");
    // A number too large for a double is Infinity, which is written as null.
    fuzz::check(again.type_of("") == doc.type_of("") || json == "null",
                "to_json: loads back as another type");
  }

  // The input as a path on the document it gave.
  doc.get_text(input);
  doc.get_json(input);
  doc.count(input);
  doc.child_document(input).to_json();
  if (doc.set_value(input, "v")) {
    fuzz::check(doc.get_text(input) == "v", "set_value: the value is not read back at its path");
    doc.remove(input);
  }
  return 0;
}
