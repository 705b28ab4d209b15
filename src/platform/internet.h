// The internet seam: WinInet-like calls over handles (open, connect, open request, send, read,
// raw headers, close). `wininet_fetch` is its only caller; the POSIX backend runs it over
// libcurl, the tests over a recording fake.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "text/text.h"

namespace quillax::platform {

// A handle given by open / connect / open_request; kNoHandle marks a failed open.
using InternetHandle = std::uint64_t;
inline constexpr InternetHandle kNoHandle = 0;

// Access types of open.
inline constexpr int kOpenTypeDirect = 1;
inline constexpr int kOpenTypeProxy = 3;
// Service of connect.
inline constexpr int kServiceHttp = 3;
// Request flags of open_request.
inline constexpr std::uint32_t kFlagReload = 0x80000000u;
inline constexpr std::uint32_t kFlagNeedFile = 0x10u;
inline constexpr std::uint32_t kFlagNoCookies = 0x80000u;
inline constexpr std::uint32_t kFlagNoAutoRedirect = 0x200000u;
inline constexpr std::uint32_t kFlagSecure = 0x800000u;
inline constexpr std::uint32_t kFlagIgnoreRedirectToHttps = 0x4000u;
// The size of one read.
inline constexpr std::size_t kReadChunk = 1024;

// WinInet-like calls. A handle belongs to the thread that opened it; different threads may
// use different handles at the same time. No call raises; a failing call returns kNoHandle,
// false or 0 and changes nothing. Closing a session or connection does not close its children.
class Internet {
 public:
  virtual ~Internet() = default;

  // Opens a session with a user agent; `proxy` and `bypass` count only with kOpenTypeProxy
  // ("SOCKS=host:port", "http=host:port" or "host:port").
  virtual InternetHandle open(std::string_view agent, int access_type, std::string_view proxy,
                              std::string_view bypass) = 0;
  // A connection to host:port within a session; `service` is kServiceHttp.
  virtual InternetHandle connect(InternetHandle session, std::string_view host, int port,
                                 int service) = 0;
  // A request on a connection: method, path with query, "HTTP/1.1", the request flags.
  virtual InternetHandle open_request(InternetHandle connection, std::string_view method,
                                      std::string_view path, std::string_view version,
                                      std::uint32_t flags) = 0;
  // Sends the request with a header text (lines joined by CR LF) and a body, or none when
  // `body` is null, and receives the response. False when the exchange failed; when only the
  // body broke off (reset, stall, time-out) its headers and the bytes that arrived are still
  // delivered by read and query_raw_headers. A body over the size cap delivers nothing.
  // Redirects follow the rules of the request seam (never from https to http). The time-outs
  // are the backend's own, each phase bounded and the whole exchange too.
  virtual bool send(InternetHandle request, std::string_view header_text, const Bytes* body) = 0;
  // Copies up to `buffer.size()` further body bytes; 0 at the end or on failure.
  virtual std::size_t read(InternetHandle request, std::span<unsigned char> buffer) = 0;
  // Every further body byte at once, as read would give them; the request keeps none of them,
  // so a large body is never held twice. This one reads them chunk by chunk.
  virtual Bytes read_all(InternetHandle request) {
    Bytes body;
    std::array<unsigned char, kReadChunk> buffer{};
    while (const std::size_t count = read(request, buffer)) {
      body.insert(body.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
    }
    return body;
  }
  // The raw header block of the final response, status line first, lines ending in CR LF,
  // without the trailers of a chunked body. False when there is no response.
  virtual bool query_raw_headers(InternetHandle request, Text& headers) = 0;
  // Closes any handle.
  virtual bool close(InternetHandle handle) = 0;
};

// The backend's calls (libcurl on POSIX); process-wide, any thread.
Internet& system_internet();

}  // namespace quillax::platform
