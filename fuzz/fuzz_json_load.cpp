// JsonDocument: any text loads without harm (as local text or as a wire body), and what to_json
// writes, with or without keep_every_character, loads back to the same text, and reads the same
// before and after a change. The input is also taken as a path, read and written on the document
// it gave.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "json/json_document.h"
#include "json/json_value.h"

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

  // Kept whole, a character GBK lacks still loads back to the same text.
  JsonDocument kept = doc;
  kept.keep_every_character();
  const Text kept_json = kept.to_json();
  if (!kept_json.empty()) {
    JsonDocument again;
    again.keep_every_character();
    again.load(kept_json, true);
    fuzz::check(again.to_json() == kept_json, "keep_every_character: does not load back");
  }

  // Read as a wire body: UTF-8 when it is, otherwise exactly as load reads it; either way
  // what it writes loads back to the same text.
  JsonDocument wire;
  const bool wire_loaded = wire.load_utf8_or_local(input);
  const Text wire_json = wire.to_json();
  if (wire_json != json) {
    fuzz::check(json::is_utf8_beyond_ascii(input), "load_utf8_or_local: local text read otherwise");
  } else {
    fuzz::check(wire_loaded == loaded, "load_utf8_or_local: same text, another result");
  }
  if (!wire_json.empty()) {
    JsonDocument again;
    again.load(wire_json, true);
    fuzz::check(again.to_json() == wire_json, "load_utf8_or_local: does not load back the same");
  }

  // Until something changes it, a large document reads from the text it loaded; it reads as a
  // small one does, and so it does once a change that changes nothing (removing what is not
  // there) has made it a tree. Leading white space makes it large.
  {
    const std::string padded = std::string(std::size_t{16} << 10, ' ').append(input);
    JsonDocument large;
    JsonDocument changed;
    fuzz::check(large.load(padded) == loaded, "a large document loads otherwise");
    changed.load(padded);
    changed.remove("\x01");
    for (const JsonDocument* other : {&large, &changed}) {
      fuzz::check(other->to_json() == json && other->get_text(input) == doc.get_text(input) &&
                      other->get_json(input) == doc.get_json(input) &&
                      other->count(input) == doc.count(input) &&
                      other->type_of(input) == doc.type_of(input),
                  "a large document reads otherwise, before or after a change");
    }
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
