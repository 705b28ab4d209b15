// 51 sequential HTTPS exchanges per request facility over the Windows stacks (WinInet GETs,
// WinHTTP POSTs), once over the process-wide sessions and once with a fresh session and
// connection per request, in the same run. Runs under Wine against the Linux-side wire server
// (scripts/bench starts it); the server names each request's connection in X-Connection.
// Usage: win32_http_bench.exe INFO_FILE [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "http/fetch.h"
#include "platform/win32/transfer.h"

namespace quillax {
namespace {

constexpr int kRequestsPerRun = 51;

enum class Facility { kWinInetGet, kWinHttpPost, kWinHttpGet };

struct Figures {
  double wall_seconds = 0;
  int runs = 0;
  int failures = 0;
  std::set<std::string> connections;
};

std::string connection_of(const Text& headers) {
  const std::size_t at = headers.find("X-Connection: ");
  if (at == Text::npos) return {};
  return headers.substr(at + 14, headers.find("\r\n", at) - at - 14);
}

Figures run(Facility facility, bool reuse, int port, int runs) {
  platform::win32::set_connection_reuse(reuse);
  const std::string base = "https://localhost:" + std::to_string(port);
  const std::string get_url = base + "/api/plan-market/supplier/products?page=1";
  const std::string post_url = base + "/api/plan-market/order-page/release";
  Figures figures;
  // Wall time only: the C runtime's clock() is wall time on Windows too.
  const auto wall_start = std::chrono::steady_clock::now();
  for (int r = 0; r < runs; ++r) {
    for (int i = 0; i < kRequestsPerRun; ++i) {
      Text jar = "sid=1";
      Text headers;
      const Bytes body =
          facility == Facility::kWinHttpGet
              ? winhttp_fetch(get_url, {.request_cookies = &jar,
                                        .request_headers = "Content-Type: application/json",
                                        .response_headers = &headers})
          : facility == Facility::kWinInetGet
              ? wininet_fetch(get_url, {.request_cookies = &jar,
                                        .request_headers = "Content-Type: application/json",
                                        .response_headers = &headers})
              : winhttp_fetch(post_url,
                              {.method = 1,
                               .body_text = "{\"id\":1}",
                               .request_cookies = &jar,
                               .request_headers = "Content-Type: application/json;charset=UTF-8",
                               .response_headers = &headers});
      if (body.empty()) ++figures.failures;
      figures.connections.insert(connection_of(headers));
    }
    ++figures.runs;
  }
  figures.wall_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  platform::win32::set_connection_reuse(true);
  return figures;
}

void report(const char* label, const Figures& shared, const Figures& fresh) {
  const double shared_run = shared.wall_seconds / shared.runs;
  const double fresh_run = fresh.wall_seconds / fresh.runs;
  std::printf(
      "%s, %d requests a run: shared session %.1f ms, fresh connections %.1f ms, ratio %.1fx "
      "(target >= 10x); server saw %zu connection(s) in %d shared run(s) (target: 1), %zu in "
      "%d fresh run(s); failed: %d "
      "shared, %d fresh\n",
      label, kRequestsPerRun, 1000 * shared_run, 1000 * fresh_run, fresh_run / shared_run,
      shared.connections.size(), shared.runs, fresh.connections.size(), fresh.runs, shared.failures,
      fresh.failures);
}

}  // namespace
}  // namespace quillax

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::ifstream info(argv[1]);
  int port = 0;
  info >> port;
  if (port == 0) {
    std::fprintf(stderr, "no wire server in %s\n", argv[1]);
    return 1;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  using quillax::Facility;
  // One exchange first, so that neither measurement pays for loading the stacks.
  quillax::run(Facility::kWinInetGet, false, port, 1);
  quillax::run(Facility::kWinHttpPost, false, port, 1);
  const auto get_shared = quillax::run(Facility::kWinInetGet, true, port, runs);
  const auto get_fresh = quillax::run(Facility::kWinInetGet, false, port, runs);
  const auto post_shared = quillax::run(Facility::kWinHttpPost, true, port, runs);
  const auto post_fresh = quillax::run(Facility::kWinHttpPost, false, port, runs);
  // The stack writes a POST's headers and body separately; against a server that delays its
  // acknowledgement that costs a stall per POST in both modes. A GET shows reuse alone.
  const auto winhttp_get_shared = quillax::run(Facility::kWinHttpGet, true, port, runs);
  const auto winhttp_get_fresh = quillax::run(Facility::kWinHttpGet, false, port, runs);
  quillax::report("wininet_fetch GET", get_shared, get_fresh);
  quillax::report("winhttp_fetch POST", post_shared, post_fresh);
  quillax::report("winhttp_fetch GET", winhttp_get_shared, winhttp_get_fresh);
  const bool ok =
      get_shared.failures + get_fresh.failures + post_shared.failures + post_fresh.failures == 0;
  return ok ? 0 : 1;
}
