// The Linux-side servers of the Windows build's wire tests and benchmark, in a process of
// their own: a trusted HTTPS server, one whose certificate nobody trusts, and a plain HTTP one,
// all on 127.0.0.1 (reached as localhost), and a plain HTTP one on ::1 where the machine has
// it. Each answers with the request exactly as it arrived (request line, header lines, blank
// line, body), sets two cookies and names the connection it came on in X-Connection; a path
// starting with /redirect answers 302 to /echo/after, and /big a body one byte over the clients' 64
// MiB cap; /hang never answers. The plain server also serves the trusted CA's empty revocation list
// at /ca.crl, which the trusted certificate names (Windows checks revocation), a 50 MiB body at
// /huge, and at /sent how many of its bytes it managed to send so far. Two more plain listeners
// never finish an answer: one is silent, one trickles (support/slow_listener.h). A last trusted
// server's certificate names no revocation list.
//
// Usage: wire_server READY_FILE. Once listening it writes one line to READY_FILE (a FIFO the
// caller waits on): the three ports, the trusted servers' CA bundle, the silent and the
// trickling listener as host:port, the port of the server without a revocation list, and the
// port on ::1 (0 without one). It ends on SIGTERM or SIGINT, and by itself after ten minutes
// so that it never outlives its test run.
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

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
  std::string echo = request.request_line + "\r\n";
  for (const std::string& line : request.header_lines()) echo += line + "\r\n";
  echo += "\r\n" + request.body;
  return {200,
          {{"Set-Cookie", "sid=2; Path=/"},
           {"Set-Cookie", "t=9"},
           {"X-Connection", std::to_string(request.connection)}},
          echo};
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
  const TestServer* plain_server = nullptr;
  TestServer plain(
      [&](const RecordedRequest& request) -> CannedResponse {
        if (request.target() == "/ca.crl") {
          return {200, {{"Content-Type", "application/pkix-crl"}}, crl};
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
          << unrevocable.port() << ' ' << (ipv6 ? ipv6->port() : 0) << '\n';
  }
  alarm(600);
  int received = 0;
  sigwait(&signals, &received);
  return 0;
}
