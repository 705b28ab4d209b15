// A plain-HTTP listener on 127.0.0.1 (free port) that never finishes an answer: silent (accepts,
// reads the request, says nothing) or trickling (sends a status line and headers announcing a
// 50 MiB body, then one byte every 10 ms). For tests that a transfer can be given up whatever the
// server does. Ready when the constructor returns; the destructor drops every connection.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "support/loopback_listener.h"

namespace quillax::testing {

class SlowListener {
 public:
  enum class Mode { silent, trickle };

  explicit SlowListener(Mode mode);
  ~SlowListener();
  SlowListener(const SlowListener&) = delete;
  SlowListener& operator=(const SlowListener&) = delete;

  // "127.0.0.1:PORT", the value for QUILLAX_NOTICE_HOST.
  std::string host() const;
  // Waits until a request has arrived (and, trickling, its first bytes have gone back); false
  // when none came within `limit`.
  bool wait_for_request(std::chrono::milliseconds limit);

 private:
  void serve(int fd);

  Mode mode_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable answered_;
  int requests_ = 0;
  LoopbackListener listener_;  // last: its threads read the members above
};

}  // namespace quillax::testing
