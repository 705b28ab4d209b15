#include "support/tunnel_proxy.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillax::testing {
namespace {

// Loops because send may take fewer bytes than asked. MSG_NOSIGNAL makes a write to a closed peer
// fail here instead of raising SIGPIPE.
bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::send(fd, data, size, MSG_NOSIGNAL);
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

// Gives a connected socket or -1. Only the port comes from the request; the host is always
// loopback.
int connect_loopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    return fd;
  }
  if (fd >= 0) ::close(fd);
  return -1;
}

}  // namespace

TunnelProxy::TunnelProxy() : listener_([this](int fd) { serve(fd); }) {
  // A port of 0 counts as a listener that did not start, and the process ends.
  if (listener_.port() == 0) std::abort();
}

TunnelProxy::~TunnelProxy() {
  // Set before stopping the listener, so relay loops, which wake at least every 100 ms, see it and
  // leave.
  stopping_ = true;
  listener_.stop();
}

std::string TunnelProxy::host() const { return listener_.host(); }

std::vector<std::string> TunnelProxy::connect_heads() const {
  std::lock_guard lock(mutex_);
  return heads_;
}

void TunnelProxy::serve(int fd) {
  std::string head;
  char chunk[16384];
  std::size_t end;
  while ((end = head.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) return;
    head.append(chunk, static_cast<std::size_t>(got));
  }
  // Keeps the head through the last header's CR LF and drops the blank line and any bytes read
  // after it; e.g. "CONNECT a:443 HTTP/1.1\r\nHost: a\r\n\r\n" keeps "...Host: a\r\n".
  head.resize(end + 2);
  {
    std::lock_guard lock(mutex_);
    if (head.starts_with("CONNECT ")) heads_.push_back(head);
  }
  // "CONNECT host:port HTTP/1.1": the port after the last colon of the target.
  const std::string target = head.substr(8, head.find(' ', 8) - 8);
  // E.g. target "[::1]:8443" gives 8443. A non-CONNECT request or a port that is not a number
  // gives 0.
  const int port =
      head.starts_with("CONNECT ") ? std::atoi(target.substr(target.rfind(':') + 1).c_str()) : 0;
  const int upstream = port > 0 ? connect_loopback(port) : -1;
  // Covers a non-CONNECT request, a bad port and a refused upstream; all of them get the 405.
  if (upstream < 0) {
    static constexpr char kRefused[] = "HTTP/1.1 405 Not Allowed\r\nContent-Length: 0\r\n\r\n";
    send_all(fd, kRefused, sizeof kRefused - 1);
    return;
  }
  static constexpr char kEstablished[] = "HTTP/1.1 200 Connection established\r\n\r\n";
  if (send_all(fd, kEstablished, sizeof kEstablished - 1)) {
    pollfd watch[2] = {{fd, POLLIN, 0}, {upstream, POLLIN, 0}};
    bool open = true;
    while (open && !stopping_) {
      // The time-out lets the loop check stopping_ while both sides are idle; a poll error is
      // simply retried.
      if (::poll(watch, 2, 100) <= 0) continue;
      for (int side = 0; side < 2 && open; ++side) {
        if (watch[side].revents == 0) continue;
        const ssize_t got = ::recv(watch[side].fd, chunk, sizeof chunk, 0);
        // End of stream or an error on either side, or a failed forward, ends the tunnel.
        open = got > 0 && send_all(watch[1 - side].fd, chunk, static_cast<std::size_t>(got));
      }
    }
  }
  ::close(upstream);
}

}  // namespace quillax::testing
