// Where the program's diagnostic lines go: the diagnostics log once start-up has opened it,
// standard error before that and wherever nothing is installed (tests, tools). Every layer may
// write here; only the program's wiring installs a sink.
#pragma once

#include <functional>
#include <string_view>

namespace quillax::platform {

// Receives one diagnostic line: UTF-8, no line end, no time stamp (the sink adds what its
// format needs). Called under the dispatch lock, so it runs on one thread at a time; it must
// not call diagnose() itself.
using DiagnosticSink = std::function<void(std::string_view line)>;

// Installs `sink` for the whole process; an empty sink goes back to standard error. Any thread.
void set_diagnostic_sink(DiagnosticSink sink);

// Hands one line to the installed sink (standard error without one). Any thread; never
// raises. A line must never carry a password, a cookie value, an Authorization value or a
// request or response body.
void diagnose(std::string_view line);

}  // namespace quillax::platform
