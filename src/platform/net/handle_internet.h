// The internet calls (platform/internet.h) written once over a backend's transport: handles
// name sessions, connections and requests kept in a locked table; the exchange itself runs in
// send, unlocked, and read hands out its body. Portable, compiled into every backend.
#pragma once

#include <memory>

#include "platform/internet.h"
#include "platform/net/exchange.h"

namespace quillax::platform {

// Internet calls whose send runs `transport`. The session's agent and proxy text reach it as
// the exchange's user_agent and proxy.
std::unique_ptr<Internet> make_internet(Transport transport);

}  // namespace quillax::platform
