// The Linux-side servers of the Windows build's wire tests and benchmark, in a process of
// their own: a trusted HTTPS server, one whose certificate nobody trusts, and a plain HTTP one,
// all on 127.0.0.1 (reached as localhost), and a plain HTTP one on ::1 where the machine has it.
// Each answers with the request exactly as it arrived (request line, header lines, blank line,
// body), sets two cookies and names the connection it came on in X-Connection; a path starting with
// /redirect answers 302 to /echo/after, and /big a body one byte over the clients' 64 MiB cap;
// /hang never answers.
//
// Usage: wire_server READY_FILE. Once listening it writes one line to READY_FILE (a FIFO the
// caller waits on): the three ports, the trusted server's CA file and the port on ::1 (0
// without one). It ends on SIGTERM or
// SIGINT, and by itself after ten minutes so that it never outlives its test run.
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "support/test_server.h"

using quillax::testing::CannedResponse;
using quillax::testing::Loopback;
using quillax::testing::RecordedRequest;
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

  TestServer trusted(answer, Trust::kTrusted);
  const char* ca = std::getenv("QUILLAX_CA_FILE");
  TestServer untrusted(answer, Trust::kUntrusted);
  TestServer plain(answer, Trust::kPlainHttp);
  std::optional<TestServer> ipv6;
  if (TestServer::ipv6_loopback_available())
    ipv6.emplace(answer, Trust::kPlainHttp, Loopback::kIpv6);
  {
    std::ofstream ready(argv[1]);
    ready << trusted.port() << ' ' << untrusted.port() << ' ' << plain.port() << ' '
          << (ca != nullptr ? ca : "") << ' ' << (ipv6 ? ipv6->port() : 0) << '\n';
  }
  alarm(600);
  int received = 0;
  sigwait(&signals, &received);
  return 0;
}
