// url_host, url_port and url_path on any URL: the host is lower case and holds no "/" (nor a
// ":" unless the URL wrote it as a bracketed IPv6 literal), the port is never negative and the
// path starts with "/".
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "http/fetch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillax;
  const std::string_view url(reinterpret_cast<const char*>(data), size);

  const Text host = url_host(url);
  const int port = url_port(url);
  const Text path = url_path(url);

  fuzz::check(port >= 0, "url_port: negative port");
  fuzz::check(path.starts_with('/'), "url_path: path does not start with /");
  fuzz::check(path.size() <= url.size() + 1, "url_path: path longer than the URL");
  fuzz::check(host.size() <= url.size(), "url_host: host longer than the URL");
  // A "/" or ":" inside the host, or an upper-case letter, would send the request elsewhere;
  // the colons of an IPv6 literal come from inside its brackets.
  const bool ipv6 = text::find_ignore_case(url, "[" + host + "]") != text::npos;
  bool clean = true;
  for (std::size_t pos = 0; pos < host.size(); pos += fuzz::gbk_char_length(host, pos)) {
    const char c = host[pos];
    if (fuzz::gbk_char_length(host, pos) == 1 &&
        (c == '/' || (c == ':' && !ipv6) || (c >= 'A' && c <= 'Z'))) {
      clean = false;
    }
  }
  fuzz::check(clean, "url_host: host holds /, : or an upper-case letter");
  return 0;
}
