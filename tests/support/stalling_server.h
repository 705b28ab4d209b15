// An HTTPS server on 127.0.0.1 whose first answer stalls: it holds the answer for up to 10 s,
// until the test opens the gate; every later answer comes at once. Each answer is `body` as
// JSON. Trusted through QUILLAX_CA_FILE for its life; the earlier value comes back after.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

#include "support/test_server.h"

namespace quillax::testing {

class StallingServer {
 public:
  static constexpr int kStallSeconds = 10;

  explicit StallingServer(std::string body);
  ~StallingServer();  // opens the gate first
  StallingServer(const StallingServer&) = delete;
  StallingServer& operator=(const StallingServer&) = delete;

  // "127.0.0.1:PORT", the value for QUILLAX_MARKET_HOST.
  std::string host() const;
  // Lets the stalled answer (and every later one) go.
  void open();
  // Requests received so far, the stalled one included.
  std::size_t requests() const;

 private:
  CannedResponse answer();

  std::string body_;
  std::optional<std::string> earlier_ca_file_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  bool stalled_once_ = false;
  TestServer server_;  // last: it goes first, while the members its answers use still live
};

}  // namespace quillax::testing
