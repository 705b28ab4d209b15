// Web addresses as text: the one splitter of a URL into its pieces, which every reader of a URL
// judges by its own rules, and the one rule for an address handed to another program (the
// browser): whatever the text holds, it leaves as a single RFC 3986 URI, so no quote, space or
// shell character can end the argument it travels in or add one.
#pragma once

#include <string_view>

#include "text/text.h"

namespace quillax::text {

// The pieces of a URL as written, split but not judged: nothing is lowered, decoded or
// checked, so each reader keeps its own rules for what it accepts. Every piece is a view into
// the URL.
struct UriPieces {
  bool has_scheme = false;  // the text holds "://"
  std::string_view scheme;  // before the first "://"; empty without one
  // After "://" (from the start without one) up to the first "/", "?" or "#".
  std::string_view authority;
  // The authority's host: inside the brackets of an IPv6 literal ("[::1]"), else up to the
  // first ":".
  std::string_view host;
  bool bracketed = false;  // the authority starts with "[" and holds a "]"
  // The rest of the authority after the host (after its "]" when bracketed): "" or ":port",
  // or anything else a bracketed host is followed by.
  std::string_view after_host;
  bool has_port = false;  // after_host starts with ":"
  std::string_view port;  // after that ":", as written (may be empty or not a number)
  std::string_view path;  // from the first "/", "?" or "#" after the authority on; may be empty
};
UriPieces split_uri(std::string_view url);

// The bytes (UTF-8 where the caller has non-ASCII text) with every byte outside RFC 3986's URI
// characters made "%XX" (upper-case hex): controls, space, '"', '<', '>', '\\', '^', '`', '{',
// '|', '}', DEL and every byte from 0x80 up; and a '%' that is not followed by two hex digits
// is made "%25". Letters, digits, "-._~", ":/?#[]@" and "!$&'()*+,;=" stay, as does a '%'
// that starts "%XX" already, so encoding an encoded address changes nothing.
Text encode_uri(std::string_view bytes);

// Every "%XX" (either case) turned into the byte it names; every other byte kept. An address
// and its encode_uri decode to the same bytes: the given ones where they held no "%XX".
Text decode_percent(std::string_view text);

}  // namespace quillax::text
