/*
 * Wraps a TestServer whose handler answers every request with status 200 and body_ as JSON. The
 * first answer waits on a condition variable until open() sets open_ or kStallSeconds pass. The CA
 * setting in force at construction is saved before the TestServer can change it. The destructor
 * opens the gate, then restores or removes that setting.
 */
#include "support/stalling_server.h"

#include <chrono>
#include <cstdlib>
#include <utility>

namespace quillax::testing {
namespace {

std::optional<std::string> ca_file() {
  const char* value = std::getenv("QUILLAX_CA_FILE");
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

// earlier_ca_file_ is declared before server_, so it is read before TestServer's constructor can
// point QUILLAX_CA_FILE at its own bundle.
StallingServer::StallingServer(std::string body)
    : body_(std::move(body)),
      earlier_ca_file_(ca_file()),
      server_([this](const RecordedRequest&) { return answer(); }) {}

StallingServer::~StallingServer() {
  open();
  if (earlier_ca_file_) {
    ::setenv("QUILLAX_CA_FILE", earlier_ca_file_->c_str(), 1);
  } else {
    ::unsetenv("QUILLAX_CA_FILE");
  }
}

std::string StallingServer::host() const { return "127.0.0.1:" + std::to_string(server_.port()); }

void StallingServer::open() {
  std::lock_guard lock(mutex_);
  open_ = true;
  changed_.notify_all();
}

std::size_t StallingServer::requests() const { return server_.requests().size(); }

CannedResponse StallingServer::answer() {
  {
    std::unique_lock lock(mutex_);
    // exchange marks the stall as used and returns the old flag, so only the first answer waits.
    // The wait ends early once open_ is true, and a gate opened beforehand lets even the first
    // answer go at once.
    if (!std::exchange(stalled_once_, true)) {
      changed_.wait_for(lock, std::chrono::seconds(kStallSeconds), [this] { return open_; });
    }
  }
  return {200, {{"Content-Type", "application/json"}}, body_};
}

}  // namespace quillax::testing
