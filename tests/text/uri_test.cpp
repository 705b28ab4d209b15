#include "text/uri.h"

#include <gtest/gtest.h>

namespace quillax::text {
namespace {

TEST(EncodeUri, EverythingOutsideTheUriCharactersIsEscaped) {
  struct Case {
    const char* name;
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {"a link that would split a command line", "https://n.example/a bc\"d;$(touch x)",
       "https://n.example/a%20bc%22d;$(touch%20x)"},
      {"the marks RFC 3986 leaves out", "<>\\^`{|}", "%3C%3E%5C%5E%60%7B%7C%7D"},
      {"controls, DEL and a zero byte", std::string_view("\t\r\n\x01\x7F\0x", 7),
       "%09%0D%0A%01%7F%00x"},
      {"UTF-8 bytes", "https://h/\xE5\xBA\x97?q=\xE5\xBA\x97", "https://h/%E5%BA%97?q=%E5%BA%97"},
      {"a % that starts no escape", "%%4%zz%4g%", "%25%254%25zz%254g%25"},
      {"escapes kept, either case", "%41%e9%FF", "%41%e9%FF"},
      {"every URI character kept", "https://u@[::1]:8/a-b._~/?q=1&r=(x)*+,;=!$'#f:/?@",
       "https://u@[::1]:8/a-b._~/?q=1&r=(x)*+,;=!$'#f:/?@"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Text encoded = encode_uri(c.in);
    EXPECT_EQ(encoded, c.want);
    // Encoding again changes nothing, and the address still decodes to what was given.
    EXPECT_EQ(encode_uri(encoded), encoded);
    EXPECT_EQ(decode_percent(encoded), decode_percent(c.in));
  }
}

TEST(EncodeUri, EveryByteComesBackFromItsEscape) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  const Text encoded = encode_uri(all);
  EXPECT_EQ(decode_percent(encoded), all);
  EXPECT_EQ(encoded.find_first_of(" \"<>\\^`{|}"), Text::npos);
}

}  // namespace
}  // namespace quillax::text
