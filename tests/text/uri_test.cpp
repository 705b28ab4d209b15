/*
 * Tests encode_uri, decode_percent and split_uri. Encoding escapes every byte outside the URI
 * character set, gives the same result when applied again, and decodes back to the input.
 * split_uri reports the scheme, host, port and path exactly as written, without changing their
 * case.
 */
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
    // Each case is checked three ways: the exact output, a second encoding that must leave it
    // unchanged, and a decoding that must match the decoded input, so escapes that were kept, such
    // as %41, keep their meaning.
    const Text encoded = encode_uri(c.in);
    EXPECT_EQ(encoded, c.want);
    // Encoding again changes nothing, and the address still decodes to what was given.
    EXPECT_EQ(encode_uri(encoded), encoded);
    EXPECT_EQ(decode_percent(encoded), decode_percent(c.in));
  }
}

TEST(EncodeUri, EveryByteComesBackFromItsEscape) {
  std::string all;
  // All 256 byte values in one string, including the zero byte, which std::string can hold.
  for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  const Text encoded = encode_uri(all);
  EXPECT_EQ(decode_percent(encoded), all);
  // None of these characters may be left unescaped after encoding.
  EXPECT_EQ(encoded.find_first_of(" \"<>\\^`{|}"), Text::npos);
}

// The pieces as written: the authority ends at the first "/", "?" or "#", and only an IPv6
// literal's brackets hide its colons.
TEST(SplitUri, PiecesAsWritten) {
  struct Case {
    const char* url;
    std::string_view scheme, host, after_host, port, path;
    bool has_port;
  };
  // after_host holds what follows the host up to the path, and port holds the text after its
  // colon. An empty port with has_port true means a colon with no digits after it, as in h:/x.
  const Case cases[] = {
      {"HTTPS://Shop.Test:8443/a?b#c", "HTTPS", "Shop.Test", ":8443", "8443", "/a?b#c", true},
      {"http://h?q/x", "http", "h", "", "", "?q/x", false},
      {"http://h#f", "http", "h", "", "", "#f", false},
      {"http://h:/x", "http", "h", ":", "", "/x", true},
      {"http://[::1]:80/x", "http", "::1", ":80", "80", "/x", true},
      {"http://[::1]x/", "http", "::1", "x", "", "/", false},
      {"http://[::1/x", "http", "[", "::1", ":1", "/x", true},  // no closing bracket: no literal
      {"http://u@h:1:2", "http", "u@h", ":1:2", "1:2", "", true},
      {"shop.test/x", "", "shop.test", "", "", "/x", false},
      {"", "", "", "", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const UriPieces pieces = split_uri(c.url);
    EXPECT_EQ(pieces.has_scheme, !c.scheme.empty());
    EXPECT_EQ(pieces.scheme, c.scheme);
    EXPECT_EQ(pieces.host, c.host);
    // bracketed is expected exactly when the expected host contains a colon, which in these cases
    // only a closed bracket literal produces.
    EXPECT_EQ(pieces.bracketed, c.host.find(':') != std::string_view::npos);
    EXPECT_EQ(pieces.after_host, c.after_host);
    EXPECT_EQ(pieces.has_port, c.has_port);
    EXPECT_EQ(pieces.port, c.port);
    EXPECT_EQ(pieces.path, c.path);
  }
}

}  // namespace
}  // namespace quillax::text
