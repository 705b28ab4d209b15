// The Linux-side servers of the Windows build's wire tests and benchmark, in a process of
// their own: a trusted HTTPS server, one whose certificate nobody trusts, and a plain HTTP one,
// all on 127.0.0.1 (reached as localhost), and a plain HTTP one on ::1 where the machine has
// it. Each answers with the request exactly as it arrived (request line, header lines, blank
// line, body), sets two cookies and names the connection it came on in X-Connection; a path
// starting with /redirect answers 302 to /echo/after, one starting with /keep 307 to /echo/kept
// (the body goes again), and /big a body one byte over the clients' 64 MiB cap; /hang never
// answers. The plain server also serves the trusted CA's empty revocation list at /ca.crl, which
// the trusted certificate names (Windows checks revocation), a 50 MiB body at /huge, and at /sent
// how many of its bytes it managed to send so far. Two more plain listeners never finish an answer:
// one is silent, one trickles (support/slow_listener.h). A last trusted server's certificate names
// no revocation list. Two more trusted servers are for the revocation check: one whose CA's list
// (served by the plain server at /revoked.crl) names its certificate as revoked, and one whose
// list's address refuses connections.
//
// Usage: wire_server READY_FILE. Once listening it writes one line to READY_FILE (a FIFO the
// caller waits on): the three ports, the trusted servers' CA bundle, the silent and the
// trickling listener as host:port, the port of the server without a revocation list, the
// port on ::1 (0 without one), and the ports of the revoked and the refused-list servers. It ends
// on SIGTERM or SIGINT, and by itself after ten minutes so that it never outlives its test run.
#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "support/slow_listener.h"
#include "support/test_server.h"

using quillax::testing::CannedResponse;
using quillax::testing::Loopback;
using quillax::testing::RecordedRequest;
using quillax::testing::SlowListener;
using quillax::testing::TestServer;
using quillax::testing::Trust;

namespace {

CannedResponse answer(const RecordedRequest& request) {
  if (request.target() == "/hang") return {.hang = true};
  if (request.target() == "/big") {
    return {200, {}, std::string((std::size_t{64} << 20) + 1, 'b')};  // one byte over the cap
  }
  if (request.target().starts_with("/redirect")) {
    return {302, {{"Location", "/echo/after"}, {"Set-Cookie", "hop=1"}}, "moved"};
  }
  if (request.target().starts_with("/keep")) return {307, {{"Location", "/echo/kept"}}, "moved"};
  std::string echo = request.request_line + "\r\n";
  for (const std::string& line : request.header_lines()) echo += line + "\r\n";
  echo += "\r\n" + request.body;
  return {200,
          {{"Set-Cookie", "sid=2; Path=/"},
           {"Set-Cookie", "t=9"},
           {"X-Connection", std::to_string(request.connection)}},
          echo};
}

// A loopback port bound but not listening, so that connections to it are refused, held for
// as long as the process runs; 0 when none could be bound.
int refusing_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(fd);
    return 0;
  }
  return ntohs(address.sin_port);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // The servers' threads inherit this mask: only sigwait below sees these signals.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // Filled in below, before the ready line: no request comes earlier.
  std::string crl;
  std::string revoked_crl;
  const TestServer* plain_server = nullptr;
  TestServer plain(
      [&](const RecordedRequest& request) -> CannedResponse {
        if (request.target() == "/ca.crl") {
          return {200, {{"Content-Type", "application/pkix-crl"}}, crl};
        }
        if (request.target() == "/revoked.crl") {
          return {200, {{"Content-Type", "application/pkix-crl"}}, revoked_crl};
        }
        if (request.target() == "/huge") {
          // Paced as a slow network is (about 0.8 MiB/s), not at the speed of a copy in memory:
          // Wine's WinInet drains what is at hand when a request closes mid-body, a kilobyte a
          // call, and stops only once nothing is; on a busy machine a faster pace kept it
          // draining to the end.
          return {.raw = "HTTP/1.1 200 OK\r\nContent-Length: 52428800\r\n\r\n",
                  .filler_bytes = std::size_t{50} << 20,
                  .piece_bytes = 16384,
                  .pause_ms = 20};
        }
        if (request.target() == "/sent") {
          return {200, {}, std::to_string(plain_server->filler_sent())};
        }
        return answer(request);
      },
      Trust::kPlainHttp);
  plain_server = &plain;
  TestServer trusted(answer, Trust::kTrusted, Loopback::kIpv4,
                     "http://127.0.0.1:" + std::to_string(plain.port()) + "/ca.crl");
  crl = trusted.crl_der();
  // Trusted too, but its certificate names no revocation list: where revocation is checked,
  // it fails.
  TestServer unrevocable(answer, Trust::kTrusted);
  TestServer revoked(answer, Trust::kTrusted, Loopback::kIpv4,
                     "http://127.0.0.1:" + std::to_string(plain.port()) + "/revoked.crl");
  revoked_crl = revoked.revoked_crl_der();
  TestServer list_refused(answer, Trust::kTrusted, Loopback::kIpv4,
                          "http://127.0.0.1:" + std::to_string(refusing_port()) + "/ca.crl");
  const char* ca = std::getenv("QUILLAX_CA_FILE");
  TestServer untrusted(answer, Trust::kUntrusted);
  SlowListener silent(SlowListener::Mode::silent);
  SlowListener trickle(SlowListener::Mode::trickle);
  std::optional<TestServer> ipv6;
  if (TestServer::ipv6_loopback_available())
    ipv6.emplace(answer, Trust::kPlainHttp, Loopback::kIpv6);
  {
    std::ofstream ready(argv[1]);
    ready << trusted.port() << ' ' << untrusted.port() << ' ' << plain.port() << ' '
          << (ca != nullptr ? ca : "") << ' ' << silent.host() << ' ' << trickle.host() << ' '
          << unrevocable.port() << ' ' << (ipv6 ? ipv6->port() : 0) << ' ' << revoked.port() << ' '
          << list_refused.port() << '\n';
  }
  alarm(600);
  int received = 0;
  sigwait(&signals, &received);
  return 0;
}
