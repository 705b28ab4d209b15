// A timed run that outlives the end of the marketplace session: when one of its exchanges is
// answered 401 or 403, the program logs in again once with the last successful login's account
// and password and repeats the run from its start. Nothing changes for a run without such an
// answer: its requests are those of timed_run alone.
#pragma once

#include "app/timed_update.h"
#include "market/marketplace.h"

namespace quillax {

// timed_run, watched for an ended session. On a 401 or 403 answer: log_in_again (no box, no
// registration, no supplier list) and, when it succeeds, timed_run once more from its start;
// at most one new login per call, so a session the marketplace ends again is left for the next
// tick. A refused login (or no password kept) ends the run as it stands. Each step goes to the
// diagnostics log, without the password or a cookie. Returns the counts of the last run made.
// Window's thread.
TimedRunCounts timed_run_renewing_session(MainWindow& window, MarketState& state,
                                          const ReleaseObserver& observer = {});

}  // namespace quillax
