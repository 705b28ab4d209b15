// What a caller of the request facilities hands down to the exchange its facility runs, and what
// it learns back, for the calling thread only, so the request and internet seams stay as they
// are: the abort check, the body cap, the exchange report and the session watch. Each is
// installed by a scope object (platform/thread_scope.h) while the exchange runs; the network
// backends read them (platform/net/). Header-only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/thread_scope.h"

namespace quillax::platform {

// Size cap of a response body: past it the exchange fails as a whole.
inline constexpr std::size_t kMaxBodyBytes = std::size_t{64} << 20;

// --- Giving up a transfer that is under way, for a worker that must not outlive the window ---
//
// A network backend that waits on the network looks at transfer_aborted() at least every
// 100 ms, whatever the server does (silent, trickling), and once it is true gives the exchange
// up: it fails like a broken connection.

// True when the transfer should be given up. Called on the transferring thread; it must be
// cheap and may be called often.
using AbortCheck = std::function<bool()>;

struct AbortCheckSlot {
  using Value = const AbortCheck*;
  static constexpr Value kNone = nullptr;
};

// Installs `check` for the calling thread until the object goes; an empty check installs
// nothing. `check` must outlive the object. Nests: the previous check comes back after.
class ScopedAbortCheck : ThreadScope<AbortCheckSlot> {
 public:
  explicit ScopedAbortCheck(const AbortCheck& check)
      : ThreadScope(check ? &check : ThreadScope::current()) {}
};

// The calling thread's abort check, or null without one.
inline const AbortCheck* installed_abort_check() { return ThreadScope<AbortCheckSlot>::current(); }

// True when the calling thread has an abort check installed.
inline bool abort_check_installed() { return installed_abort_check() != nullptr; }

// True when the calling thread's abort check says to give up (false without one).
inline bool transfer_aborted() {
  const AbortCheck* check = installed_abort_check();
  return check != nullptr && (*check)();
}

// --- The longest response body a caller wants ---
//
// For one that drops anything longer (the announcement): the transfer stops reading there
// instead of taking in the whole body first. The internet handles copy it into each exchange
// they send (Exchange::max_body_bytes).

struct BodyCapSlot {
  using Value = std::size_t;
  static constexpr Value kNone = kMaxBodyBytes;
};

// Caps the calling thread's response bodies at `bytes` until the object goes (never above
// kMaxBodyBytes); 0 installs nothing. Nests: the previous cap comes back after.
class ScopedBodyCap : ThreadScope<BodyCapSlot> {
 public:
  explicit ScopedBodyCap(std::size_t bytes)
      : ThreadScope(bytes > 0 ? std::min(bytes, kMaxBodyBytes) : ThreadScope::current()) {}
};

// The calling thread's cap: kMaxBodyBytes without one installed.
inline std::size_t body_cap() { return ThreadScope<BodyCapSlot>::current(); }

// --- What became of the last exchange a request facility ran on this thread ---
//
// Its status, the bytes that moved, whether the connection was reused and, when it failed, the
// cause as the transport knew it. The facilities' own results stay as they are; this travels
// beside them. The request object and the internet handles fill it from the transport's outcome.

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

struct ExchangeReportSlot {
  using Value = ExchangeReport*;
  static constexpr Value kNone = nullptr;
};

// Installs `report` for the calling thread until the object goes; nests, the previous one
// coming back after. `report` must outlive the object.
class ScopedExchangeReport : ThreadScope<ExchangeReportSlot> {
 public:
  explicit ScopedExchangeReport(ExchangeReport& report) : ThreadScope(&report) {}
};

// The calling thread's report, or null without one.
inline ExchangeReport* installed_exchange_report() {
  return ThreadScope<ExchangeReportSlot>::current();
}

// --- The marketplace's word that the session has ended ---
//
// Watches, while installed, every exchange the request facilities finish on the calling thread
// for an answer with status 401 or 403. The facilities call session_answer() once per exchange;
// the requests are not touched.
struct SessionWatch {
  int ended = 0;   // exchanges answered 401 or 403
  int status = 0;  // the first such status
};

struct SessionWatchSlot {
  using Value = SessionWatch*;
  static constexpr Value kNone = nullptr;
};

// Installs `watch` for the calling thread until the object goes; nests, the previous one coming
// back after (an inner watch alone sees the exchanges of its time). `watch` must outlive it.
class ScopedSessionWatch : ThreadScope<SessionWatchSlot> {
 public:
  explicit ScopedSessionWatch(SessionWatch& watch) : ThreadScope(&watch) {}
};

// Tells the calling thread's watch, if one is installed, the final status of one exchange.
inline void session_answer(int status) {
  SessionWatch* watch = ThreadScope<SessionWatchSlot>::current();
  if (watch == nullptr || (status != 401 && status != 403)) return;
  if (watch->ended++ == 0) watch->status = status;
}

}  // namespace quillax::platform
