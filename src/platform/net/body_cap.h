// The longest response body a caller wants, for one that drops anything longer (the
// announcement): the transfer stops reading there instead of taking in the whole body first.
//
// Installed for the calling thread like the abort check (abort.h), so the internet seam stays
// as it is: the internet handles copy it into each exchange they send (Exchange::max_body_bytes).
// Header-only.
#pragma once

#include <algorithm>
#include <cstddef>

#include "platform/net/exchange.h"

namespace quillax::platform {

namespace body_cap_detail {
inline thread_local std::size_t current = kMaxBodyBytes;
}  // namespace body_cap_detail

// Caps the calling thread's response bodies at `bytes` until the object goes (never above
// kMaxBodyBytes); 0 installs nothing. Nests: the previous cap comes back after.
class ScopedBodyCap {
 public:
  explicit ScopedBodyCap(std::size_t bytes) : previous_(body_cap_detail::current) {
    if (bytes > 0) body_cap_detail::current = std::min(bytes, kMaxBodyBytes);
  }
  ~ScopedBodyCap() { body_cap_detail::current = previous_; }
  ScopedBodyCap(const ScopedBodyCap&) = delete;
  ScopedBodyCap& operator=(const ScopedBodyCap&) = delete;

 private:
  std::size_t previous_;
};

// The calling thread's cap: kMaxBodyBytes without one installed.
inline std::size_t body_cap() { return body_cap_detail::current; }

}  // namespace quillax::platform
