// The two request facilities over the platform's own stacks: the one part of http/ that needs a
// network backend, so the rest links no stack (quillax_http_system).
#include "http/fetch.h"
#include "platform/internet.h"
#include "platform/request.h"

namespace quillax {

Bytes winhttp_fetch(std::string_view url, const WinHttpOptions& options) {
  return winhttp_fetch(platform::create_request, url, options);
}

Bytes wininet_fetch(std::string_view url, const WinInetOptions& options) {
  return wininet_fetch(platform::system_internet(), url, options);
}

}  // namespace quillax
