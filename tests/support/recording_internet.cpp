/*
 * Implements the scripted Internet. Each call appends one text entry with its arguments to
 * `calls`. open, connect and open_request hand back the fixed handles 1, 2 and 3 unless their
 * *_fails flag makes them return kNoHandle. send keeps the header text and body and rewinds the
 * read position, so read serves `body` from its start in pieces no larger than the caller's
 * buffer. query_raw_headers copies `raw_headers` unless headers_fail is set.
 */
#include "support/recording_internet.h"

#include <algorithm>
#include <cstdio>

namespace quillax::testing {

std::string hex(std::uint32_t value) {
  char text[16];
  // 16 bytes hold "0x", at most eight hex digits of a 32-bit value and the terminator; 255 gives
  // "0xff".
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

platform::InternetHandle RecordingInternet::open(std::string_view agent, int access_type,
                                                 std::string_view proxy, std::string_view bypass) {
  calls.push_back("Open(" + std::string(agent) + ", " + std::to_string(access_type) + ", " +
                  std::string(proxy) + ", " + std::string(bypass) + ")");
  return open_fails ? platform::kNoHandle : 1;
}

platform::InternetHandle RecordingInternet::connect(platform::InternetHandle session,
                                                    std::string_view host, int port, int service) {
  calls.push_back("Connect(" + std::to_string(session) + ", " + std::string(host) + ", " +
                  std::to_string(port) + ", " + std::to_string(service) + ")");
  return connect_fails ? platform::kNoHandle : 2;
}

platform::InternetHandle RecordingInternet::open_request(platform::InternetHandle connection,
                                                         std::string_view method,
                                                         std::string_view path,
                                                         std::string_view version,
                                                         std::uint32_t flags) {
  calls.push_back("OpenRequest(" + std::to_string(connection) + ", " + std::string(method) + ", " +
                  std::string(path) + ", " + std::string(version) + ", " + hex(flags) + ")");
  return open_request_fails ? platform::kNoHandle : 3;
}

bool RecordingInternet::send(platform::InternetHandle request, std::string_view header_text,
                             const Bytes* sent) {
  sent_headers = Text(header_text);
  sent_body = sent == nullptr ? "<none>" : std::string(sent->begin(), sent->end());
  calls.push_back("Send(" + std::to_string(request) + ")");
  // Each send starts the body over, so a second request reads `body` again from its first byte.
  read_offset_ = 0;
  return true;
}

std::size_t RecordingInternet::read(platform::InternetHandle request,
                                    std::span<unsigned char> buffer) {
  // Copies what is left, capped by the buffer: with a 4-byte body and a 3-byte buffer the first
  // read copies 3, the second 1 and the third 0, which tells the caller the body has ended. The
  // log line shows both sizes, as "Read(3, 3) = 3".
  const std::size_t count = std::min(buffer.size(), body.size() - read_offset_);
  std::copy_n(body.begin() + static_cast<std::ptrdiff_t>(read_offset_), count, buffer.begin());
  read_offset_ += count;
  calls.push_back("Read(" + std::to_string(request) + ", " + std::to_string(buffer.size()) +
                  ") = " + std::to_string(count));
  return count;
}

bool RecordingInternet::query_raw_headers(platform::InternetHandle request, Text& headers) {
  calls.push_back("QueryRawHeaders(" + std::to_string(request) + ")");
  // On failure `headers` is left as the caller passed it.
  if (headers_fail) return false;
  headers = raw_headers;
  return true;
}

bool RecordingInternet::close(platform::InternetHandle handle) {
  calls.push_back("Close(" + std::to_string(handle) + ")");
  return true;
}

}  // namespace quillax::testing
