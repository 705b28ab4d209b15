// encode_uri on any bytes: the result is one RFC 3986 address (URI characters only, every "%"
// starting an escape), encoding it again changes nothing, and it decodes to what the input
// decodes to: to the input itself when the input held no escape.
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "text/uri.h"

namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool is_uri_character(char c) {
  static constexpr std::string_view kMarks = "-._~:/?#[]@!$&'()*+,;=%";
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         kMarks.find(c) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillax;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const Text encoded = text::encode_uri(input);

  bool escapes_in_input = false;
  for (std::size_t i = 0; i + 2 < input.size(); ++i) {
    if (input[i] == '%' && is_hex(input[i + 1]) && is_hex(input[i + 2])) escapes_in_input = true;
  }
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    fuzz::check(is_uri_character(encoded[i]), "encode_uri: a byte outside the URI characters");
    if (encoded[i] == '%') {
      fuzz::check(i + 2 < encoded.size() && is_hex(encoded[i + 1]) && is_hex(encoded[i + 2]),
                  "encode_uri: a % that starts no escape");
    }
  }
  fuzz::check(text::encode_uri(encoded) == encoded, "encode_uri: encoding twice changes it");
  const Text decoded = text::decode_percent(encoded);
  fuzz::check(decoded == text::decode_percent(input), "encode_uri: decodes to something else");
  fuzz::check(escapes_in_input || decoded == input, "encode_uri: does not decode to the input");
  return 0;
}
