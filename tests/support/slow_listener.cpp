#include "support/slow_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillax::testing {

SlowListener::SlowListener(Mode mode) : mode_(mode) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listen_fd_, 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return;
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

SlowListener::~SlowListener() {
  stopping_ = true;
  if (listen_fd_ >= 0) ::shutdown(listen_fd_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  for (const int fd : fds_) ::shutdown(fd, SHUT_RDWR);  // no connection comes any more
  for (std::thread& thread : threads_) thread.join();
  for (const int fd : fds_) ::close(fd);
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

std::string SlowListener::host() const { return "127.0.0.1:" + std::to_string(port_); }

bool SlowListener::wait_for_request(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return answered_.wait_for(lock, limit, [this] { return requests_ > 0; });
}

void SlowListener::accept_loop() {
  while (!stopping_) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::lock_guard lock(mutex_);
    fds_.push_back(fd);
    threads_.emplace_back([this, fd] { serve(fd); });
  }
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
    if (ready > 0 && ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT) <= 0) return;
    if (mode_ == Mode::trickle && ::send(fd, " ", 1, MSG_NOSIGNAL) < 0) return;
  }
}

}  // namespace quillax::testing
