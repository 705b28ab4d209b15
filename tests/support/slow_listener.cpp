/*
 * Serves each connection a LoopbackListener hands over. It reads until the blank line that ends
 * the request head and, when trickling, sends a head announcing a large body. It then counts the
 * request and wakes wait_for_request, and holds the connection until the client closes or the
 * destructor sets stopping_, sending a space every 10 ms when trickling.
 */
#include "support/slow_listener.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillax::testing {

SlowListener::SlowListener(Mode mode) : mode_(mode), listener_([this](int fd) { serve(fd); }) {}

SlowListener::~SlowListener() {
  // stopping_ goes first so each serving loop ends within one 10 ms poll while stop() shuts the
  // sockets and joins the threads.
  stopping_ = true;
  listener_.stop();
}

std::string SlowListener::host() const { return listener_.host(); }

bool SlowListener::wait_for_request(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return answered_.wait_for(lock, limit, [this] { return requests_ > 0; });
}

void SlowListener::serve(int fd) {
  std::string request;
  char chunk[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) return;
    request.append(chunk, static_cast<std::size_t>(got));
  }
  if (mode_ == Mode::trickle) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 52428800\r\n\r\n{";
    if (::send(fd, head.data(), head.size(), MSG_NOSIGNAL) < 0) return;
  }
  {
    std::lock_guard lock(mutex_);
    ++requests_;
  }
  answered_.notify_all();
  // Silent: wait for the end. Trickling: a byte every 10 ms until the client or the test goes.
  pollfd watch{fd, POLLIN, 0};
  while (!stopping_) {
    const int ready = ::poll(&watch, 1, 10);
    // Readable but recv giving 0 or less means the client closed or failed; any extra bytes it
    // sends are read and dropped.
    if (ready > 0 && ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT) <= 0) return;
    if (mode_ == Mode::trickle && ::send(fd, " ", 1, MSG_NOSIGNAL) < 0) return;
  }
}

}  // namespace quillax::testing
