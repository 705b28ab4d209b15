// The one rule for a web address handed to another program (the browser): whatever the text
// holds, it leaves as a single RFC 3986 URI, so no quote, space or shell character can end the
// argument it travels in or add one.
#pragma once

#include <string_view>

#include "text/text.h"

namespace quillax::text {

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
