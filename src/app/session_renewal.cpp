/*
 * Runs timed_run under a platform::SessionWatch whose scoped guard records ended-session answers
 * only while the run lasts. If any came and the window is still open, it calls log_in_again with
 * the kept credentials and repeats the run under a second, fresh watch. The second run's counts
 * replace the first's.
 */
#include "app/session_renewal.h"

#include <string>

#include "http/encodings.h"
#include "platform/diagnostics.h"
#include "platform/exchange_scope.h"

namespace quillax {

using platform::diagnose;

TimedRunCounts timed_run_renewing_session(MainWindow& window, MarketState& state,
                                          const ReleaseObserver& observer) {
  platform::SessionWatch watch;
  TimedRunCounts counts;
  {
    const platform::ScopedSessionWatch watching(watch);
    counts = timed_run(window, state, observer);
  }
  // A closed window also ends the call here, so no login goes out after the seller has left.
  if (watch.ended == 0 || window.closed()) return counts;
  diagnose("timed run: " + std::to_string(watch.ended) + " answer(s) with status " +
           std::to_string(watch.status) + ", the marketplace session has ended");
  if (state.account.empty() || state.password.empty()) {
    diagnose("timed run: no account and password of a login kept, so no new login");
    return counts;
  }
  diagnose("timed run: logging in again as the last login did");
  const LoginResult login = log_in_again(state);
  // Only the code "0" counts as accepted; an empty code means no answer came, and the message
  // tells those two cases apart.
  if (login.code != "0") {
    diagnose(login.code.empty()
                 ? std::string("timed run: the new login got no answer (the exchange line above "
                               "says why); the run ends")
                 : "timed run: the new login was refused, msg.code " +
                       local_to_utf8_text(login.code) + "; the run ends");
    return counts;
  }
  if (window.closed()) return counts;
  diagnose("timed run: logged in again; the run starts over");
  platform::SessionWatch again;
  {
    const platform::ScopedSessionWatch watching(again);
    counts = timed_run(window, state, observer);
  }
  if (again.ended != 0) {
    diagnose("timed run: answered " + std::to_string(again.status) +
             " again after the new login; left for the next run");
  }
  return counts;
}

}  // namespace quillax
