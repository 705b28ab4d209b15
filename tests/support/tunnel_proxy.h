// A plain-HTTP proxy on 127.0.0.1 (free port) that answers CONNECT with a tunnel to that port
// of 127.0.0.1, whatever host the request names, and keeps each CONNECT request's head as it
// arrived: for tests of what reaches the proxy and what reaches the server behind it. Anything
// but CONNECT is answered 405. Ready when the constructor returns; the destructor drops every
// connection.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "support/loopback_listener.h"

namespace quillax::testing {

class TunnelProxy {
 public:
  TunnelProxy();
  ~TunnelProxy();
  TunnelProxy(const TunnelProxy&) = delete;
  TunnelProxy& operator=(const TunnelProxy&) = delete;

  // "127.0.0.1:PORT", the proxy text of the request facilities.
  std::string host() const;
  // The heads of the CONNECT requests so far (request line and header lines, each ending in
  // CR LF), in order of arrival.
  std::vector<std::string> connect_heads() const;

 private:
  void serve(int fd);

  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> heads_;
  LoopbackListener listener_;  // last: its threads read the members above
};

}  // namespace quillax::testing
