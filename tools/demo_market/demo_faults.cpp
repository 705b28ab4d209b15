#include "demo_faults.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <utility>

#include <httplib.h>

namespace quillax::demo {
namespace {

// What a faulty answer shows instead of the marketplace's JSON: a page from something in between.
constexpr char kBusyPage[] =
    "<!doctype html><meta charset=utf-8><title>503</title><p>服务器繁忙，请稍后再试。</p>";

// Sends the answer's headers and the first half of its body, then ends the connection, as a
// network that fails mid-transfer would.
void cut_body(httplib::Response& res) {
  auto body = std::make_shared<std::string>(std::move(res.body));
  res.body.clear();
  const std::string type = res.get_header_value("Content-Type");
  res.headers.erase("Content-Type");
  res.set_content_provider(body->size(), type,
                           [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                             if (offset == 0 && body->size() >= 2) {
                               sink.write(body->data(), body->size() / 2);
                               return true;
                             }
                             return false;  // the server library closes the connection here
                           });
}

}  // namespace

void FaultInjector::use(const FaultOptions& options) {
  options_ = options;
  random_.seed(options.seed);
}

FaultInjector::Fault FaultInjector::pick() {
  if (options_.rate <= 0) return Fault::none;
  // 53 random bits as a fraction in [0, 1): the same on every standard library.
  if (static_cast<double>(random_() >> 11) * 0x1.0p-53 >= options_.rate) return Fault::none;
  return static_cast<Fault>(1 + random_() % 4);
}

void FaultInjector::serve(const httplib::Request& req, httplib::Response& res, int port,
                          const std::function<void()>& answer) {
  switch (pick()) {
    case Fault::none:
      return answer();
    case Fault::close_unanswered:
      ++counts_.close_unanswered;
      // The server library then writes its answer into the closed socket and gives it up.
      return shut_down_connections(port, req.remote_port);
    case Fault::server_error:
      ++counts_.server_error;
      res.status = 503;
      return res.set_content(kBusyPage, "text/html;charset=utf-8");
    case Fault::not_json:
      ++counts_.not_json;
      answer();
      res.status = 200;
      return res.set_content(kBusyPage, "text/html;charset=utf-8");
    case Fault::reset_mid_body:
      ++counts_.reset_mid_body;
      answer();
      return cut_body(res);
  }
}

void shut_down_connections(int port, int peer_port) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        local.sin_family != AF_INET || ntohs(local.sin_port) != port) {
      continue;
    }
    sockaddr_in peer{};
    length = sizeof peer;
    // The listening socket has no peer; every accepted one does.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
        (peer_port == 0 || ntohs(peer.sin_port) == peer_port)) {
      ::shutdown(fd, SHUT_RDWR);
    }
  }
}

}  // namespace quillax::demo
