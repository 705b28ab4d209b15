// One HTTP/1.1 exchange over libcurl: the transport of the request object and the internet calls.
// Internal to platform/posix (and the benchmark, which switches connection reuse off to
// measure it): nothing above platform/ includes this header.
#pragma once

#include "platform/net/exchange.h"

namespace quillax::platform::curl {

using platform::Exchange;
using platform::Outcome;

// Performs the exchange on the calling thread, following redirects unless switched off, under
// the rules of platform/net/redirect_rules.h: the backend's transport. libcurl has one budget for
// resolving, connecting and the handshake (the larger of the two limits) and one stall meter
// for sending and receiving (the larger of the two, none when either is 0).
// Certificates are always verified: system store plus the PEM file named by QUILLAX_CA_FILE.
// Connections and TLS sessions are kept in a process-wide cache shared by all threads.
// Gives up (not ok) once the calling thread's abort check (platform/exchange_scope.h) says so.
Outcome perform(const Exchange& exchange);

// Caps every time-out of every exchange at `ms` (the total at three times that); 0, the
// default, caps nothing. Tests set it so that silent and trickling servers fail in seconds.
void set_time_out_ceiling(long ms);

// Switches the shared connection cache on (the default) or off (a fresh connection for every
// exchange). Only the benchmark turns it off, to measure what reuse saves.
void set_connection_reuse(bool reuse);

}  // namespace quillax::platform::curl
