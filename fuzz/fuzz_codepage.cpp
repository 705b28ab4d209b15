// The code-page seam: valid GBK (and UTF-8) comes back byte for byte through UTF-16, no
// character outside ASCII is ever written as an ASCII byte other than the "?" placeholder, and
// what the keeping encoder writes (four-byte forms included) reads back as the same character.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/codepage.h"

namespace {

using namespace quillax;

constexpr bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool is_low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Each character (a code unit, or a surrogate pair) encodes on its own as the whole does
// piecewise, and a non-ASCII one never as an ASCII byte other than "?".
void check_encoding(std::u16string_view wide, int code_page) {
  std::string pieces;
  for (std::size_t i = 0; i < wide.size();) {
    const std::size_t len =
        i + 1 < wide.size() && is_high_surrogate(wide[i]) && is_low_surrogate(wide[i + 1]) ? 2 : 1;
    const std::u16string_view character = wide.substr(i, len);
    const std::string bytes = platform::wide_to_multibyte(character, code_page);
    fuzz::check(!bytes.empty(), "wide_to_multibyte: a character vanished");
    if (character[0] >= 0x80) {
      fuzz::check(bytes == "?" || static_cast<unsigned char>(bytes[0]) >= 0x80,
                  "wide_to_multibyte: a non-ASCII character became an ASCII byte");
    } else {
      fuzz::check(bytes.size() == 1 && bytes[0] == static_cast<char>(character[0]),
                  "wide_to_multibyte: an ASCII character changed");
    }
    pieces += bytes;
    const std::string kept = platform::wide_to_multibyte_keeping(character, code_page);
    if (kept != "?") {
      fuzz::check(platform::multibyte_to_wide(kept, code_page) == character,
                  "wide_to_multibyte_keeping: a character does not read back");
    } else {
      fuzz::check(
          character[0] == u'?' || character[0] == u'\uFFFD' ||
              (len == 1 && (is_high_surrogate(character[0]) || is_low_surrogate(character[0]))),
          "wide_to_multibyte_keeping: a character was lost");
    }
    i += len;
  }
  fuzz::check(platform::wide_to_multibyte(wide, code_page) == pieces,
              "wide_to_multibyte: the whole differs from its characters");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int code_page = (data[0] & 1) != 0 ? platform::kUtf8CodePage : platform::kGbkCodePage;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  // Bytes -> UTF-16 -> bytes: exact when the bytes decoded without a replacement character.
  const std::u16string wide = platform::multibyte_to_wide(bytes, code_page);
  if (wide.find(u'\uFFFD') == std::u16string::npos) {
    fuzz::check(platform::wide_to_multibyte_keeping(wide, code_page) == bytes,
                "multibyte_to_wide: valid text does not come back through UTF-16");
  }

  // The same bytes taken as UTF-16 code units, a few of them per run.
  std::u16string units;
  for (std::size_t i = 0; i + 1 < bytes.size() && units.size() < 64; i += 2) {
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  check_encoding(units, code_page);
  return 0;
}
