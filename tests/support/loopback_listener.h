// A TCP listener on 127.0.0.1 (a free port) that serves each connection on a thread of its own:
// the accept loop of the tests' hand-made servers. Ready when the constructor returns.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillax::testing {

class LoopbackListener {
 public:
  // `serve` runs once for each accepted connection, on a thread of its own; the socket stays
  // open until stop().
  explicit LoopbackListener(std::function<void(int fd)> serve);
  ~LoopbackListener();  // stop()
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // 0 when the listener could not be opened.
  int port() const { return port_; }
  // "127.0.0.1:PORT".
  std::string host() const;

  // Takes no connection any more, shuts every open one down (so that a blocked read returns),
  // waits for the serving threads and closes the sockets. An owner whose `serve` reads its own
  // members calls it first in its destructor. Once only; later calls do nothing.
  void stop();

 private:
  void accept_loop();

  std::function<void(int)> serve_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<int> fds_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace quillax::testing
