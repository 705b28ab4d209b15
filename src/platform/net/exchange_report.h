// What became of the last exchange a request facility ran on this thread: its status, the bytes
// that moved, whether the connection was reused and, when it failed, the cause as the transport
// knew it. The facilities' own results stay as they are; this travels beside them.
//
// A facility installs a report for the calling thread while its exchange runs
// (ScopedExchangeReport); the request object and the internet handles fill it from the
// transport's outcome. Header-only, like the abort check: the seams stay as they are.
#pragma once

#include <cstdint>
#include <string>

#include "platform/net/exchange.h"

namespace quillax::platform {

struct ExchangeReport {
  bool reached = false;  // a transport ran (false: the facility failed before any exchange)
  bool ok = false;       // a complete response came
  int status = 0;
  std::string cause;  // why it failed (or why a redirect was not followed); empty otherwise
  bool reused = false;
  bool reuse_known = false;  // whether `reused` says anything
  std::uint64_t bytes_sent = 0;
  std::uint64_t bytes_received = 0;
};

namespace report_detail {
inline thread_local ExchangeReport* current = nullptr;
}  // namespace report_detail

// Installs `report` for the calling thread until the object goes; nests, the previous one
// coming back after. `report` must outlive the object.
class ScopedExchangeReport {
 public:
  explicit ScopedExchangeReport(ExchangeReport& report) : previous_(report_detail::current) {
    report_detail::current = &report;
  }
  ~ScopedExchangeReport() { report_detail::current = previous_; }
  ScopedExchangeReport(const ScopedExchangeReport&) = delete;
  ScopedExchangeReport& operator=(const ScopedExchangeReport&) = delete;

 private:
  ExchangeReport* previous_;
};

// Watches, while installed, every exchange the request facilities finish on the calling thread
// for an answer with status 401 or 403: the marketplace's word that the session has ended. The
// facilities call session_answer() once per exchange; the requests are not touched.
struct SessionWatch {
  int ended = 0;   // exchanges answered 401 or 403
  int status = 0;  // the first such status
};

namespace report_detail {
inline thread_local SessionWatch* session_watch = nullptr;
}  // namespace report_detail

// Installs `watch` for the calling thread until the object goes; nests, the previous one coming
// back after (an inner watch alone sees the exchanges of its time). `watch` must outlive it.
class ScopedSessionWatch {
 public:
  explicit ScopedSessionWatch(SessionWatch& watch) : previous_(report_detail::session_watch) {
    report_detail::session_watch = &watch;
  }
  ~ScopedSessionWatch() { report_detail::session_watch = previous_; }
  ScopedSessionWatch(const ScopedSessionWatch&) = delete;
  ScopedSessionWatch& operator=(const ScopedSessionWatch&) = delete;

 private:
  SessionWatch* previous_;
};

// Tells the calling thread's watch, if one is installed, the final status of one exchange.
inline void session_answer(int status) {
  SessionWatch* watch = report_detail::session_watch;
  if (watch == nullptr || (status != 401 && status != 403)) return;
  if (watch->ended++ == 0) watch->status = status;
}

// Copies what a transport's outcome says into the calling thread's report, if one is installed.
inline void report_exchange(const Outcome& outcome) {
  ExchangeReport* report = report_detail::current;
  if (report == nullptr) return;
  report->reached = true;
  report->ok = outcome.ok;
  report->status = outcome.status;
  report->cause = outcome.cause;
  if (report->cause.empty() && !outcome.ok) {
    report->cause = outcome.partial ? "body broke off" : "no response";
  }
  report->reused = outcome.reused;
  report->reuse_known = outcome.reuse_known;
  report->bytes_sent = outcome.bytes_sent;
  report->bytes_received = outcome.bytes_received;
}

}  // namespace quillax::platform
