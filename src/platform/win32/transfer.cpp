#include "platform/win32/transfer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <windows.h>

#include "platform/diagnostics.h"
#include "platform/exchange_scope.h"
#include "platform/network.h"

namespace quillax::platform::win32 {
namespace {

std::atomic<bool> g_reuse{true};
std::atomic<long> g_ceiling_ms{0};

// A limit under the test ceiling; 0 (no limit) becomes the ceiling itself.
long capped(long limit_ms, long ceiling_ms) {
  if (ceiling_ms <= 0) return limit_ms;
  return limit_ms <= 0 ? ceiling_ms : std::min(limit_ms, ceiling_ms);
}

// How long a hop waits on the network at most before the abort check is looked at again.
constexpr auto kAbortPoll = std::chrono::milliseconds(50);
// How long a hop given up may take to end after its handle was closed before it is left to
// end on its own (a stack that ignores the close ends at its time-outs). A call whose handle
// may not be closed from here is not waited for at all: it ends at its time-out, seconds away.
constexpr auto kGiveUpGrace = std::chrono::milliseconds(100);
// How long close_network waits for helpers still running before it leaves the sessions open:
// time for one that is ending anyway. A helper still inside a call then ends at its time-out,
// seconds later, and the program does not wait for that: the process's end closes the sessions.
constexpr auto kHelpersEndLimit = std::chrono::milliseconds(100);

// The hop helpers still running, whether their exchange waits for them or not. Made once and
// never destroyed: a helper may outlive main, and no static destructor may pull this from
// under it.
struct LiveHelpers {
  std::mutex mutex;
  std::condition_variable ended;
  int count = 0;
};
LiveHelpers& live_helpers() {
  static LiveHelpers* const helpers = new LiveHelpers;
  return *helpers;
}

}  // namespace

// What the thread running a hop and the thread waiting for it share.
struct HopCancel {
  std::mutex mutex;
  std::condition_variable changed;
  bool given_up = false;
  bool done = false;
  Hop hop;
  // The handle of the call that is waiting on the network, and how to close it.
  void* waiting = nullptr;
  RequestHandle::Close close = nullptr;
  bool closed = false;  // closed by the waiting thread: the hop must not close it again
  // A call that runs to its end (CrossThreadClose::kRunsToItsEnd) is waiting on the network.
  bool waiting_to_its_end = false;
};

namespace {

// Set on a hop's helper thread.
thread_local std::shared_ptr<HopCancel> t_cancel;

// Runs one hop on a helper thread while the calling thread looks at its abort check.
Hop run_hop(const HopFunction& hop_function, const Exchange& exchange, Deadline deadline) {
  if (!abort_check_installed()) return hop_function(exchange, deadline);
  if (transfer_aborted()) return {};
  auto cancel = std::make_shared<HopCancel>();
  LiveHelpers& helpers = live_helpers();
  {
    std::lock_guard lock(helpers.mutex);
    ++helpers.count;
  }
  std::thread helper([cancel, hop_function, exchange, deadline, &helpers] {
    t_cancel = cancel;
    Hop hop = hop_function(exchange, deadline);
    t_cancel.reset();
    {
      std::lock_guard lock(cancel->mutex);
      cancel->hop = std::move(hop);
      cancel->done = true;
      cancel->changed.notify_all();
    }
    std::lock_guard lock(helpers.mutex);
    --helpers.count;
    helpers.ended.notify_all();
  });
  std::unique_lock lock(cancel->mutex);
  while (!cancel->done) {
    cancel->changed.wait_for(lock, kAbortPoll);
    if (cancel->done || !transfer_aborted()) continue;
    // Given up: the call waiting on the network ends as on a broken connection.
    cancel->given_up = true;
    if (cancel->waiting != nullptr && !cancel->closed) {
      cancel->close(cancel->waiting);
      cancel->closed = true;
    }
    const bool ended = !cancel->waiting_to_its_end &&
                       cancel->changed.wait_for(lock, kGiveUpGrace, [&] { return cancel->done; });
    lock.unlock();
    if (ended) {
      helper.join();
    } else {
      helper.detach();  // it owns what it uses, ends at its time-outs and is counted till then
    }
    return {};
  }
  lock.unlock();
  helper.join();
  return std::move(cancel->hop);
}

}  // namespace

RequestHandle::RequestHandle(void* handle, Close close, CrossThreadClose cross_thread)
    : handle_(handle), close_(close), cross_thread_(cross_thread), cancel_(t_cancel) {}

RequestHandle::~RequestHandle() {
  if (handle_ == nullptr) return;
  if (cancel_) {
    std::lock_guard lock(cancel_->mutex);
    if (cancel_->closed) return;
  }
  close_(handle_);
}

bool RequestHandle::enter() {
  if (handle_ == nullptr) return false;
  if (!cancel_) return true;
  std::lock_guard lock(cancel_->mutex);
  if (cancel_->given_up) return false;
  // A handle the stack does not let another thread close is never offered to the waiting thread.
  if (cross_thread_ == CrossThreadClose::kRunsToItsEnd) {
    cancel_->waiting_to_its_end = true;
    return true;
  }
  cancel_->waiting = handle_;
  cancel_->close = close_;
  return true;
}

bool RequestHandle::leave() {
  if (!cancel_) return true;
  std::lock_guard lock(cancel_->mutex);
  cancel_->waiting = nullptr;
  cancel_->waiting_to_its_end = false;
  return !cancel_->closed;
}

Outcome follow_redirects(const Exchange& exchange, const HopFunction& hop_function) {
  Exchange current = exchange;
  const long ceiling = g_ceiling_ms.load();
  for (long* limit :
       {&current.resolve_ms, &current.connect_ms, &current.send_ms, &current.receive_ms}) {
    *limit = capped(*limit, ceiling);
  }
  long total_ms = capped(current.total_ms, ceiling > 0 ? 3 * ceiling : 0);
  if (total_ms <= 0 || total_ms > kMaxExchangeMs) total_ms = kMaxExchangeMs;
  const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(total_ms);

  // The stacks do not count the bytes: about what went out (request line, header lines, body)
  // and what came back (header block, body), over every hop.
  std::uint64_t sent = 0;
  std::uint64_t received = 0;
  Outcome outcome = platform::follow_redirects(std::move(current), [&](const Exchange& request) {
    if (millis_left(deadline) == 0) {
      Outcome late;
      late.cause = "time-out of the whole exchange";
      return std::pair<Outcome, std::string>{std::move(late), std::string()};
    }
    Hop hop = run_hop(hop_function, request, deadline);
    sent += request.method.size() + request.url.size() + request.body.size();
    for (const auto& [name, value] : request.headers) sent += name.size() + value.size() + 4;
    received += hop.outcome.header_block.size() + hop.outcome.body.size();
    std::string target = hop.location.empty() ? "" : resolve_location(request.url, hop.location);
    return std::pair{std::move(hop.outcome), std::move(target)};
  });
  outcome.bytes_sent = sent;
  outcome.bytes_received = received;
  return outcome;
}

Hop read_within_cap(Hop hop, const Exchange& exchange, Deadline deadline, const ReadSome& read,
                    const std::function<void()>& rearm) {
  Outcome& outcome = hop.outcome;
  bool complete = true;
  const std::size_t cap = std::min(exchange.max_body_bytes, kMaxBodyBytes);
  while (exchange.method != "HEAD") {
    const ReadStep step = read(outcome.body, cap + 1 - outcome.body.size());
    if (step == ReadStep::kEnd) break;
    if (step == ReadStep::kFailed) {
      complete = false;
      break;
    }
    if (outcome.body.size() > cap) {
      Hop over;
      over.outcome.cause = "size cap reached";
      return over;
    }
    // A trickle does not outlive the exchange's whole time.
    if (millis_left(deadline) == 0) {
      complete = false;
      break;
    }
    rearm();
  }
  outcome.ok = complete;
  outcome.partial = !complete;
  return hop;
}

std::vector<std::string> stack_header_lines(const Exchange& exchange, bool proxy_authorization) {
  std::vector<std::string> lines;
  for (const auto& [name, value] : exchange.headers) {
    if (name.empty() || has_line_break(name) || has_line_break(value) ||
        name.find(':') != Text::npos || same_header_name(name, "Content-Length") ||
        same_header_name(name, "Host")) {
      continue;
    }
    lines.push_back(name + ": " + value);
  }
  if (proxy_authorization && !exchange.proxy_authorization.empty() &&
      !has_line_break(exchange.proxy_authorization)) {
    lines.push_back("Proxy-Authorization: " + exchange.proxy_authorization);
  }
  return lines;
}

std::wstring widen_header_text(std::string_view bytes) {
  std::wstring out;
  if (bytes.empty()) return out;
  const int needed =
      MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (needed <= 0) return out;
  out.resize(static_cast<std::size_t>(needed));
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), needed);
  return out;
}

Text narrow_header_text(std::wstring_view wide) {
  Text out;
  if (wide.empty()) return out;
  // No best fit: a character the code page lacks becomes "?", never a look-alike such as a
  // quote or a slash that would mean something else in a header.
  const int needed =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                          nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return out;
  out.resize(static_cast<std::size_t>(needed));
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                      out.data(), needed, nullptr, nullptr);
  return out;
}

std::wstring widen_ascii(std::string_view text) { return std::wstring(text.begin(), text.end()); }

std::string connect_host(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

long millis_left(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : std::max<long>(1, static_cast<long>(left.count()));
}

long phase_limit(long limit_ms, Deadline deadline) {
  const long left = millis_left(deadline);
  if (left == 0) return 1;
  return limit_ms <= 0 ? left : std::min(limit_ms, left);
}

void set_time_out_ceiling(long ms) { g_ceiling_ms.store(ms); }

void set_connection_reuse(bool reuse) { g_reuse.store(reuse); }
bool connection_reuse() { return g_reuse.load(); }

Revocation revocation_of(unsigned long error, unsigned long secure_failure_flags) {
  // The stacks' codes: 12057 the status could not be learned, 12170 revoked; 12175 and 12157
  // are WinHTTP's catch-alls, whose detail comes as WINHTTP_CALLBACK_STATUS_FLAG_* bits.
  constexpr unsigned long kStatusUnknown = 12057;
  constexpr unsigned long kRevoked = 12170;
  constexpr unsigned long kRevocationFailedFlag = 0x1;
  constexpr unsigned long kRevokedFlag = 0x4;
  switch (error) {
    case kRevoked:
      return Revocation::kRevoked;
    case kStatusUnknown:
      // With any other fault reported beside it, the certificate fails for that.
      return (secure_failure_flags & ~kRevocationFailedFlag) == 0 ? Revocation::kUnknown
                                                                  : Revocation::kNotInQuestion;
    case 12157:
    case 12175:
      if ((secure_failure_flags & kRevokedFlag) != 0) return Revocation::kRevoked;
      return secure_failure_flags == kRevocationFailedFlag ? Revocation::kUnknown
                                                           : Revocation::kNotInQuestion;
    default:
      return Revocation::kNotInQuestion;
  }
}

Revocation revocation_of_certificate(const void* certificate) {
  const auto* context = static_cast<PCCERT_CONTEXT>(certificate);
  if (context == nullptr) return Revocation::kNotInQuestion;
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof(para);
  para.dwUrlRetrievalTimeout = 5000;  // for all the chain's lists together
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  if (!CertGetCertificateChain(nullptr, context, nullptr, context->hCertStore, &para,
                               CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT |
                                   CERT_CHAIN_REVOCATION_ACCUMULATIVE_TIMEOUT,
                               nullptr, &chain)) {
    return Revocation::kNotInQuestion;
  }
  const DWORD status = chain->TrustStatus.dwErrorStatus;
  if ((status & CERT_TRUST_IS_REVOKED) != 0) return Revocation::kRevoked;
  if ((status & (CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION)) != 0) {
    return Revocation::kUnknown;
  }
  return Revocation::kNotInQuestion;
}

void note_revocation_unknown(const std::string& server, const std::string& why) {
  // Made once and never destroyed: a given-up hop may still run after main.
  static std::mutex* const mutex = new std::mutex;
  static std::set<std::string>* const noted = new std::set<std::string>;
  {
    std::lock_guard lock(*mutex);
    if (!noted->insert(server).second) return;
  }
  diagnose("certificate revocation of " + server + " could not be checked (" + why +
           "); its exchanges go on unchecked");
}

std::string revocation_unknown_why(const void* certificate) {
  const auto* context = static_cast<PCCERT_CONTEXT>(certificate);
  if (context == nullptr || context->pCertInfo == nullptr) {
    return "the revocation list did not answer, or the certificate names none";
  }
  const CERT_EXTENSION* extension = CertFindExtension(
      szOID_CRL_DIST_POINTS, context->pCertInfo->cExtension, context->pCertInfo->rgExtension);
  if (extension == nullptr) return "the certificate names no revocation list";
  CRL_DIST_POINTS_INFO* points = nullptr;
  DWORD size = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_CRL_DIST_POINTS, extension->Value.pbData,
                           extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &points,
                           &size)) {
    return "the certificate's revocation list address cannot be read";
  }
  std::string addresses;
  for (DWORD i = 0; i < points->cDistPoint; ++i) {
    const CRL_DIST_POINT_NAME& name = points->rgDistPoint[i].DistPointName;
    if (name.dwDistPointNameChoice != CRL_DIST_POINT_FULL_NAME) continue;
    for (DWORD j = 0; j < name.FullName.cAltEntry; ++j) {
      const CERT_ALT_NAME_ENTRY& entry = name.FullName.rgAltEntry[j];
      if (entry.dwAltNameChoice != CERT_ALT_NAME_URL || entry.pwszURL == nullptr) continue;
      // An address is ASCII; anything else is shown as "?".
      std::string address;
      for (const wchar_t* c = entry.pwszURL; *c != L'\0' && address.size() < 200; ++c) {
        address += *c > 0x20 && *c < 0x7f ? static_cast<char>(*c) : '?';
      }
      addresses += (addresses.empty() ? "" : ", ") + address;
    }
  }
  LocalFree(points);
  if (addresses.empty()) return "the certificate names no revocation list address";
  return "its revocation list at " + addresses + " could not be fetched";
}

std::string error_cause(unsigned long error) {
  // The WinHTTP and WinInet codes (12xxx): the two stacks number these alike.
  switch (error) {
    case 12002:
      return "time-out";
    case 12007:
      return "name not resolved";
    case 12029:
      return "connection refused or unreachable";
    case 12030:
    case 12031:
      return "connection broken";
    case 12017:
      return "given up: the window closed";
    case 12037:
      return "certificate: expired or not yet valid";
    case 12038:
      return "certificate: name mismatch";
    case 12045:
      return "certificate: unknown issuer";
    case 12057:
      return "certificate: revocation check failed";
    case 12170:
      return "certificate: revoked";
    case 12157:
    case 12175:
      return "certificate or TLS failure";
    default:
      return "error " + std::to_string(error);
  }
}

}  // namespace quillax::platform::win32

namespace quillax::platform {

void close_network() {
  win32::LiveHelpers& helpers = win32::live_helpers();
  std::unique_lock lock(helpers.mutex);
  if (!helpers.ended.wait_for(lock, win32::kHelpersEndLimit, [&] { return helpers.count == 0; })) {
    // A helper may still be inside a call on a session's handles: the process's end closes them.
    diagnose("network sessions left open at exit: " + std::to_string(helpers.count) +
             " given-up transfer(s) still running");
    return;
  }
  lock.unlock();
  win32::close_winhttp_session();
  win32::close_wininet_sessions();
}

}  // namespace quillax::platform
