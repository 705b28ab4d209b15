// The address a window backend hands to the browser, made the same way by every backend.
#pragma once

#include "platform/codepage.h"
#include "text/text.h"
#include "text/uri.h"

namespace quillax::platform {

// `url` (local text) as its UTF-8 bytes under text::encode_uri: one RFC 3986 address that no
// quote, space or shell character of a server's making can split into further arguments.
inline Text browser_url(const Text& url) {
  return text::encode_uri(
      wide_to_multibyte(multibyte_to_wide(url, local_code_page()), kUtf8CodePage));
}

}  // namespace quillax::platform
