// HeaderList::add_pairs on any form text: the pairs written back by to_form_text read again to
// the same pairs, and the percent-encoded form holds only the bytes a form text may carry.
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "http/header_list.h"

namespace {

bool form_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("-_.'()*%+=&").find(c) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillax;
  if (size == 0) return 0;
  const bool as_utf8 = (data[0] & 1) != 0;
  const std::string_view form(reinterpret_cast<const char*>(data) + 1, size - 1);

  HeaderList list;
  list.add_pairs(form, as_utf8);

  const Text encoded = list.to_form_text(true);
  for (char c : encoded) {
    fuzz::check(form_byte(c), "to_form_text: percent-encoded form holds a raw byte");
  }
  list.to_header_text(true);
  list.to_json_text();

  if (!as_utf8) {
    HeaderList again;
    again.add_pairs(list.to_form_text());
    std::vector<Text> names, values, names_again, values_again;
    list.copy_names(names);
    list.copy_values(values);
    again.copy_names(names_again);
    again.copy_values(values_again);
    fuzz::check(names == names_again && values == values_again,
                "add_pairs: to_form_text does not read back to the same pairs");
  }
  return 0;
}
