// An in-process HTTP(S) server on 127.0.0.1 for tests and benchmarks. It records every request
// exactly as it arrives (request line, header lines in wire order, body) and counts the
// connections it accepts. Each server makes its own throw-away CA; a trusted server points
// QUILLAX_CA_FILE at it, an untrusted one does not. Ready when the constructor returns.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quillax::testing {

// One request as it came over the wire.
struct RecordedRequest {
  std::string request_line;                                  // "GET /x HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;  // in wire order
  std::string body;
  int connection = 0;  // 1-based number of the connection it came on

  std::string method() const;
  std::string target() const;  // path and query
  // The header lines "Name: value" in order, without those named in `leave_out` (any case).
  std::vector<std::string> header_lines(const std::vector<std::string>& leave_out = {}) const;
  // The first value of a header (name compared without regard to case), empty without one.
  std::string header(std::string_view name) const;
};

// What the connection does once an answer has been written.
enum class After {
  kKeepOpen,  // waits for the next request
  kClose,     // closes it cleanly (the end of an HTTP/1.0 body)
  kReset,     // aborts it with a TCP reset
  kStall,     // says nothing more until the server stops
};

// What the server answers. Content-Length is added from the body, unless `raw` is given.
struct CannedResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string body{};
  // True: nothing is answered until the server stops (a server that hangs).
  bool hang = false;
  // When not empty, written as it stands instead of status, headers and body: for answers no
  // well-behaved server gives (bare LF line ends, chunk extensions, trailers, no length).
  std::string raw{};
  // Then this many filler bytes ('x'), written in pieces of `piece_bytes` with `pause_ms`
  // between them, so that huge bodies and trickles are never held in memory.
  std::size_t filler_bytes = 0;
  std::size_t piece_bytes = 65536;
  int pause_ms = 0;
  After after = After::kKeepOpen;
};

using Handler = std::function<CannedResponse(const RecordedRequest&)>;

// kTrusted adds the server's CA to those QUILLAX_CA_FILE names (a fresh bundle file), so that
// several trusted servers can run at once; kWrongName does the same for a certificate issued
// to another host name ("wrong-name.invalid") than the 127.0.0.1 it is reached at.
enum class Trust { kTrusted, kUntrusted, kPlainHttp, kWrongName };

// The loopback address a server listens on: 127.0.0.1, or ::1 where IPv6 is the point (see
// TestServer::ipv6_loopback_available).
enum class Loopback { kIpv4, kIpv6 };

class TestServer {
 public:
  // Serves `handler` (by default 200 with body "ok") on the loopback address at a free port. A
  // TLS server's certificate names `crl_url` as its CA's revocation list when not empty
  // (Windows checks revocation); another server serves that list (crl_der).
  explicit TestServer(Handler handler = {}, Trust trust = Trust::kTrusted,
                      Loopback loopback = Loopback::kIpv4, const std::string& crl_url = {});
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // True when this machine can listen on ::1; tests of IPv6 skip without it.
  static bool ipv6_loopback_available();

  int port() const { return port_; }
  // "https://127.0.0.1:PORT" or "https://[::1]:PORT" (http:// for a plain server), with
  // `path` appended.
  std::string url(std::string_view path = "/") const;
  // The requests received so far, in order of arrival.
  std::vector<RecordedRequest> requests() const;
  // Connections accepted so far.
  int connections() const { return connections_.load(); }
  // Filler bytes (CannedResponse::filler_bytes) written to the network so far: what a client
  // that stops reading early made the server send.
  std::size_t filler_sent() const { return filler_sent_.load(); }
  // The CA's empty revocation list (DER); empty for a plain server.
  const std::string& crl_der() const { return crl_der_; }
  // The CA's list that names this server's certificate as revoked; empty for a plain server.
  const std::string& revoked_crl_der() const { return revoked_crl_der_; }
  // Clears the recorded requests.
  void clear();

 private:
  void accept_loop();
  void serve(int fd, int number);
  // Waits `ms`, or less when the server stops; false when it stops.
  bool pause(int ms);

  Handler handler_;
  Trust trust_;
  Loopback loopback_;
  std::filesystem::path folder_;
  void* tls_context_ = nullptr;  // SSL_CTX*
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<std::size_t> filler_sent_{0};
  std::string crl_der_;
  std::string revoked_crl_der_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  std::vector<RecordedRequest> requests_;
  std::vector<int> open_fds_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// Caps every time-out of the network backend (the total at three times the cap) for the life
// of the object, so that silent and trickling servers fail in seconds.
class TimeOutCeiling {
 public:
  explicit TimeOutCeiling(long ms);
  ~TimeOutCeiling();
  TimeOutCeiling(const TimeOutCeiling&) = delete;
  TimeOutCeiling& operator=(const TimeOutCeiling&) = delete;
};

}  // namespace quillax::testing
