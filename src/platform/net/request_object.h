// The request object (platform/request.h) written once over a backend's transport: the calls'
// checks, what carries over between requests, the time-out and proxy settings, the headers and
// the response getters. Portable, compiled into every backend.
#pragma once

#include <memory>

#include "platform/net/exchange.h"
#include "platform/request.h"

namespace quillax::platform {

// A request object whose Send runs `transport`.
std::unique_ptr<Request> make_request(Transport transport);

}  // namespace quillax::platform
