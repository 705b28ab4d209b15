// What the WinHTTP and WinInet transports share: the redirect walk both follow themselves (the
// stacks' own policies cannot keep its rules), the body read within its cap, the URL pieces and
// the header texts' passage through the stacks' wide strings. Internal to platform/win32: it
// names no Windows header, so both stacks' files include it (<winhttp.h> and <wininet.h> cannot
// share a translation unit).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/exchange.h"
#include "platform/net/redirect_rules.h"
#include "text/text.h"

namespace quillax::platform::win32 {

using platform::Exchange;
using platform::Outcome;

// One request and response without following redirects, with the time left of the whole
// exchange, and the redirect target as the response named it.
struct Hop {
  Outcome outcome;
  std::string location;
};
using Deadline = std::chrono::steady_clock::time_point;
using HopFunction = std::function<Hop(const Exchange&, Deadline)>;

// Runs the exchange hop by hop under the redirect rules of platform/net/redirect_rules.h. With an
// abort check installed on the calling thread, it looks at the check every 50 ms while a hop
// waits and, once it says so, gives the exchange up (not ok, nothing delivered); the hop
// function is then copied to a helper thread, so it must own what it captures.
Outcome follow_redirects(const Exchange& exchange, const HopFunction& hop);

// One read of a stack into the end of `body`, at most `room` bytes: kMore when the call went
// well and more may come, kEnd at the body's end, kFailed when the call failed or the exchange
// was given up (`body` then as it was).
enum class ReadStep { kMore, kEnd, kFailed };
using ReadSome = std::function<ReadStep(Bytes& body, std::size_t room)>;

// Reads the response body of `exchange` (none for HEAD) into `hop`, one byte past its cap at most:
// a longer body fails the hop as a whole ("size cap reached"), and closing the request handle
// with the rest unread closes its connection. After each read, the exchange's whole time is
// looked at (a trickle does not outlive it) and `rearm` sets the receive limit anew. A body that
// breaks off is kept, the outcome partial; a whole one makes the outcome ok.
Hop read_within_cap(Hop hop, const Exchange& exchange, Deadline deadline, const ReadSome& read,
                    const std::function<void()>& rearm);

// A request handle of either stack, owned by the hop that opened it and closed once.
// While an exchange may be given up (platform/exchange_scope.h), follow_redirects runs each hop on
// a helper thread of its own and, once the abort check says so, the exchange fails at once; the
// helper then ends on its own. How it ends depends on the stack:
//  - kCloseCancels (WinInet): closing a handle from another thread is the stack's documented way
//    to end a blocking call on it, so the waiting thread closes the handle of the call that waits;
//  - kRunsToItsEnd (WinHTTP): closing a synchronous request's handle under a call is a race the
//    stack does not allow, so the handle is never closed by another thread: the helper makes no
//    further call once given up and ends at the call's time-out.
// Helpers that outlive their exchange are counted: close_network waits a moment for them, and
// leaves the sessions they use open while one still runs.
struct HopCancel;
enum class CrossThreadClose { kCloseCancels, kRunsToItsEnd };
class RequestHandle {
 public:
  using Close = void (*)(void* handle);
  RequestHandle(void* handle, Close close, CrossThreadClose cross_thread);
  ~RequestHandle();
  RequestHandle(const RequestHandle&) = delete;
  RequestHandle& operator=(const RequestHandle&) = delete;

  void* get() const { return handle_; }

  // Runs `call`, a call of the stack on this handle that may wait on the network, and returns
  // its result. False without running it once the exchange is given up, and false when it was
  // given up during the call: the handle is then closed and must not be used again.
  template <class Call>
  bool wait(Call call) {
    if (!enter()) return false;
    const bool ok = call();
    return leave() && ok;
  }

 private:
  bool enter();
  bool leave();

  void* handle_;
  Close close_;
  CrossThreadClose cross_thread_;
  std::shared_ptr<HopCancel> cancel_;  // none when the exchange cannot be given up
};

// Each stack's process-wide sessions, closed by close_network (platform/network.h) once no
// helper runs; a session asked for afterwards is null.
void close_winhttp_session();
void close_wininet_sessions();

// The caller's header lines as the stacks take them, "Name: value" each, in order: lines whose
// name or value would break the head (empty name, a colon in the name, CR or LF) are left out,
// each on its own, and so are Host and Content-Length, which the stacks write themselves (from
// the connection and the length given to the send); written here too, a real stack can send
// them twice. With `proxy_authorization`, the Proxy-Authorization line comes last.
std::vector<std::string> stack_header_lines(const Exchange& exchange, bool proxy_authorization);

// Header bytes to and from the stacks' wide strings: through the system's ANSI code page,
// which is what the stacks use between their wide strings and the wire.
std::wstring widen_header_text(std::string_view bytes);
Text narrow_header_text(std::wstring_view wide);
// Plain ASCII text (URL pieces, methods) as a wide string.
std::wstring widen_ascii(std::string_view text);

// The server name a connection is opened with: an IPv6 literal in its brackets, since both
// stacks write the Host line from this name.
std::string connect_host(const std::string& host);

// The cause of a failed call of either stack, from its last-error code (the two stacks share the
// codes that matter), in the words of the diagnostics log; the number for any other code.
std::string error_cause(unsigned long error);

// What a failed handshake says of the server certificate's revocation. Browsers' rule: a
// certificate that is revoked fails; a status that cannot be learned (no list named, the list's
// server silent, refusing or blocked) lets the exchange go on, as a seller's network may well
// block a CA's list server while nothing is wrong with the marketplace.
enum class Revocation {
  kNotInQuestion,  // the failure is not about revocation (or not only): it stands
  kRevoked,        // the certificate is revoked: it stands
  kUnknown,        // only the status could not be learned: the hop is tried again unchecked
};
// From a failed call's last-error code and the flags WinHTTP's secure-failure status reported
// (WINHTTP_CALLBACK_STATUS_FLAG_*; 0 where none were reported, as with WinInet).
Revocation revocation_of(unsigned long error, unsigned long secure_failure_flags);
// The revocation of a server certificate (a PCCERT_CONTEXT) as the system's certificate engine
// finds it, each list fetch bounded to a few seconds: for a stack that fails a handshake
// without saying whether revocation was the cause (Wine's WinHTTP). Null: kNotInQuestion.
Revocation revocation_of_certificate(const void* certificate);
// Writes the diagnostics line that `server` (host:port) could not have its certificate's
// revocation checked, and why, once per server for the whole run; later calls write nothing.
void note_revocation_unknown(const std::string& server, const std::string& why);
// Why, in the log's words, from the server certificate (a PCCERT_CONTEXT) of the unchecked
// retry: the revocation list address it names, or that it names none; null: not learned.
std::string revocation_unknown_why(const void* certificate);

// The milliseconds left until `deadline`, at least 1 while there is time, 0 after.
long millis_left(Deadline deadline);
// A phase limit that does not run past the deadline (0, no limit, becomes the time left).
long phase_limit(long limit_ms, Deadline deadline);

// Caps every time-out of every exchange at `ms` (the whole exchange at three times that); 0,
// the default, caps nothing. Tests set it so that silent servers fail in seconds.
void set_time_out_ceiling(long ms);

// Switches connection reuse off (a fresh session and connection for every exchange) or on
// again. Only the benchmark turns it off, to measure what reuse saves.
void set_connection_reuse(bool reuse);
bool connection_reuse();

}  // namespace quillax::platform::win32
