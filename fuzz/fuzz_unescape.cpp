// unescape_response_text: any body is safe, and one without a \u escape comes back unchanged.
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "http/encodings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillax;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const Text out = unescape_response_text(input);
  if (input.find("\\u") == input.npos && input.find("\\U") == input.npos) {
    fuzz::check(out == input, "unescape_response_text: changed a text without escapes");
  }
  // An escape gives at most two GBK bytes (or a kept escape of six), never more than it took.
  fuzz::check(out.size() <= input.size(), "unescape_response_text: result longer than the input");
  return 0;
}
