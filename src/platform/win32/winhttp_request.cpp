// The request-object seam over WinHTTP (to come): until then no request object can be made.
#include "platform/request.h"

namespace quillax::platform {

std::unique_ptr<Request> create_request() { return nullptr; }

}  // namespace quillax::platform
